#pragma once
// HTTP on libcurl with one cookie jar, DNS cache and TLS session cache shared by every thread
// that uses the transport. The connection cache is not shared (it is not thread-safe in this
// libcurl): each thread gets one long-lived easy handle of its own, which keeps its connections alive.
#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/url.hpp"
#include "base/context.hpp"
#include "base/result.hpp"
#include "base/time.hpp"

typedef void CURL;
typedef void CURLSH;

namespace lm::api {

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
    std::vector<std::string> headers;  // "Name: value"
    std::optional<std::string> body;
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

class Transport {
public:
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
    void SetCookies(const URL& origin, const std::vector<HttpCookie>& cookies);

    // The cookies the jar would send to `target`: host or domain match, path match, Secure
    // ones only for https, not expired.
    std::vector<HttpCookie> Cookies(const URL& target);

private:
    CURL* handle();
    static void lock(CURL*, int data, int access, void* self);
    static void unlock(CURL*, int data, void* self);

    std::chrono::milliseconds timeout_;
    CURLSH* share_ = nullptr;
    std::array<std::mutex, 8> locks_;  // one per curl lock kind
    std::mutex handles_mu_;
    std::vector<CURL*> handles_;  // every thread's easy handle, cleaned up with the transport
    std::uint64_t id_;
};

}  // namespace lm::api
