/*
 * Sends HTTP requests through pooled libcurl handles and follows redirects itself. A request
 * borrows one handle, runs once per hop under a single deadline, has each redirect target checked
 * before the next hop, and gives the handle back on every way out. Pooled handles share DNS
 * answers, TLS sessions and, when the jar is on, cookies through one share object with its own
 * locks. A further handle on that share, under a separate mutex, loads and lists cookies for
 * callers. A setup failure is stored at construction and reported when a handle is first needed.
 */
#include "http/transport.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>

#include "base/request_limit.hpp"
#include "base/strings.hpp"
#include "base/terminal_text.hpp"

namespace lm::http {
namespace {

constexpr std::size_t kIdleHandles = 4;  // idle handles kept, each with its live connections
constexpr int kMaxRedirects = 10;

// The static runs libcurl's global setup once per process, even when several threads build a
// transport together; later calls get the same result code.
CURLcode globalInit() {
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    return rc;
}

// Where a reply body goes; past `limit` bytes (after decompression) the transfer stops.
struct Sink {
    std::string* body;
    std::size_t limit;
    // libcurl reports a short write the same way whatever its reason, so this flag lets perform
    // name the size limit as the cause.
    bool over;
    CURL* handle = nullptr;
    bool sized = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    auto* sink = static_cast<Sink*>(target);
    const std::size_t n = size * count;
    // perform clears the pointer after each transfer; without a sink the bytes count as taken and
    // are dropped.
    if (!sink) return n;
    // The room left is computed by subtraction, so the sum of sizes cannot overflow. With a limit
    // of 100 and 90 bytes held, a chunk of 10 fits and one of 11 stops the transfer.
    if (n > sink->limit - std::min(sink->limit, sink->body->size())) {
        sink->over = true;
        return 0;  // a short write stops the transfer at once
    }
    if (!sink->sized) {
        // The body is held whole until it is decoded: sized once from Content-Length (the decoded size
        // unless the reply is compressed), it is not grown by doubling, which held the old and the new
        // copy at once and left up to twice the reply allocated.
        sink->sized = true;
        curl_off_t length = -1;
        if (sink->handle && curl_easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length > 0) {
            // The length is only what the server announced, so the reservation is capped at the
            // limit. An unknown length (-1) or 0 reserves nothing, and the body grows by
            // appending.
            sink->body->reserve(std::min(static_cast<std::size_t>(length), sink->limit));
        }
    }
    sink->body->append(data, n);
    return n;
}

// Counts the header bytes of one reply (status line, header lines, and the trailers of a chunked body,
// which libcurl hands over the same way and otherwise keeps without bound), and watches Content-Length:
// two different lengths leave it to the reader which one frames the body.
struct HeaderCount {
    std::size_t limit;
    std::size_t bytes = 0;
    bool over = false;
    bool twoLengths = false;
    std::optional<std::string> length;
};

std::size_t countHeader(char* data, std::size_t size, std::size_t count, void* target) {
    auto* headers = static_cast<HeaderCount*>(target);
    const std::size_t n = size * count;
    if (!headers) return n;
    headers->bytes += n;
    if (headers->bytes > headers->limit) {
        headers->over = true;
        return 0;
    }
    // libcurl passes one complete header line per call, without a terminating zero, so the view
    // takes its length from n and the name can be matched at the start.
    const std::string_view line(data, n);
    constexpr std::string_view kLength = "content-length:";
    if (line.size() > kLength.size() && ToLowerASCII(line.substr(0, kLength.size())) == kLength) {
        const std::string value(TrimSpace(line.substr(kLength.size())));
        // Values are compared as trimmed text: a repeated 42 is accepted, while 42 followed by 43
        // ends the transfer.
        if (headers->length && *headers->length != value) {
            headers->twoLengths = true;
            return 0;
        }
        headers->length = value;
    }
    return n;
}

int progress(void* ctx, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, which
    // perform words as a cancel.
    return ctx && static_cast<const Context*>(ctx)->Cancelled() ? 1 : 0;
}

// Sets options on an easy handle and remembers the first one libcurl refused.
struct OptionCheck {
    CURL* handle;
    std::string refused = {};
    CURLcode code = CURLE_OK;

