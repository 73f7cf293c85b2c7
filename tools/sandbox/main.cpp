// lm-sandbox: a Discourse-like forum on loopback for lm's integration tests and demo.
//
//   lm-sandbox [--port N] [--host 127.0.0.1] [--user demo] [--password PW] [--fault KIND] [--delay-ms N]
//              [--login-error-status N] [--per-page N] [--state FILE] [--bench] [--exit-on-stdin-eof]
//              [--rotate-session N]
//              [--exchange-host 127.0.0.2] [--exchange-port N] [--exchange-token-ttl SECONDS]
//              [--rate-limit N] [--rate-window-ms MS] [--totp-user NAME] [--totp-secret BASE32]
//              [--backup-code CODE]
//              [--tls-cert PEM --tls-key PEM] [--bus-hold-ms MS]
//
// Once listening it prints the forum's URL, "http://127.0.0.1:PORT", on one line and the exchange's,
// "http://127.0.0.2:PORT", on the next, and serves until SIGTERM or SIGINT (or, with --exit-on-stdin-eof,
// until its standard input closes). --port 0, the default, takes a free port. The exchange listens on its own
// loopback address so that the two sites' cookies stay apart; when that address cannot be bound (systems
// that configure only 127.0.0.1), the sandbox serves the forum alone and says so on stderr. With --tls-cert and
// --tls-key both sites speak HTTPS with that certificate (its names must cover both addresses), their URLs
// begin with "https://", and every cookie they set is Secure.
//
// Exchange (see exchange.hpp): GET /auth/start?mode=interactive -> forum /auth/lmc (checks the forum login)
// -> /auth/callback (a page with the token); GET /api/lmc/exchange/me, /api/lmc/exchange/markets,
// /api/lmc/exchange/markets/SYMBOL, /api/lmc/wallet/me/ledger, /api/lmc/rewards/me/today; POST
// /api/lmc/exchange/orders. Its control API is the forum's, on the exchange's address. Tokens last
// --exchange-token-ttl seconds (a week by default; 0: no expiry in the token; negative: issued expired).
// Accounts that can log in: the demo user ("demo", or --user) and "lark", both with the password from
// --password, else $LM_SANDBOX_PASSWORD, else "larkmoor-demo". Logins match user name or e-mail
// (demo@larkmoor.test, lark@larkmoor.test), letter case ignored.
//
// --rotate-session N: every Nth reply to a request with a known session cookie sets a new session cookie
// (same CSRF token; the old value stays valid), as a real forum renews its session now and then.
//
// Two-factor account: "warden" (or --totp-user) has the same password and a second factor: RFC 6238
// authenticator codes of the base32 secret --totp-secret (else $LM_SANDBOX_TOTP_SECRET, else
// LARKMOORSANDBOX2), each accepted once, and one backup code (--backup-code, else 4f1c9e2a7b3d8a60).
//
// Rate limit: with --rate-limit N, at most N forum requests in any --rate-window-ms (10000 by default);
// the others are answered 429 with Retry-After and extras.wait_seconds.
//
// Benchmark data: topic 900000 always has 500 posts on its first page (it is in no list); topic 900001
// has 2,000 ids in its stream, 20 posts a page and the rest through /t/900001/posts.json, with gaps in
// its post numbers, deleted posts in its stream and ids out of order; --bench adds a hundred newer
// topics and makes 100 topics a list page (unless --per-page says otherwise).
//
// Forum endpoints (JSON, "application/json; charset=utf-8"): GET /session/csrf.json, POST /session,
// GET /session/current.json, DELETE /session/NAME, GET /latest.json (order, ascending, page),
// /top.json, /categories.json (parent_category_id), /site.json, /c/SLUG/ID.json, /c/ID.json,
// /t/ID.json, /t/SLUG/ID.json (page), /t/ID/posts.json (post_ids[]), /posts/ID.json,
// /search/query.json (term), /search.json (q), /notifications.json, and for a logged-in user /unread.json
// and /new.json (by what the user has read; the demo account starts with a history) and
// /topics/private-messages/NAME.json; /top.json also takes "period"; PUT /notifications/mark-read.json; POST /posts.json; POST /post_actions.json;
// DELETE /post_actions/ID.json, POST /topics/timings (topic_id, topic_time, timings[N]: sets how far the
// user has read, which /unread.json, /new.json and the read-state keys of lists and topics follow);
// /t/ID/N.json answers the posts around post number N and the whole stream. Every non-GET request
// needs X-CSRF-Token matching its session cookie.
//
// Message bus: POST /message-bus/CLIENT/poll with one field per channel (its last id, -1 at first:
// answered at once with "/__status"); channels /latest, /new, /topic/ID and /notification/USER_ID
// (the logged-in user's own), published when anyone posts, likes, edits (the control API's edit) or
// marks notifications read; a poll
// with nothing new is held --bus-hold-ms (25000 by default), then answered [].
//
// Control API (never recorded, never faulted):
//   GET    /__sandbox/requests       every forum request so far, in arrival order: method, path (raw),
//                                    query (raw), query_params, headers (lower-case names), body, form,
//                                    time, fault, peer_port (the client's port: one per connection)
//   POST   /__sandbox/reset[?state=1]  forget the recorded requests (and, with state=1, what was posted)
//   POST   /__sandbox/fault?kind=KIND[&path=/prefix][&count=N][&delay_ms=N][&status=N][&location=URL][&size=N]
//          [&method=M][&file=PATH][&after=1]   arm a fault for requests under the path (and with method M
//          when given); count 1 by default, -1 until cleared; KIND: slow, html500, empty502, badjson, drop,
//          emptyjson (200 "{}"), redirect (status, 302 by default, to location), big (size bytes of "x",
//          with status), gzipbomb (a gzip body that inflates to size zero bytes), file (the content of
//          PATH as a JSON reply, with status), cookies (the reply also sets size new cookies of 100 bytes).
//          With after=1 the request is handled first and the fault then strikes its reply: a slow reply,
//          a dropped connection or a broken body after an order was placed.
//   POST   /__sandbox/ratelimit?requests=N[&window_ms=MS]  the rate limit (requests=0: none)
//   GET    /__sandbox/fault          the armed faults
//   DELETE /__sandbox/fault          clear the armed faults (not the one of --fault)
//   POST   /__sandbox/post?topic=N&user=NAME&raw=TEXT  a reply to topic N by user NAME (any seeded
//                                    user), published on the bus like any post
//   POST   /__sandbox/edit?post=ID&raw=TEXT  the post's new text, published on the bus as "revised"
//
// Try it (with the URL it printed):
//   curl -c jar -b jar URL/session/csrf.json    -> {"csrf":"TOKEN"}
//   curl -c jar -b jar -H 'X-CSRF-Token: TOKEN' -d login=demo -d password=larkmoor-demo URL/session
//   curl -b jar URL/session/current.json
#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "exchange.hpp"
#include "faults.hpp"
#include "forum.hpp"
#include "http_text.hpp"
#include "server.hpp"

