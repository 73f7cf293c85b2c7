/*
 * Runs HTTP requests on libcurl easy handles, one per thread and transport, joined by a curl share
 * object that holds cookies, DNS entries and TLS sessions. Do, SetCookies and Cookies each start
 * with handle(), which finds the calling thread's handle or makes and registers one. The jar is
 * curl's own cookie engine: SetCookies feeds it tab-separated cookie lines, and Cookies parses
 * such lines back and filters them for one target. The destructor cleans up the handles of all
 * threads, so no call may still be running by then.
 */
#include "api/transport.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <atomic>
#include <ctime>
#include <memory>

#include "base/strings.hpp"

namespace lm::api {
namespace {

// Handles are looked up by this number and not by address, because a new transport may be
// allocated where a destroyed one stood and would then match its dead handle.
std::atomic<std::uint64_t> next_transport_id{1};

// Each thread keeps its easy handle per transport. Entries of transports that are gone are
// never looked up again (ids are not reused), and their handles were cleaned up by the transport.
thread_local std::vector<std::pair<std::uint64_t, CURL*>> thread_handles;

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// curl may deliver a body in many pieces, so each is appended. Returning any other count than the
// one received would make curl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// A nonzero result makes curl stop with CURLE_ABORTED_BY_CALLBACK, which Do reports as a
// cancellation. `ctx` is the Context that Do set for the running transfer.
int progress(void* ctx, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const Context*>(ctx)->Cancelled() ? 1 : 0;
}

std::string methodWord(const std::string& method) {
    std::string word = ToLowerASCII(method);
    if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
    return word;
}

// A test of the characters only: a colon means IPv6, nothing but digits and dots means IPv4. It
// does not check that the address is well formed.
bool isIP(const std::string& host) {
    if (host.find(':') != std::string::npos) return true;
    return !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
}

// The dot check keeps the match on a label boundary: "x.forum.test" matches "forum.test", while
// "myforum.test" does not, although it ends with the same text. `domain` must come without its
// leading dot.
bool domainMatch(const std::string& host, const std::string& domain) {
    return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                              host[host.size() - domain.size() - 1] == '.');
}

// "/t" covers "/t/5" but not "/top". The index in the last line is in range, because a request
// path that starts with the cookie path and differs from it is longer.
bool pathMatch(const std::string& request_path, const std::string& cookie_path) {
    if (request_path == cookie_path) return true;
    if (!request_path.starts_with(cookie_path)) return false;
    return cookie_path.ends_with('/') || request_path[cookie_path.size()] == '/';
}

// The directory of the path without its last slash: "/t/5" gives "/t", and "/login" gives "/".
std::string defaultPath(const std::string& url_path) {
    if (url_path.empty() || url_path[0] != '/') return "/";
    const auto last = url_path.rfind('/');
    return last == 0 ? "/" : url_path.substr(0, last);
}

// A tab or line feed inside a value would shift the fields of the line that SetCookies builds. The
// unsigned type keeps UTF-8 bytes above 0x7F from counting as negative and being refused.
bool cleanCookieText(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

// Empty parts are kept, so field positions stay fixed and a cookie with an empty value still has
// its seventh field.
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

}  // namespace

Transport::Transport(std::chrono::milliseconds timeout) : timeout_(timeout), id_(next_transport_id++) {
    globalInit();
    share_ = curl_share_init();
    // The lock functions must be in place before a handle attaches: curl does not let a share be
    // changed while it is in use.
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Transport::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Transport::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    // Cookies, DNS and TLS sessions are shared; connections are not (see the header).
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

Transport::~Transport() {
    {
        std::lock_guard guard(handles_mu_);
        // Cleaning up a handle can call lock and unlock; locks_ is still alive while the
        // destructor's body runs.
        for (CURL* h : handles_) curl_easy_cleanup(h);
        handles_.clear();
    }
    // curl refuses to free a share that still has handles attached, so this comes after the loop.
    curl_share_cleanup(share_);
}

void Transport::lock(CURL*, int data, int, void* self) {
    // `data` is curl's number for the kind of shared data, so DNS access does not wait for cookie
    // access. The access mode is ignored: readers lock exclusively too.
    static_cast<Transport*>(self)->locks_.at(static_cast<std::size_t>(data)).lock();
}

void Transport::unlock(CURL*, int data, void* self) {
    static_cast<Transport*>(self)->locks_.at(static_cast<std::size_t>(data)).unlock();
}

// The options set here last for the handle's whole life; Do sets those that change with each
// request.
CURL* Transport::handle() {
    for (const auto& [id, h] : thread_handles)
        if (id == id_) return h;
    CURL* h = curl_easy_init();
    // The share must be attached before any cookie is loaded, and every handle needs
    // COOKIEFILE "" to switch the cookie engine on, or cookies are silently lost.
    curl_easy_setopt(h, CURLOPT_SHARE, share_);
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    // Debian's libcurl applies the public-suffix list to Domain cookies, and treats localhost
    // and 127.0.0.1 as secure origins (Secure cookies set over plain http there are kept).
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // An empty string offers every encoding this curl supports; collect receives the decoded body.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
    // Without this curl never calls the progress function, and a cancelled context would not stop
    // a transfer.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &progress);
    {
        // Several threads may be making their first handle at once. thread_handles needs no lock,
        // being each thread's own.
        std::lock_guard guard(handles_mu_);
        handles_.push_back(h);
    }
    thread_handles.emplace_back(id_, h);
    return h;
}

// Only transport failures are errors here. A reply with status 404 or 500 comes back as a normal
// response, so the caller has to check the status.
Result<HttpResponse> Transport::Do(const Context& ctx, const HttpRequest& req) {
    CURL* h = handle();
    HttpResponse response;
    char error_buffer[CURL_ERROR_SIZE] = {};

    curl_slist* headers = nullptr;
    for (const auto& header : req.headers) headers = curl_slist_append(headers, header.c_str());
    // A header without a value removes curl's own "Expect: 100-continue", which could hold back a
    // larger body while curl waits for the server's go-ahead.
    headers = curl_slist_append(headers, "Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_guard(headers, &curl_slist_free_all);

    curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    if (req.method == "GET") {
        // The handle may have sent a PUT before; its method word would otherwise stay in force for
        // this GET.
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        // curl reads the body during perform: it must outlive this block.
        static const std::string kNoBody;
        const std::string& body = req.body ? *req.body : kNoBody;
        // With an explicit size curl does not measure the body by its first zero byte, and an
        // absent body is sent as zero bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
        // POSTFIELDS already selects POST, so only other methods need their own word; null clears
        // one left by an earlier request.
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method == "POST" ? nullptr : req.method.c_str());
    }
    const CURLcode rc = curl_easy_perform(h);
    // The handle outlives this call: drop pointers into this frame.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);

    if (rc != CURLE_OK) {
        std::string cause;
        if (rc == CURLE_OPERATION_TIMEDOUT) {
            cause = fmt::format("the client's time limit of {}s was exceeded",
                                std::chrono::duration_cast<std::chrono::seconds>(timeout_).count());
        } else if (rc == CURLE_ABORTED_BY_CALLBACK) {
            cause = "context canceled";
        } else {
            // The buffer has the more specific text, but curl may leave it empty, and then the
            // general text for the code is used.
            cause = error_buffer[0] ? error_buffer : curl_easy_strerror(rc);
            while (!cause.empty() && (cause.back() == '\n' || cause.back() == '\r')) cause.pop_back();
        }
        return fail(fmt::format("{} \"{}\": {}", methodWord(req.method), req.url, cause));
    }
    // After redirects this is the status of the last reply.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

void Transport::SetCookies(const URL& origin, const std::vector<HttpCookie>& cookies) {
    CURL* h = handle();
    const std::int64_t now = std::time(nullptr);
    for (const auto& c : cookies) {
        if (c.Name.empty() || !cleanCookieText(c.Name) || !cleanCookieText(c.Value) || !cleanCookieText(c.Path) ||
            !cleanCookieText(c.Domain))
            continue;
        // A zero expiry marks a session cookie and must not be taken for one that expired long
        // ago.
        if (!c.Expires.IsZero() && c.Expires.seconds <= now) continue;
        std::string domain = ToLowerASCII(c.Domain);
        if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
        bool host_only = domain.empty();
        if (!host_only) {
            // An IP address has no subdomains: the cookie's domain must equal it, and the cookie
            // is stored as host-only.
            if (isIP(origin.host)) {
                if (domain != origin.host) continue;
                host_only = true;
            } else if (!domainMatch(origin.host, domain)) {
                continue;
            }
        }
        const std::string path = (!c.Path.empty() && c.Path[0] == '/') ? c.Path : defaultPath(origin.path);
        const std::int64_t expires = c.Expires.IsZero() ? 0 : c.Expires.seconds;
        // The fields are domain, subdomain flag, path, secure flag, expiry, name and value. A
        // secure host-only session cookie a=b for "forum.test" becomes, with spaces for tabs,
        // "forum.test FALSE / TRUE 0 a b".
        const std::string line =
            fmt::format("{}{}\t{}\t{}\t{}\t{}\t{}\t{}", c.HttpOnly ? "#HttpOnly_" : "",
                        host_only ? origin.host : "." + domain, host_only ? "FALSE" : "TRUE", path,
                        c.Secure ? "TRUE" : "FALSE", expires, c.Name, c.Value);
        curl_easy_setopt(h, CURLOPT_COOKIELIST, line.c_str());
    }
}

std::vector<HttpCookie> Transport::Cookies(const URL& target) {
    CURL* h = handle();
    curl_slist* list = nullptr;
    // This returns the cookies of all hosts in the jar, so the loop has to repeat the matching by
    // host, path, scheme and time.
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
            // 10 is the length of "#HttpOnly_".
            domain.erase(0, 10);
            c.HttpOnly = true;
        }
        const bool tail = fields[1] == "TRUE";
        if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
        domain = ToLowerASCII(domain);
        if (tail ? !domainMatch(target.host, domain) : target.host != domain) continue;
        c.Path = fields[2];
        if (!pathMatch(request_path, c.Path)) continue;
        c.Secure = fields[3] == "TRUE";
        if (c.Secure && target.scheme != "https") continue;
        const std::int64_t expires = std::strtoll(fields[4].c_str(), nullptr, 10);
        if (expires != 0 && expires <= now) continue;
        if (expires != 0) c.Expires = Time::FromUnix(expires);
        // A host-only cookie gets an empty domain, so passing the result back to SetCookies for
        // the same host keeps it host-only.
        c.Domain = tail ? domain : std::string();
        c.Name = fields[5];
        c.Value = fields[6];
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace lm::api