    template <class T>
    void operator()(CURLoption option, const char* name, T value) {
        // Once an option is refused the rest are skipped, so name and code stay those of the first
        // refusal. A caller can set a whole series and look at `refused` once at the end.
        if (!refused.empty()) return;
        if (const CURLcode rc = curl_easy_setopt(handle, option, value); rc != CURLE_OK) {
            refused = name;
            code = rc;
        }
    }
    Error error() const {
        return Error{fmt::format("libcurl refused the option: {} ({})", refused, curl_easy_strerror(code)), nullptr,
                     {}};
    }
};

// How often a request run with promptCancel looks at its context.
constexpr int kCancelCheckMs = 20;

// curl_easy_perform on a multi handle of its own, ending with CURLE_ABORTED_BY_CALLBACK within
// kCancelCheckMs of a cancel.
CURLcode performPromptly(CURL* h, const Context& ctx) {
    // Connections belong to the multi handle, so those opened here are closed with it and are not
    // reused by a later request.
    CURLM* m = curl_multi_init();
    if (m == nullptr) return CURLE_OUT_OF_MEMORY;
    if (curl_multi_add_handle(m, h) != CURLM_OK) {
        curl_multi_cleanup(m);
        return CURLE_FAILED_INIT;
    }
    CURLcode rc = CURLE_GOT_NOTHING;
    while (true) {
        int running = 0;
        if (curl_multi_perform(m, &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            // The result of the transfer arrives as a message, not as a return value. Without such
            // a message for this handle, rc keeps CURLE_GOT_NOTHING.
            while (CURLMsg* msg = curl_multi_info_read(m, &left))
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) rc = msg->data.result;
            break;
        }
        // Looked at only after completion, so a reply that has just finished is returned even if
        // the context was cancelled meanwhile.
        if (ctx.Cancelled()) {
            rc = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // Returns as soon as a socket is ready and after 20 ms at the latest, so watching for a
        // cancel does not slow down a busy transfer.
        if (curl_multi_poll(m, nullptr, 0, kCancelCheckMs, nullptr) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
    }
    // The easy handle must leave the multi handle before that is cleaned up. It stays open: its
    // owner still reads details of the transfer from it and disposes of it.
    curl_multi_remove_handle(m, h);
    curl_multi_cleanup(m);
    return rc;
}

// Whole seconds, rounded down: a limit of 1500 ms reads as 1s.
std::string timeoutCause(std::chrono::milliseconds limit) {
    return fmt::format("the client's time limit of {}s was exceeded",
                       std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

}  // namespace

Authorities Authorities::FromEnvironment() {
    // An unset variable and an empty one both become an empty string, which setAuthorities takes
    // as not given.
    auto value = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string(v ? v : "");
    };
    return Authorities{value("CURL_CA_BUNDLE"), value("SSL_CERT_DIR"), value("SSL_CERT_FILE")};
}

namespace {

TransportOptions withTimeout(std::chrono::milliseconds timeout) {
    TransportOptions options;
    options.timeout = timeout;
    return options;
}

// The port a connection would use, so that an https address without a port and one with 443
// written out compare as equal.
std::string portOf(const URL& u) {
    if (!u.port.empty()) return u.port;
    return u.scheme == "https" ? "443" : "80";
}

std::string hostPort(const URL& u) {
    // A host with a colon is an IPv6 address and needs brackets, or its colons would run into the
    // port: ::1 with port 8080 gives [::1]:8080.
    const std::string host = u.host.find(':') != std::string::npos ? "[" + u.host + "]" : u.host;
    return u.port.empty() ? host : host + ":" + u.port;
}

// The port as written, without the scheme's default.
std::string writtenPort(const URL& u) {
    const std::string port = portOf(u);
    return port == (u.scheme == "https" ? "443" : "80") ? std::string() : port;
}

// The same origin, or the https upgrade of it: from http to https on the same host and port (both the
// scheme's default, or the same number written).
bool sameSite(const URL& from, const URL& to) {
    if (from.host != to.host) return false;
    if (from.scheme == to.scheme) return portOf(from) == portOf(to);
    // Plain http to plain https passes, since both written ports are empty, and so does http on
    // 8080 to https on 8080. From http on 8080 to https without a port fails, and so does a step
    // from https down to http.
    return from.scheme == "http" && to.scheme == "https" && writtenPort(from) == writtenPort(to);
}

// GET becomes Get and POST becomes Post. This form is for error texts; the method sent is taken
// from the request unchanged.
std::string methodWord(const std::string& method) {
    std::string word = ToLowerASCII(method);
    if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
    return word;
}

// Tells addresses from names by their characters alone and does not check that an address is well
// formed. SetCookies needs this because an address has no subdomains to match.
bool isIP(const std::string& host) {
    if (host.find(':') != std::string::npos) return true;
    return !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
}

bool domainMatch(const std::string& host, const std::string& domain) {
    // The byte before the suffix must be a dot: a.example.org matches example.org, badexample.org
    // does not. The size test comes first so that the index cannot wrap around.
    return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                              host[host.size() - domain.size() - 1] == '.');
}

bool pathMatch(const std::string& request_path, const std::string& cookie_path) {
    if (request_path == cookie_path) return true;
    if (!request_path.starts_with(cookie_path)) return false;
    // Here request_path is longer than cookie_path, so the index is in range. A cookie for /forum
    // covers /forum/t/5 but not /forums.
    return cookie_path.ends_with('/') || request_path[cookie_path.size()] == '/';
}

// The path of a cookie that names none: the address's path up to its last slash, without it. /t/5
// gives /t, and /login gives /.
std::string defaultPath(const std::string& url_path) {
    if (url_path.empty() || url_path[0] != '/') return "/";
    const auto last = url_path.rfind('/');
    return last == 0 ? "/" : url_path.substr(0, last);
}

// SetCookies writes a cookie as one line of tab-separated fields, where a control character inside
// a field could change how the line is read.
bool cleanCookieText(const std::string& s) { return !HasControlCharacter(s); }

// Empty pieces are kept, so every field keeps its position and a cookie with an empty value still
// yields seven fields.
std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto pos = line.find(sep, start);
        if (pos == std::string::npos) {
            parts.push_back(line.substr(start));
            return parts;
        }
        parts.push_back(line.substr(start, pos - start));
        start = pos + 1;
    }
}

void setAuthorities(OptionCheck& set, const Authorities& trusted) {
    // A bundle replaces the other two settings. Without one, directory and file may both apply,
    // and when all three are empty libcurl's defaults remain.
    if (!trusted.bundle.empty()) {
        set(CURLOPT_CAINFO, "CA bundle", trusted.bundle.c_str());
        return;
    }
    if (!trusted.dir.empty()) set(CURLOPT_CAPATH, "CA directory", trusted.dir.c_str());
    if (!trusted.file.empty()) set(CURLOPT_CAINFO, "CA file", trusted.file.c_str());
}

// The user's words for a TLS failure, naming the host; nothing for other failures.
std::string tlsCause(CURLcode rc, const std::string& url, const std::string& detail) {
    auto parsed = ParseURL(url);
    const std::string host = parsed ? SafeLine(parsed->host) : std::string("?");
    switch (rc) {
    case CURLE_PEER_FAILED_VERIFICATION:
        return fmt::format("无法验证 {} 的 TLS 证书（证书不受信任，或不是发给这个主机名的）: {}", host, detail);
    case CURLE_SSL_CACERT_BADFILE:
        return fmt::format("无法读取验证 {} 所用的 CA 证书（见 CURL_CA_BUNDLE、SSL_CERT_FILE、SSL_CERT_DIR）: {}", host, detail);
    case CURLE_SSL_CONNECT_ERROR:
        return fmt::format("与 {} 的 TLS 连接失败: {}", host, detail);
    default:
        // An empty text tells perform to keep libcurl's own wording.
        return std::string();
    }
}

}  // namespace

Transport::Transport(std::chrono::milliseconds timeout) : Transport(withTimeout(timeout)) {}

Transport::Transport(TransportOptions options) : options_(std::move(options)) {
    options_.timeout = CappedTimeout(options_.timeout);
    // A constructor cannot return a Result, so the failure is kept. checkout and jarHandle return
    // it before they touch the share, which may be null then.
    if (const CURLcode rc = globalInit(); rc != CURLE_OK) {
        setupError_ = Error{fmt::format("libcurl: cannot initialise: {}", curl_easy_strerror(rc)), nullptr, {}};
        return;
    }
    share_ = curl_share_init();
    if (!share_) {
        setupError_ = Error{"libcurl: cannot create a share handle", nullptr, {}};
        return;
    }
    // Cookies, DNS and TLS sessions are shared; connections are not (see the header).
    std::string refused;
    // curl_share_setopt is variadic, so each value has to arrive with its exact type, hence the
    // generic parameter. After the first refusal the remaining options are skipped.
    auto share = [&](CURLSHoption option, const char* name, auto value) {
        if (refused.empty() && curl_share_setopt(share_, option, value) != CURLSHE_OK) refused = name;
    };
    share(CURLSHOPT_LOCKFUNC, "lock function", &Transport::lock);
    share(CURLSHOPT_UNLOCKFUNC, "unlock function", &Transport::unlock);
    // The lock functions reach locks_ through this pointer, so the transport must stay at the same
    // address as long as the share exists.
    share(CURLSHOPT_USERDATA, "lock data", static_cast<void*>(this));
    if (options_.cookieJar) share(CURLSHOPT_SHARE, "shared cookies", CURL_LOCK_DATA_COOKIE);
    share(CURLSHOPT_SHARE, "shared DNS cache", CURL_LOCK_DATA_DNS);
    share(CURLSHOPT_SHARE, "shared TLS sessions", CURL_LOCK_DATA_SSL_SESSION);
    if (!refused.empty()) setupError_ = Error{fmt::format("libcurl refused the option: {}", refused), nullptr, {}};
}

Transport::~Transport() {
    {
        std::lock_guard guard(poolMu_);
        // A request still running here outlives its transport: see the lifetime rule in the header.
        assert(out_ == 0);
        for (CURL* h : idle_) curl_easy_cleanup(h);
        idle_.clear();
    }
    if (jar_) curl_easy_cleanup(jar_);
    // The share goes last: curl_share_cleanup refuses while a handle is still attached to it.
    if (share_) curl_share_cleanup(share_);
}

void Transport::lock(CURL*, int data, int, void* self) {
    // There is one lock per kind of shared data, so a DNS lookup does not wait for cookie access.
    // The requested access mode is ignored, and readers take the full lock too.
    static_cast<Transport*>(self)->locks_.at(static_cast<std::size_t>(data)).lock();
}

void Transport::unlock(CURL*, int data, void* self) {
    static_cast<Transport*>(self)->locks_.at(static_cast<std::size_t>(data)).unlock();
}

Result<CURL*> Transport::checkout() {
    if (setupError_) return tl::unexpected(*setupError_);
    {
        std::lock_guard guard(poolMu_);
        if (!idle_.empty()) {
            // The handle returned last is taken first, as its connections are the likeliest to be
            // still open.
            CURL* h = idle_.back();
            idle_.pop_back();
            ++out_;
            return h;
        }
    }
    // Made outside the lock, so that other threads can borrow and return handles meanwhile. It is
    // counted in out_ only once it exists, so a failure has nothing to undo; each success must be
    // matched by one giveBack.
    auto made = newHandle(true);
    if (!made) return made;
    std::lock_guard guard(poolMu_);
    ++out_;
    return *made;
}

// A handle with the transport's settings; `shared` attaches the share (cookies, DNS, TLS sessions).
Result<CURL*> Transport::newHandle(bool shared) {
    CURL* h = curl_easy_init();
    if (!h) return fail("libcurl: cannot create a handle");
    OptionCheck set{h};
    // The share must be attached before any cookie is loaded, and every handle needs
    // COOKIEFILE "" to switch the cookie engine on, or cookies are silently lost.
    if (shared) set(CURLOPT_SHARE, "share", share_);
    if (shared && options_.cookieJar) set(CURLOPT_COOKIEFILE, "cookie engine", "");
    // Debian's libcurl applies the public-suffix list to Domain cookies, and treats localhost
    // and 127.0.0.1 as secure origins (Secure cookies set over plain http there are kept).
    set(CURLOPT_NOSIGNAL, "no signals", 1L);
    // Redirects are followed here, hop by hop, so that each target can be checked first.
    set(CURLOPT_FOLLOWLOCATION, "redirects", 0L);
    set(CURLOPT_PROTOCOLS_STR, "protocols", "http,https");
    set(CURLOPT_SSL_VERIFYPEER, "TLS peer verification", 1L);
    set(CURLOPT_SSL_VERIFYHOST, "TLS host verification", 2L);
    set(CURLOPT_ACCEPT_ENCODING, "compressed replies", "");
    set(CURLOPT_MAXFILESIZE_LARGE, "reply size limit", static_cast<curl_off_t>(options_.maxBody));
    set(CURLOPT_WRITEFUNCTION, "body sink", &collect);
    set(CURLOPT_HEADERFUNCTION, "header counter", &countHeader);
    set(CURLOPT_NOPROGRESS, "progress", 0L);
    set(CURLOPT_XFERINFOFUNCTION, "progress function", &progress);
    if (!set.refused.empty()) {
        // The handle can go before the error is built, since that uses only the stored name and
        // code.
        curl_easy_cleanup(h);
        return tl::unexpected(set.error());
    }
    return h;
}

void Transport::giveBack(CURL* h) {
    std::lock_guard guard(poolMu_);
    --out_;
    // The limit is on idle handles, not on running requests: with six running, the first four to
    // finish are kept and the other two closed, if none is borrowed in between.
    if (idle_.size() < kIdleHandles) {
        idle_.push_back(h);
    } else {
        curl_easy_cleanup(h);
    }
}

Result<HttpResponse> Transport::perform(CURL* h, const Context& ctx, const HttpRequest& req,
                                        std::chrono::steady_clock::time_point deadline) {
    HttpResponse response;
    Sink sink{&response.body, options_.maxBody, false, h};
    HeaderCount header_count{options_.maxHeaders, 0, false, false, std::nullopt};
    char error_buffer[CURL_ERROR_SIZE] = {};
    auto failure = [&](const std::string& cause) {
        return fail(fmt::format("{} \"{}\": {}", methodWord(req.method), req.url, cause));
    };
    // What earlier hops left of the common deadline: with a limit of 30 s and 12 s used, this hop
    // gets 18 s. Zero must be caught here, because libcurl reads a timeout of 0 as no limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return failure(timeoutCause(options_.timeout));
    if (ctx.Cancelled()) return failure("context canceled");

    curl_slist* headers = nullptr;
    for (const auto& header : options_.headers) headers = curl_slist_append(headers, header.c_str());
    for (const auto& header : req.headers) headers = curl_slist_append(headers, header.c_str());
    // An entry without a value removes the header. Otherwise libcurl may send Expect: 100-continue
    // with a larger body and hold the body back while it waits for an answer.
    headers = curl_slist_append(headers, "Expect:");
    // libcurl does not copy the list, so it has to live until the transfer is over.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_guard(headers, &curl_slist_free_all);

    OptionCheck set{h};
    set(CURLOPT_URL, "URL", req.url.c_str());
    setAuthorities(set, options_.authorities);
    set(CURLOPT_HTTPHEADER, "headers", headers);
    set(CURLOPT_WRITEDATA, "body sink", static_cast<void*>(&sink));
    set(CURLOPT_HEADERDATA, "header counter", static_cast<void*>(&header_count));
    set(CURLOPT_XFERINFODATA, "progress data", static_cast<const void*>(&ctx));
    set(CURLOPT_ERRORBUFFER, "error buffer", static_cast<char*>(error_buffer));
    set(CURLOPT_TIMEOUT_MS, "time limit", static_cast<long>(left.count()));
    // libcurl silently re-sends a request whose reused connection the server closed without an
    // answer. A write must never go out twice: it always gets a connection of its own.
    set(CURLOPT_FRESH_CONNECT, "fresh connection for writes", req.method == "GET" ? 0L : 1L);
    // A pooled handle may have carried a write before; clearing the custom method and setting
    // HTTPGET turns it back into a plain GET.
    if (req.method == "GET") {
        set(CURLOPT_CUSTOMREQUEST, "method", static_cast<const char*>(nullptr));
        set(CURLOPT_HTTPGET, "method", 1L);
    } else {
        // curl reads the body during perform: it must outlive this block.
        static const std::string kNoBody;
        // A write without a body goes out with an empty one. The size is given explicitly, so a
        // zero byte within a body does not end it.
        const std::string& body = req.body ? *req.body : kNoBody;
        set(CURLOPT_POSTFIELDSIZE_LARGE, "body size", static_cast<curl_off_t>(body.size()));
        set(CURLOPT_POSTFIELDS, "body", body.c_str());
        set(CURLOPT_CUSTOMREQUEST, "method", req.method == "POST" ? nullptr : req.method.c_str());
    }
    CURLcode rc = CURLE_OK;
    if (set.refused.empty()) rc = options_.promptCancel ? performPromptly(h, ctx) : curl_easy_perform(h);
    // The handle outlives this call: drop pointers into this frame.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
    // Checked only after the pointers are cleared, so a refused option also leaves the handle fit
    // for its next use.
    if (!set.refused.empty()) return failure(set.error().message);

    if (rc != CURLE_OK) {
        // The callbacks' flags are looked at before the general codes, because a transfer stopped
        // by a callback ends with a plain write error that does not say why.
        std::string cause;
        if (header_count.over || (rc == CURLE_OUT_OF_MEMORY && response.body.empty())) {
            // libcurl answers a single header line past its own limit (100 KiB) with "Out of memory".
            cause = fmt::format("reply headers too large (over {} KiB, or one line over 100 KiB)",
                                options_.maxHeaders >> 10);
        } else if (header_count.twoLengths) {
            cause = "reply refused: two different Content-Length headers";
        } else if (sink.over || rc == CURLE_FILESIZE_EXCEEDED) {
            cause = fmt::format("reply too large (over {} MiB)", options_.maxBody >> 20);
        } else if (rc == CURLE_OPERATION_TIMEDOUT) {
            cause = timeoutCause(options_.timeout);
        } else if (rc == CURLE_ABORTED_BY_CALLBACK) {
            cause = "context canceled";
        } else {
            // The buffer usually says more than the code's fixed text, but it stays empty when
            // libcurl wrote nothing there.
            cause = error_buffer[0] ? error_buffer : curl_easy_strerror(rc);
            while (!cause.empty() && (cause.back() == '\n' || cause.back() == '\r')) cause.pop_back();
            if (std::string tls = tlsCause(rc, req.url, cause); !tls.empty()) cause = std::move(tls);
        }
        auto failed = failure(cause);
        // Once the request has left, the server may have acted on it although no reply came back.
        long sent = 0;
        // The size is 0 when the name lookup, the connection or the TLS handshake failed, so those
        // failures are not marked.
        if (curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &sent) == CURLE_OK && sent > 0)
            failed.value().sentUnanswered = true;
        return failed;
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    response.url = req.url;
    if (curl_header* retry = nullptr;
        curl_easy_header(h, "Retry-After", 0, CURLH_HEADER, -1, &retry) == CURLHE_OK && retry && retry->value) {
        // The header's memory belongs to the handle and lasts only until its next transfer, so it
        // is copied, cut to 64 bytes. The text is not interpreted here.
        response.retryAfter = std::string(retry->value).substr(0, 64);
    }
    return response;
}

Result<HttpResponse> Transport::Do(const Context& ctx, const HttpRequest& request) {
    auto h = checkout();
    if (!h) return fail(fmt::format("{} \"{}\": {}", methodWord(request.method), request.url, h.error().message));
    // Gives the handle back on every return below, including refused redirects, and so keeps out_
    // balanced.
    std::unique_ptr<void, std::function<void(void*)>> back(*h, [this](void* p) { giveBack(p); });

    // Fixed once for the whole chain: a redirect does not start the time limit again.
    const auto deadline = std::chrono::steady_clock::now() + options_.timeout;
    auto first = ParseURL(request.url);
    if (!first) return fail(fmt::format("{} \"{}\": {}", methodWord(request.method), request.url, first.error().message));
    // `hop` changes with each redirect while `first` stays, so every target is compared with the
    // address the caller asked for, not with the previous hop.
    HttpRequest hop = request;
    URL hop_url = *first;
    bool own_headers = true;  // the request's headers travel only with its method, body and origin
    for (int redirects = 0;; ++redirects) {
        // A hop to the cookie home's host that is not the home itself goes on a handle without cookies.
        const auto& home = options_.cookieHome;
        std::unique_ptr<void, void (*)(void*)> bare(nullptr, [](void* p) { curl_easy_cleanup(p); });
        // Cookies are matched by host and path, not by port: with the home on 443, a hop to the
        // same host on 8443 would carry them. Such a hop runs on a handle outside share and pool,
        // closed at the end of this pass.
        if (home && options_.cookieJar && hop_url.host == home->host && !sameSite(*home, hop_url)) {
            auto made = newHandle(false);
            if (!made) return fail(fmt::format("{} \"{}\": {}", methodWord(hop.method), hop.url, made.error().message));
            bare.reset(*made);
        }
        CURL* used = bare ? bare.get() : *h;
        auto response = perform(used, ctx, hop, deadline);
        if (!response) return response;
        const long status = response->status;
        char* location = nullptr;
        // libcurl fills in this address although it does not follow redirects itself, with a
        // relative Location already made absolute. A 3xx reply without one, such as 304, goes to
        // the caller as an ordinary response.
        if (options_.redirects == RedirectPolicy::None || status < 300 || status > 399 || curl_easy_getinfo(used, CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
            !location)
            return response;

        auto refuse = [&](const std::string& cause) {
            return fail(fmt::format("{} \"{}\": {}", methodWord(hop.method), hop.url, cause));
        };
        // The count starts at 0, so ten redirects are followed and the eleventh is refused.
        if (redirects == kMaxRedirects) return refuse(fmt::format("stopped after {} redirects", kMaxRedirects));
        auto target = ParseURL(location);
        if (!target) return refuse(fmt::format("redirect to an unusable address: {}", SafeLine(location)));
        // Compared with the first address: a request that began on https has no later hop over
        // plain http.
        if (first->scheme == "https" && target->scheme != "https")
            return refuse(fmt::format("redirect from https to http refused: {}", SafeLine(target->Origin())));
        const bool same_site = sameSite(*first, *target);
        // A write (its body, its token) is never led out of its origin, whatever the policy.
        if ((options_.redirects == RedirectPolicy::SameOrigin || hop.method != "GET") && !same_site)
            return refuse(fmt::format("redirect to another host refused: {}", SafeLine(hostPort(*target))));
        if (hop.method != "GET") {
            // 307 and 308 ask for the same method and body again, which could carry out a write
            // twice. Other redirects turn the write into a GET without a body: a POST answered by
            // 303 is followed by fetching the page it points to.
            if (status == 307 || status == 308)
                return refuse(fmt::format("redirect ({}) would re-send the request to {}; not followed", status,
                                          SafeLine(target->Origin() + target->path)));
            hop.method = "GET";
            hop.body.reset();
            own_headers = false;
        }
        // Never set back to true: if a GET goes from one site to another and returns, the last hop
        // is still without the request's headers. Those from the transport's options are added by
        // perform on each hop.
        if (!same_site) own_headers = false;
        if (!own_headers) hop.headers.clear();
        // Copied here because location points into the handle that answered, which may be the bare
        // one closed at the end of this pass.
        hop.url = location;
        hop_url = std::move(*target);
    }
}

// Call with jarMu_ held. The handle is made on first use and kept until the destructor; being
// attached to the share, it works on the same cookies that the pooled handles send.
Result<CURL*> Transport::jarHandle() {
    if (setupError_) return tl::unexpected(*setupError_);
    if (!jar_) {
        auto made = newHandle(true);
        if (!made) return made;
        jar_ = *made;
    }
    return jar_;
}

Result<void> Transport::SetCookies(const URL& origin, const std::vector<HttpCookie>& cookies) {
    if (!options_.cookieJar) return {};
    std::lock_guard jar_guard(jarMu_);
    auto checked = jarHandle();
    if (!checked) return tl::unexpected(checked.error());
    CURL* h = *checked;
    const std::int64_t now = std::time(nullptr);
    for (const auto& c : cookies) {
        // A cookie that cannot be used is skipped without an error, so one bad entry does not keep
        // the others from being loaded.
        if (c.Name.empty() || !cleanCookieText(c.Name) || !cleanCookieText(c.Value) || !cleanCookieText(c.Path) ||
            !cleanCookieText(c.Domain))
            continue;
        // An expired cookie is passed over; it does not remove one of the same name that is
        // already stored.
        if (!c.Expires.IsZero() && c.Expires.seconds <= now) continue;
        std::string domain = ToLowerASCII(c.Domain);
        if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
        bool host_only = domain.empty();
        if (!host_only) {
            // An address has no subdomains, so the domain must equal it exactly, and the cookie is
            // then stored for that host alone.
            if (isIP(origin.host)) {
                if (domain != origin.host) continue;
                host_only = true;
            } else if (!domainMatch(origin.host, domain)) {
                continue;
            }
        }
        const std::string path = (!c.Path.empty() && c.Path[0] == '/') ? c.Path : defaultPath(origin.path);
        const std::int64_t expires = c.Expires.IsZero() ? 0 : c.Expires.seconds;
        // One line in the Netscape cookie file format: domain, subdomain flag, path, secure flag,
        // expiry, name, value. A secure session cookie sid=abc for the host forum.example alone
        // becomes forum.example, FALSE, /, TRUE, 0, sid, abc. An expiry of 0 means a session
        // cookie.
        const std::string line =
            fmt::format("{}{}\t{}\t{}\t{}\t{}\t{}\t{}", c.HttpOnly ? "#HttpOnly_" : "",
                        host_only ? origin.host : "." + domain, host_only ? "FALSE" : "TRUE", path,
                        c.Secure ? "TRUE" : "FALSE", expires, c.Name, c.Value);
        // Cookies loaded before the refused one stay in the jar, and those after it are not tried.
        if (const CURLcode rc = curl_easy_setopt(h, CURLOPT_COOKIELIST, line.c_str()); rc != CURLE_OK)
            return fail(fmt::format("libcurl refused the stored cookie {}: {}", SafeLine(c.Name), curl_easy_strerror(rc)));
    }
    return {};
}

std::vector<HttpCookie> Transport::Cookies(const URL& target) {
    if (!options_.cookieJar) return {};
    std::lock_guard jar_guard(jarMu_);
    auto checked = jarHandle();
    // The return type has no room for an error, so a failed setup looks like an empty jar.
    if (!checked) return {};
    CURL* h = *checked;
    curl_slist* list = nullptr;
    // libcurl builds this list for the caller, who has to free it; the guard below does so.
    curl_easy_getinfo(h, CURLINFO_COOKIELIST, &list);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> guard(list, &curl_slist_free_all);
    std::vector<HttpCookie> out;
    const std::int64_t now = std::time(nullptr);
    const std::string request_path = target.path.empty() ? "/" : target.path;
    for (curl_slist* item = list; item; item = item->next) {
        auto fields = split(item->data, '\t');
        if (fields.size() < 7) continue;
        HttpCookie c;
        std::string domain = fields[0];
        if (domain.starts_with("#HttpOnly_")) {
            // Ten is the length of the prefix #HttpOnly_, which precedes the domain in the first
            // field.
            domain.erase(0, 10);
            c.HttpOnly = true;
        }
        const bool tail = fields[1] == "TRUE";
        if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
        domain = ToLowerASCII(domain);
        // With the flag set, a cookie for example.org also matches forum.example.org; without it
        // the host must be equal.
        if (tail ? !domainMatch(target.host, domain) : target.host != domain) continue;
        c.Path = fields[2];
        if (!pathMatch(request_path, c.Path)) continue;
        c.Secure = fields[3] == "TRUE";
        if (c.Secure && target.scheme != "https") continue;
        const std::int64_t expires = std::strtoll(fields[4].c_str(), nullptr, 10);
        // Zero marks a session cookie: it is kept, and its Expires stays unset.
        if (expires != 0 && expires <= now) continue;
        if (expires != 0) c.Expires = Time::FromUnix(expires);
        // An empty domain marks a cookie for one host, so SetCookies stores it the same way if it
        // is handed back.
        c.Domain = tail ? domain : std::string();
        c.Name = fields[5];
        c.Value = fields[6];
        // Replies put cookies into the shared jar too, without passing through SetCookies, so
        // names and values are checked again on the way out.
        if (c.Name.empty() || !cleanCookieText(c.Name) || !cleanCookieText(c.Value)) continue;
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace lm::http
