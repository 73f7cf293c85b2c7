#pragma once
// HTTP on libcurl. One transport owns one cookie jar (or none), DNS cache and TLS session cache,
// shared by every thread that uses it. The connection cache is not shared (it is not thread-safe in
// this libcurl): requests check an easy handle out of a small pool and put it back, so connections
// are reused while the number of handles, and of the sockets they keep, stays bounded.
//
// Lifetime: a transport must outlive every request running on it. Background work either holds a
// shared owner of the object that owns the transport or is joined before that object goes.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http/url.hpp"
#include "base/context.hpp"
#include "base/result.hpp"
#include "base/time.hpp"

typedef void CURL;
typedef void CURLSH;

namespace lm::http {

struct HttpCookie {
    std::string Name;
    std::string Value;
    std::string Path;
    std::string Domain;  // empty: host-only
    Time Expires;        // zero: a session cookie
    bool Secure = false;
    bool HttpOnly = false;
};

struct HttpRequest {
    std::string method;  // "GET", "POST", "PUT", …
    std::string url;
    std::vector<std::string> headers;  // "Name: value"; sent only within the request's own origin
    std::optional<std::string> body;
};

struct HttpResponse {
    long status = 0;
    std::string body;
    std::string url;         // where the reply came from, after redirects
    std::string retryAfter;  // the reply's Retry-After header, as sent; empty when it had none
};

// Which redirects a transport follows. Whatever the policy: at most 10 hops; an https request
// is only ever redirected to https; a redirect never re-sends the method or the body (301, 302
// and 303 continue as a GET without body, a 307 or 308 of anything but a GET is refused); and the
// request's own headers travel only to its own origin.
enum class RedirectPolicy {
    // Only to the request's origin (same scheme, host and port), or from http to https on the
    // same host and the same port (both unwritten, or both the same number). Anything else fails
    // naming the target host. For clients that carry secrets.
    SameOrigin,
    // Reads to any http(s) host; the cookie jar decides per host which cookies travel. A write is
    // still never redirected out of its origin.
    AnyHost,
    // Never: a 3xx reply is the answer (for a request whose outcome must not be guessed).
    None,
};

// The certificate authorities the curl tool trusts: CURL_CA_BUNDLE, else SSL_CERT_DIR and SSL_CERT_FILE
// (a company proxy's CA), else libcurl's built-in store (all empty).
struct Authorities {
    std::string bundle;  // CURL_CA_BUNDLE: replaces the others
    std::string dir;     // SSL_CERT_DIR
    std::string file;    // SSL_CERT_FILE
    static Authorities FromEnvironment();
};

struct TransportOptions {
    std::chrono::milliseconds timeout{25'000};  // whole request: connecting, redirects, reading, inflating
    bool cookieJar = true;                      // false: cookies are neither sent nor kept
    RedirectPolicy redirects = RedirectPolicy::SameOrigin;
    std::vector<std::string> headers;           // "Name: value", sent with every request on every hop
    std::size_t maxBody = std::size_t{64} << 20;  // reply body limit after decompression
    // Cookies ignore ports: the jar would send this origin's cookies to every port of its host.
    // When set, a hop to its host on another scheme or port carries no cookies (nor keeps any);
    // only the https upgrade of the home's own host and port keeps them.
    std::optional<URL> cookieHome{};
    // libcurl looks at a cancelled context about once a second while a reply is awaited; when set,
    // the request is run on a multi handle of its own that looks every few milliseconds, so that a
    // cancel ends even a request the server holds open (the message bus) at once.
    bool promptCancel = false;
    Authorities authorities = Authorities::FromEnvironment();  // read when the options are made
    // The status line and header lines of one reply, trailers of a chunked body included.
    std::size_t maxHeaders = std::size_t{256} << 10;
};

class Transport {
public:
    explicit Transport(TransportOptions options);
    explicit Transport(std::chrono::milliseconds timeout);
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Sends the request and reads the whole reply. A transport failure reads
    // `Get "URL": cause`. Cookies of every reply, redirects included, enter the jar.
    Result<HttpResponse> Do(const Context& ctx, const HttpRequest& request);

    // Puts cookies into the jar as if a reply from `origin` had set them: an empty domain makes
    // a host-only cookie, an empty path the directory of the origin's path, a zero expiry a
    // session cookie; expired cookies and domains that do not cover the host are dropped.
    // Fails when libcurl refuses one (cookies set before it stay).
    Result<void> SetCookies(const URL& origin, const std::vector<HttpCookie>& cookies);

    // The cookies the jar would send to `target`: host or domain match, path match, Secure
    // ones only for https, not expired.
    std::vector<HttpCookie> Cookies(const URL& target);

    const TransportOptions& Options() const { return options_; }

private:
    Result<CURL*> checkout();
    Result<CURL*> newHandle(bool shared);
    void giveBack(CURL* handle);
    Result<HttpResponse> perform(CURL* handle, const Context& ctx, const HttpRequest& request,
                                 std::chrono::steady_clock::time_point deadline);
    static void lock(CURL*, int data, int access, void* self);
    static void unlock(CURL*, int data, void* self);

    TransportOptions options_;
    CURLSH* share_ = nullptr;
    std::optional<Error> setupError_;  // libcurl refused part of the set-up: every request fails with it
    std::array<std::mutex, 8> locks_;  // one per curl lock kind
    // The jar is read and filled through a handle of its own: taken from the pool, a jar access while
    // every pooled handle is out would add a handle, and with it a connection for a later request.
    Result<CURL*> jarHandle();
    std::mutex jarMu_;
    CURL* jar_ = nullptr;
    std::mutex poolMu_;
    std::vector<CURL*> idle_;  // handles with their live connections, ready for the next request
    std::size_t out_ = 0;      // handles checked out by running requests
};

}  // namespace lm::http