namespace {

constexpr const char* kDefaultPassword = "larkmoor-demo";
// The two-factor account's settings (a sandbox's, never the client's): its authenticator secret in
// base32 and its backup code.
constexpr const char* kDefaultTotpSecret = "LARKMOORSANDBOX2";
constexpr const char* kDefaultBackupCode = "4f1c9e2a7b3d8a60";

lm_sandbox::ServerOptions exchangeServerOptions() {
    lm_sandbox::ServerOptions options;
    options.host = "127.0.0.2";
    return options;
}

struct Options {
    lm_sandbox::ForumOptions forum;
    lm_sandbox::ServerOptions server;
    lm_sandbox::ServerOptions exchange_server = exchangeServerOptions();
    lm_sandbox::ExchangeOptions exchange;
    std::string fault;
    bool exit_on_stdin_eof = false;
};

int usage(const char* message) {
    if (message != nullptr) std::fprintf(stderr, "lm-sandbox: %s\n", message);
    std::fprintf(stderr,
                 "usage: lm-sandbox [--port N] [--host 127.0.0.1] [--user demo] [--password PW] [--fault KIND]\n"
                 "                  [--delay-ms N] [--login-error-status N] [--per-page N] [--state FILE]\n"
                 "                  [--bench] [--exit-on-stdin-eof] [--exchange-host 127.0.0.2] [--exchange-port N]\n"
                 "                  [--exchange-token-ttl SECONDS] [--rotate-session N] [--rate-limit N]\n"
                 "                  [--rate-window-ms MS] [--totp-user NAME] [--totp-secret BASE32] [--backup-code CODE]\n"
                 "                  [--tls-cert PEM --tls-key PEM] [--bus-hold-ms MS]\n");
    return 2;
}

// Only loopback addresses: the sandbox has fixed passwords and must never be reachable from outside.
bool isLoopback(const std::string& host) {
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool parseNumber(const char* text, long long low, long long& out) {
    return lm_sandbox::parseInt(text, out) && out >= low;
}

// Returns 0 to go on, or the exit status.
int parseOptions(int argc, char** argv, Options& options) {
    const char* env_password = std::getenv("LM_SANDBOX_PASSWORD");
    options.forum.password = env_password != nullptr && *env_password != '\0' ? env_password : kDefaultPassword;
    const char* env_secret = std::getenv("LM_SANDBOX_TOTP_SECRET");
    options.forum.totp_secret = env_secret != nullptr && *env_secret != '\0' ? env_secret : kDefaultTotpSecret;
    options.forum.backup_code = kDefaultBackupCode;
    bool per_page_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            usage(nullptr);
            std::exit(0);
        }
        if (flag == "--exit-on-stdin-eof") {
            options.exit_on_stdin_eof = true;
            continue;
        }
        if (flag == "--bench") {
            options.forum.bench = true;
            if (!per_page_given) options.forum.per_page = 100;
            continue;
        }
        if (i + 1 >= argc) return usage(("missing value for " + flag).c_str());
        const char* value = argv[++i];
        long long number = 0;
        if (flag == "--port") {
            if (!parseNumber(value, 0, number) || number > 65535) return usage("bad --port");
            options.server.port = static_cast<int>(number);
        } else if (flag == "--host") {
            options.server.host = value;
        } else if (flag == "--user") {
            options.forum.demo_user = value;
            if (options.forum.demo_user.empty()) return usage("empty --user");
        } else if (flag == "--password") {
            options.forum.password = value;
        } else if (flag == "--fault") {
            options.fault = value;
            if (!lm_sandbox::parseFaultKind(options.fault)) return usage("unknown --fault kind");
        } else if (flag == "--delay-ms") {
            if (!parseNumber(value, 0, number)) return usage("bad --delay-ms");
            options.server.default_delay_ms = number;
        } else if (flag == "--login-error-status") {
            if (!parseNumber(value, 100, number) || number > 599) return usage("bad --login-error-status");
            options.forum.login_error_status = static_cast<int>(number);
        } else if (flag == "--rotate-session") {
            if (!parseNumber(value, 1, number) || number > 1000000) return usage("bad --rotate-session");
            options.forum.rotate_session_every = static_cast<int>(number);
        } else if (flag == "--per-page") {
            if (!parseNumber(value, 1, number) || number > 1000) return usage("bad --per-page");
            options.forum.per_page = static_cast<int>(number);
            per_page_given = true;
        } else if (flag == "--exchange-host") {
            options.exchange_server.host = value;
        } else if (flag == "--exchange-token-ttl") {
            if (!lm_sandbox::parseInt(value, number)) return usage("bad --exchange-token-ttl");
            options.exchange.token_ttl_seconds = number;
        } else if (flag == "--exchange-port") {
            if (!parseNumber(value, 0, number) || number > 65535) return usage("bad --exchange-port");
            options.exchange_server.port = static_cast<int>(number);
        } else if (flag == "--rate-limit") {
            if (!parseNumber(value, 0, number)) return usage("bad --rate-limit");
            options.server.rate_limit = number;
        } else if (flag == "--rate-window-ms") {
            if (!parseNumber(value, 1, number)) return usage("bad --rate-window-ms");
            options.server.rate_window_ms = number;
        } else if (flag == "--totp-user") {
            options.forum.totp_user = value;
        } else if (flag == "--totp-secret") {
            options.forum.totp_secret = value;
        } else if (flag == "--backup-code") {
            options.forum.backup_code = value;
        } else if (flag == "--tls-cert") {
            options.server.tls_cert = options.exchange_server.tls_cert = value;
        } else if (flag == "--tls-key") {
            options.server.tls_key = options.exchange_server.tls_key = value;
        } else if (flag == "--bus-hold-ms") {
            if (!parseNumber(value, 0, number) || number > 600000) return usage("bad --bus-hold-ms");
            options.forum.bus_hold_ms = number;
        } else if (flag == "--state") {
            options.forum.state_path = value;
        } else {
            return usage(("unknown option " + flag).c_str());
        }
    }
    if (!isLoopback(options.server.host)) return usage("--host must be a loopback address");
    if (!isLoopback(options.exchange_server.host)) return usage("--exchange-host must be a loopback address");
    if (options.server.tls_cert.empty() != options.server.tls_key.empty())
        return usage("--tls-cert and --tls-key go together");
    options.exchange_server.default_delay_ms = options.server.default_delay_ms;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int status = parseOptions(argc, argv, options); status != 0) return status;

    // Signals are taken by one thread with sigwait, so stopping never runs inside a signal handler.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::string error;
    auto forum = lm_sandbox::Forum::create(options.forum, error);
    if (!forum) {
        std::fprintf(stderr, "lm-sandbox: %s\n", error.c_str());
        return 1;
    }
    auto exchange = lm_sandbox::Exchange::create(options.exchange, error);
    if (!exchange) {
        std::fprintf(stderr, "lm-sandbox: %s\n", error.c_str());
        return 1;
    }
    lm_sandbox::Forum& forum_ref = *forum;
    lm_sandbox::Exchange& exchange_ref = *exchange;
    lm_sandbox::Server server(
        lm_sandbox::Service{
            [&forum_ref, &exchange_ref](const lm_sandbox::ForumRequest& r) { return exchange_ref.handleForum(forum_ref, r); },
            [&forum_ref] { forum_ref.resetPosted(); },
            [&forum_ref](const lm_sandbox::ForumRequest& r) { return forum_ref.control(r); }},
        options.server);
    lm_sandbox::Server exchange_server(
        lm_sandbox::Service{[&exchange_ref](const lm_sandbox::ForumRequest& r) { return exchange_ref.handle(r); },
                            [&exchange_ref] { exchange_ref.resetState(); }},
        options.exchange_server);
    if (!options.fault.empty()) {
        const lm_sandbox::Fault fault{
            *lm_sandbox::parseFaultKind(options.fault), "", -1, options.server.default_delay_ms, 0, "", 0, ""};
        server.armPermanent(fault);
        exchange_server.armPermanent(fault);
    }
    if (!server.valid() || !exchange_server.valid()) {
        std::fprintf(stderr, "lm-sandbox: cannot load the TLS certificate %s or its key %s\n",
                     options.server.tls_cert.c_str(), options.server.tls_key.c_str());
        return 1;
    }
    const int port = server.bind();
    if (port <= 0) {
        std::fprintf(stderr, "lm-sandbox: cannot listen on %s:%d\n", options.server.host.c_str(), options.server.port);
        return 1;
    }
    const int exchange_port = exchange_server.bind();
    const std::string scheme = options.server.tls() ? "https://" : "http://";
    auto origin = [&scheme](const std::string& host, int p) {
        const bool v6 = host.find(':') != std::string::npos;
        return (v6 ? scheme + "[" + host + "]:" : scheme + host + ":") + std::to_string(p);
    };
    exchange->setOrigins(origin(options.server.host, port),
                         exchange_port > 0 ? origin(options.exchange_server.host, exchange_port) : "");
    // Both lines in one write: a reader may stop after the first.
    std::string lines = origin(options.server.host, port) + "\n";
    if (exchange_port > 0) lines += origin(options.exchange_server.host, exchange_port) + "\n";
    std::fputs(lines.c_str(), stdout);
    std::fflush(stdout);
    // Nothing else goes to stdout: a reader sees its end after the URLs.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::fclose(stdout);
    if (exchange_port <= 0) {
        std::fprintf(stderr, "lm-sandbox: cannot listen on %s:%d; serving the forum without the exchange\n",
                     options.exchange_server.host.c_str(), options.exchange_server.port);
    }
    std::thread exchange_thread;
    std::atomic<bool> exchange_finished{exchange_port <= 0};
    if (exchange_port > 0) {
        exchange_thread = std::thread([&exchange_server, &exchange_finished] {
            exchange_server.run();
            exchange_finished.store(true);
        });
    }

    // stop() can come before the server loop has started; it is repeated until the loop has ended.
    std::atomic<bool> finished{false};
    auto stopServer = [&server, &finished, &exchange_server, &exchange_finished, &forum_ref] {
        forum_ref.stopPolls();
        while (!finished.load() || !exchange_finished.load()) {
            server.stop();
            exchange_server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    std::thread([&stop_signals, stopServer] {
        int received = 0;
        sigwait(&stop_signals, &received);
        stopServer();
    }).detach();
    if (options.exit_on_stdin_eof) {
        std::thread([stopServer] {
            char buffer[256];
            while (true) {
                const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
                if (got == 0 || (got < 0 && errno != EINTR)) break;
            }
            stopServer();
        }).detach();
    }

    const bool ok = server.run();
    finished.store(true);
    if (exchange_thread.joinable()) exchange_thread.join();
    // The stopper threads may still hold references to the server; leaving without destructors avoids
    // tearing it down under them. Every state change was already written when it happened.
    std::_Exit(ok ? 0 : 1);
}
