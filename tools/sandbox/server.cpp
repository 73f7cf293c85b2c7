#include "server.hpp"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include "drop_connection.hpp"
#include "http_text.hpp"

namespace lm_sandbox {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kControlPrefix = "/__sandbox";
// Slow faults hold a worker for their whole delay, so the pool is far larger than cpp-httplib's default.
constexpr std::size_t kWorkerThreads = 64;

const char* const kErrorPage =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n  <meta charset=\"utf-8\">\n"
    "  <title>Oops - Error 500</title>\n</head>\n<body>\n  <div class=\"wrap\">\n"
    "    <h1>Oops</h1>\n    <p>The software powering this discussion forum encountered an unexpected problem. "
    "We apologize for the inconvenience.</p>\n    <p>Detailed information about the error was logged, and an "
    "automatic notification generated. We'll take a look at it.</p>\n    <p>No further action is necessary. "
    "However, if the error condition persists, you can provide additional detail, including steps to reproduce "
    "the error, by posting a discussion topic in the site's feedback category.</p>\n  </div>\n</body>\n</html>\n";

// A JSON body cut off in the middle of a text.
const char* const kBrokenJson =
    "{\"topic_list\":{\"can_create_topic\":false,\"topics\":[{\"id\":101,\"title\":\"【公告";

// Writes one line without indentation. Recorded bodies can hold arbitrary bytes, and the replace
// handler turns invalid UTF-8 into U+FFFD where the default handler would throw.
std::string dumpJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Each key maps to an array even when it has one value, so values 1 and 2 of "a" become
// {"a":["1","2"]} and a lone 1 becomes {"a":["1"]}.
Json paramsJson(const Params& params) {
    Json out = Json::object();
    for (const auto& [key, values] : params) out[key] = values;
    return out;
}

// Searching backwards from position 0 can only match at the start, so the rest of the text is not
// scanned.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Names cpp-httplib adds to the request headers itself; they were not sent by the client.
bool isSyntheticHeader(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Values of a form-encoded body, or of a JSON object body (Discourse accepts both for writes).
Params bodyValues(const httplib::Request& req) {
    // Media types are case-insensitive, hence the lower-casing; testing only the start lets
    // suffixes such as "; charset=utf-8" pass.
    const std::string type = asciiLower(req.get_header_value("Content-Type"));
    if (startsWith(type, "application/json")) {
        Params params;
        try {
            const Json body = Json::parse(req.body);
            if (!body.is_object()) return params;
            for (const auto& [key, value] : body.items()) {
                // Strings are stored without quotes and other values as their JSON text, so 5
                // becomes "5" and [1,2] becomes "[1,2]", close to what a form would send.
                params[key].push_back(value.is_string() ? value.get<std::string>() : value.dump());
            }
        } catch (const std::exception&) {
        }
        // Malformed JSON also ends here: parse throws before the loop starts, so the result is
        // empty and the request is still served.
        return params;
    }
    // A body without a Content-Type is read as a form; another type, such as text/plain, yields no
    // values.
    if (type.empty() || startsWith(type, "application/x-www-form-urlencoded")) return parseFormEncoded(req.body);
    return {};
}

// A gzip member that inflates to `size` zero bytes (rounded up to whole MiB): about 1 KiB per
// MiB. One MiB is compressed once, ending in a full flush, so its deflate blocks stand alone and
// can be repeated; the trailer's CRC is combined arithmetically, so the zeros never exist whole.
std::string gzipOfZeros(long long size) {
    constexpr uLong kBlock = 1 << 20;
    static const std::string zeros(kBlock, '\0');
    z_stream z{};
    // Window bits 31 means the full 15-bit window plus 16, which asks zlib for a gzip header
    // instead of a zlib one.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    auto compress = [&z](int flush) {
        std::string out;
        char buffer[1 << 16];
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = kBlock;
        // A completely filled buffer may mean that zlib still holds output, so deflate runs again
        // until some room is left; only then is the flush complete.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
        return out;
    };
    std::string out = compress(Z_FULL_FLUSH);  // gzip header and the first block
    // The second call yields the same zeros without the gzip header, so this piece, unlike the
    // first, can be appended repeatedly.
    const std::string block = compress(Z_FULL_FLUSH);
    // The stream is ended without Z_FINISH, so zlib writes neither a final block nor a trailer;
    // both are appended by hand below.
    deflateEnd(&z);
    // Rounds up, with at least one block because the first is already in the output: size 0 or 1
    // gives 1 block, 1048577 gives 2.
    const long long blocks = std::max<long long>(1, (size + kBlock - 1) / kBlock);
    const uLong block_crc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), kBlock);
    uLong crc = block_crc;
    for (long long i = 1; i < blocks; ++i) {
        out += block;
        // Derives the checksum of the data so far followed by one more block from the two
        // checksums and the block's length, without reading the zeros again.
        crc = crc32_combine(crc, block_crc, kBlock);
    }
    out += std::string("\x03\x00", 2);  // an empty final block
    // The gzip trailer holds the length modulo 2^32, so 4096 blocks (4 GiB) are written as 0. CRC
    // and length both go out lowest byte first.
    const auto total = static_cast<std::uint32_t>(static_cast<unsigned long long>(blocks) * kBlock);
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((crc >> shift) & 0xFF);
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((total >> shift) & 0xFF);
    return out;
}

}  // namespace

struct Server::Impl {
    Service service;
    ServerOptions options;
    // Members are initialised in declaration order: options must come before server, which reads
    // the TLS settings, and server before http, which refers to the object it owns.
    std::unique_ptr<httplib::Server> server;
    httplib::Server& http;
    FaultTable faults;
    std::atomic<long long> flood_cookies{0};  // names of the "cookies" fault, unique for the server's life
    // When set, it applies to each request outside the control API, and the fault table is not
    // consulted.
    std::optional<Fault> permanent;

    std::mutex records_mutex;
    Json records = Json::array();

    std::mutex rate_mutex;
    // Zero or less switches the limit off.
    long long rate_limit = 0;
    long long rate_window_ms = 0;
    std::deque<std::chrono::steady_clock::time_point> recent;  // requests let through in the window

    std::mutex stop_mutex;
    std::condition_variable stop_signal;
    // Set once by stop() and never cleared, so a stopped server cannot be run again.
    bool stopping = false;

    // The TLS choice reads the options member because the parameter has already been moved from.
    // An SSLServer that cannot load its certificate or key is still constructed; the failure shows
    // in valid().
    Impl(Service s, ServerOptions o)
        : service(std::move(s)),
          options(std::move(o)),
          server(options.tls() ? std::make_unique<httplib::SSLServer>(options.tls_cert.c_str(), options.tls_key.c_str())
                               : std::make_unique<httplib::Server>()),
          http(*server) {
        rate_limit = options.rate_limit;
        rate_window_ms = options.rate_window_ms;
    }

    // Seconds to wait when this request is over the limit (a sliding window), else 0.
    long long rateLimited() {
        std::lock_guard lock(rate_mutex);
        if (rate_limit <= 0) return 0;
        const auto now = std::chrono::steady_clock::now();
        const auto window = std::chrono::milliseconds(rate_window_ms);
        while (!recent.empty() && recent.front() + window <= now) recent.pop_front();
        // Only requests let through are stored, so a client that keeps retrying while refused does
        // not lengthen its own wait.
        if (static_cast<long long>(recent.size()) < rate_limit) {
            recent.push_back(now);
            return 0;
        }
        // The limit is positive here and the queue has reached it, so front() exists; a slot frees
        // when that oldest request leaves the window.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(recent.front() + window - now).count();
        // Rounds up to whole seconds. With a limit of 2 per 10000 ms and requests let through at 0
        // and 3000, one at 4500 has 5500 ms left and gets 6. The minimum of 1 matters because less
        // than a millisecond truncates to 0, which would mean "allowed".
        return std::max<long long>(1, (left + 999) / 1000);
    }

    static void sendRateLimited(httplib::Response& res, long long seconds) {
        const std::string wait = std::to_string(seconds);
        res.set_header("Retry-After", wait);
        sendJson(res, 429,
                 Json{{"errors", Json::array({"您的操作过于频繁，请等待 " + wait + " 秒后再试。"})},
                      {"error_type", "rate_limit"},
                      {"extras", {{"wait_seconds", seconds}, {"time_left", wait + " 秒"}}}});
    }

    static void sendJson(httplib::Response& res, int status, const Json& body) {
        res.status = status;
        res.set_content(dumpJson(body), kJsonType);
    }

    // Lists only these four fields; status, size, location, file and the "after" flag do not
    // appear in the control replies.
    static Json faultJson(const Fault& fault) {
        return Json{{"kind", faultKindName(fault.kind)},
                    {"path", fault.path_prefix},
                    {"count", fault.remaining},
                    {"delay_ms", fault.delay_ms}};
    }

    Json armedJson() const {
        Json list = Json::array();
        if (permanent) list.push_back(faultJson(*permanent));
        for (const Fault& fault : faults.armed()) list.push_back(faultJson(fault));
        return list;
    }

    void control(const httplib::Request& req, httplib::Response& res, const std::string& path, const Params& query) {
        if (path == "/__sandbox/requests" && req.method == "GET") {
            std::lock_guard lock(records_mutex);
            sendJson(res, 200, records);
            return;
        }
        if (path == "/__sandbox/reset" && req.method == "POST") {
            {
                std::lock_guard lock(records_mutex);
                records = Json::array();
            }
            const bool state = firstValue(query, "state") == "1";
            if (state && service.reset_state) service.reset_state();
            sendJson(res, 200, Json{{"ok", true}, {"state", state}});
            return;
        }
        if (path == "/__sandbox/ratelimit" && req.method == "POST") {
            long long requests = 0;
            long long window = 10000;
            if (!parseInt(firstValue(query, "requests", "0"), requests) || requests < 0 ||
                !parseInt(firstValue(query, "window_ms", "10000"), window) || window <= 0) {
                sendJson(res, 400, Json{{"errors", Json::array({"bad rate limit: requests or window_ms"})}});
                return;
            }
            std::lock_guard lock(rate_mutex);
            rate_limit = requests;
            rate_window_ms = window;
            recent.clear();
            sendJson(res, 200, Json{{"ok", true}, {"requests", requests}, {"window_ms", window}});
            return;
        }
        if (path == "/__sandbox/fault") {
            if (req.method == "GET") {
                sendJson(res, 200, Json{{"armed", armedJson()}});
                return;
            }
            if (req.method == "DELETE") {
                faults.clear();
                sendJson(res, 200, Json{{"ok", true}, {"armed", armedJson()}});
                return;
            }
            if (req.method == "POST") {
                const std::string kind_text = firstValue(query, "kind");
                const auto kind = parseFaultKind(kind_text);
                long long count = 1;
                long long delay = options.default_delay_ms;
                long long status = 0;
                long long size = 0;
                const std::string status_text = firstValue(query, "status", "0");
                const std::string size_text = firstValue(query, "size", "0");
                if (!parseInt(status_text, status) || status < 0 || status > 599 || !parseInt(size_text, size) ||
                    size < 0 || size > (4LL << 30)) {
                    sendJson(res, 400, Json{{"errors", Json::array({"bad fault: status or size"})}});
                    return;
                }
                const std::string count_text = firstValue(query, "count", "1");
                const std::string delay_text = firstValue(query, "delay_ms", std::to_string(delay));
                if (!kind || !parseInt(count_text, count) || count == 0 || count < -1 || !parseInt(delay_text, delay) ||
                    delay < 0) {
                    sendJson(res, 400,
                             Json{{"errors", Json::array({"bad fault: kind=" + kind_text + " count=" + count_text +
                                                          " delay_ms=" + delay_text})},
                                  {"error_type", "invalid_parameters"}});
                    return;
                }
                faults.arm(Fault{*kind, firstValue(query, "path"), count, delay, static_cast<int>(status),
                                 firstValue(query, "location"), size, firstValue(query, "method"),
                                 firstValue(query, "file"), firstValue(query, "after") == "1"});
                sendJson(res, 200, Json{{"ok", true}, {"armed", armedJson()}});
                return;
            }
        }
        if (service.control) {
            ForumRequest request;
            request.method = req.method;
            request.raw_path = path;
            request.segments = pathSegments(path);
            request.query = query;
            if (std::optional<Reply> reply = service.control(request)) {
                res.status = reply->status;
                res.set_content(reply->body, reply->content_type.empty() ? kJsonType : reply->content_type.c_str());
                return;
            }
        }
        sendJson(res, 404, Json{{"errors", Json::array({"unknown control endpoint"})}, {"error_type", "not_found"}});
    }

    // Called before the fault is applied, so a request that is then dropped, delayed or refused is
    // already in the log. The fault's name is logged even if a 429 keeps the fault from acting.
    void recordRequest(const httplib::Request& req, const std::string& path, const std::string& raw_query,
                       const Params& query, const std::optional<Fault>& fault, bool rate_limited) {
        Json headers = Json::object();
        for (const auto& [name, value] : req.headers) {
            if (isSyntheticHeader(name)) continue;
            const std::string key = asciiLower(name);
            if (headers.contains(key)) {
                // Repeated headers become one value under the lower-case name: cookies are joined
                // with "; " as in a single Cookie header, others with ", ", so "a" and "b" become
                // "a, b".
                headers[key] = headers[key].get<std::string>() + (key == "cookie" ? "; " : ", ") + value;
            } else {
                headers[key] = value;
            }
        }
        Json entry = {{"method", req.method},
                      {"path", path},
                      {"query", raw_query},
                      {"query_params", paramsJson(query)},
                      {"headers", std::move(headers)},
                      {"body", req.body},
                      {"form", paramsJson(bodyValues(req))},
                      {"time", nowTimestamp()},
                      {"fault", fault ? Json(faultKindName(fault->kind)) : Json(nullptr)},
                      {"peer_port", req.remote_port},
                      {"rate_limited", rate_limited}};
        // The entry is built before locking, so parsing the body does not hold up other workers.
        std::lock_guard lock(records_mutex);
        records.push_back(std::move(entry));
    }

    // Sleeps for a slow fault; returns early when the server stops.
    void sleepFor(long long millis) {
        // Waiting releases the mutex, so many slow requests can sleep at once. The predicate
        // ignores spurious wake-ups and returns immediately if the server is already stopping.
        std::unique_lock lock(stop_mutex);
        stop_signal.wait_for(lock, std::chrono::milliseconds(millis), [this] { return stopping; });
    }

    // Returns true when the fault answered the request itself.
    bool applyFault(const Fault& fault, const httplib::Request& req, httplib::Response& res) {
        switch (fault.kind) {
            case FaultKind::Slow:
                sleepFor(fault.delay_ms);
                return false;
            case FaultKind::Html500:
                res.status = 500;
                res.set_content(kErrorPage, "text/html; charset=utf-8");
                return true;
            case FaultKind::Empty502:
                res.status = 502;
                res.body.clear();
                return true;
            case FaultKind::BadJson:
                res.status = 200;
                res.set_content(kBrokenJson, kJsonType);
                return true;
            case FaultKind::Drop:
                // The connection is identified by its port pair. cpp-httplib still writes a
                // response afterwards, so a 500 is prepared; the client receives it only if the
                // connection was not found.
                if (!shutdownConnection(req.local_port, req.remote_port)) {
                    std::fprintf(stderr, "lm-sandbox: drop: connection %d->%d not found\n", req.remote_port,
                                 req.local_port);
                }
                res.status = 500;
                res.body.clear();
                return true;
            case FaultKind::EmptyJson:
                res.status = 200;
                res.set_content("{}", kJsonType);
                return true;
            case FaultKind::Redirect:
                res.status = fault.status != 0 ? fault.status : 302;
                res.set_header("Location", fault.location);
                return true;
            case FaultKind::Big:
                // Not a type cpp-httplib compresses: the body travels as it is.
                res.status = fault.status != 0 ? fault.status : 200;
                res.set_content(std::string(static_cast<std::size_t>(fault.size), 'x'), "application/octet-stream");
                return true;
            case FaultKind::GzipBomb:
                res.status = 200;
                // The body is already compressed, so the header is set by hand. The fault's size
                // is the inflated size: 10 MiB travels as roughly 10 KiB.
                res.set_header("Content-Encoding", "gzip");
                res.set_content(gzipOfZeros(fault.size), "application/octet-stream");
                return true;
            case FaultKind::File: {
                // Read anew for each request, so edits to the file take effect without rearming. A
                // file that cannot be opened gives an empty body.
                std::ifstream in(fault.file, std::ios::binary);
                std::stringstream body;
                body << in.rdbuf();
                res.status = fault.status != 0 ? fault.status : 200;
                res.set_content(body.str(), kJsonType);
                return true;
            }
            case FaultKind::Cookies:
                return false;  // the service answers; its reply gets the cookies (handle)
        }
        return false;
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        // The raw target keeps its percent-escapes, whereas req.path is already decoded.
        // "/t/5?page=2" splits into path "/t/5" and query "page=2".
        const std::string target = req.target.empty() ? req.path : req.target;
        const std::size_t mark = target.find('?');
        const std::string path = target.substr(0, mark);
        const std::string raw_query = mark == std::string::npos ? std::string() : target.substr(mark + 1);
        const Params query = parseFormEncoded(raw_query);
        res.headers.clear();
        res.body.clear();

        // The slash in the second test keeps a path such as "/__sandboxed" out of the control API.
        if (path == kControlPrefix || startsWith(path, "/__sandbox/")) {
            control(req, res, path, query);
            return;
        }
        std::optional<Fault> fault = permanent;
        if (!fault) fault = faults.take(path, req.method);
        // Counted even when a fault is about to answer, so faulted requests use up the rate limit
        // as well.
        const long long wait = rateLimited();
        recordRequest(req, path, raw_query, query, fault, wait > 0);
        // A fault that answers here takes precedence over the 429, while a slow one only delays
        // what follows. Faults marked "after" wait until the service has run, so a refused request
        // never reaches them.
        if (fault && !fault->after && applyFault(*fault, req, res)) return;
        if (wait > 0) {
            sendRateLimited(res, wait);
            return;
        }

        ForumRequest request;
        request.method = req.method;
        request.raw_path = path;
        request.segments = pathSegments(path);
        request.query = query;
        request.form = bodyValues(req);
        for (const auto& [name, value] : req.headers) {
            if (asciiLower(name) == "cookie") parseCookieHeader(value, request.cookies);
        }
        // Presence is kept apart from the value because a missing header and an empty one both
        // read as an empty string.
        request.has_csrf_header = req.has_header("X-CSRF-Token");
        request.csrf_header = req.get_header_value("X-CSRF-Token");
        for (const auto& [name, value] : req.headers) {
            if (isSyntheticHeader(name)) continue;
            std::string& slot = request.headers[asciiLower(name)];
            slot += slot.empty() ? value : ", " + value;
        }

        Reply reply = service.handle(request);
        // The service has already done its work, so a write may be stored although the client sees
        // only the fault's answer. A slow fault returns false, and the real reply follows after
        // the delay.
        if (fault && fault->after && applyFault(*fault, req, res)) return;
        res.status = reply.status;
        if (!reply.content_type.empty()) res.set_content(reply.body, reply.content_type.c_str());
        // For this kind size is a number of cookies: 3 on a fresh server adds flood0 to flood2,
        // and the next such reply continues at flood3. The atomic counter keeps names distinct
        // across workers.
        if (fault && fault->kind == FaultKind::Cookies) {
            for (long long i = 0; i < fault->size; ++i) {
                reply.set_cookies.push_back("flood" + std::to_string(flood_cookies++) + "=" + std::string(100, 'v') +
                                            "; path=/");
            }
        }
        // Each cookie gets its own header line, since joined Set-Cookie values cannot be split
        // reliably. Secure is added only under TLS because clients do not return such cookies over
        // plain HTTP.
        for (const std::string& cookie : reply.set_cookies)
            res.headers.emplace("Set-Cookie", options.tls() ? cookie + "; Secure" : cookie);
        if (!reply.location.empty()) res.headers.emplace("Location", reply.location);
    }
};

Server::Server(Forum& forum, ServerOptions options)
    : Server(Service{[&forum](const ForumRequest& request) { return forum.handle(request); },
                     [&forum] { forum.resetPosted(); },
                     [&forum](const ForumRequest& request) { return forum.control(request); }},
             std::move(options)) {}

Server::Server(Service service, ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(service), std::move(options))) {
    httplib::Server& http = impl_->http;
    // cpp-httplib takes ownership of the returned pool and deletes it when listening ends.
    http.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    http.set_keep_alive_max_count(1000);
    // Replies go out in more than one write (headers, then body): without TCP_NODELAY a client on a
    // kept-alive connection waits ~40 ms for each reply (Nagle against delayed ACK).
    http.set_tcp_nodelay(true);
    http.set_payload_max_length(16 * 1024 * 1024);
    // No route is registered: cpp-httplib matches routes with std::regex, and request paths are network
    // input. Every request therefore ends up unrouted (status 404, body already read) and reaches this
    // handler, which answers it completely.
    Impl* impl = impl_.get();
    http.set_error_handler(
        httplib::Server::HandlerWithResponse([impl](const httplib::Request& req, httplib::Response& res) {
            // cpp-httplib answers 400 to a POST or PUT without Content-Length (curl -X POST); such a request
            // has an empty body and is served like any other.
            const bool bodyless = res.status == 400 && !req.method.empty() && !req.target.empty() &&
                                  !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding");
            // Other errors keep cpp-httplib's own answer, such as the 413 for a body over the 16
            // MiB limit above.
            if (res.status != 404 && !bodyless) return httplib::Server::HandlerResponse::Unhandled;
            try {
                impl->handle(req, res);
            } catch (const std::exception& e) {
                res.status = 500;
                res.set_content(std::string("{\"errors\":[\"sandbox failure\"],\"error_type\":\"server_error\"}"),
                                kJsonType);
                std::fprintf(stderr, "lm-sandbox: %s\n", e.what());
            }
            return httplib::Server::HandlerResponse::Handled;
        }));
}

// Defined here because unique_ptr needs the complete Impl type to delete it.
Server::~Server() = default;

bool Server::valid() const { return impl_->http.is_valid(); }

// Workers read this fault without a lock, so it must be set before run().
void Server::armPermanent(Fault fault) { impl_->permanent = std::move(fault); }

// Returns the port in use, or -1 on failure. Port 0 lets the system choose a free one, so callers
// need the result to know where to connect.
int Server::bind() {
    if (impl_->options.port == 0) return impl_->http.bind_to_any_port(impl_->options.host);
    return impl_->http.bind_to_port(impl_->options.host, impl_->options.port) ? impl_->options.port : -1;
}

bool Server::run() {
    {
        std::lock_guard lock(impl_->stop_mutex);
        // A stop() that came before run() is honoured here, so the server does not start listening
        // after it.
        if (impl_->stopping) return true;
    }
    return impl_->http.listen_after_bind();
}

void Server::stop() {
    {
        std::lock_guard lock(impl_->stop_mutex);
        // Set under the mutex so that a sleeper cannot check the flag, miss the notification and
        // then wait its whole delay. run() returns only once the workers have finished, so slow
        // faults must be woken.
        impl_->stopping = true;
    }
    impl_->stop_signal.notify_all();
    impl_->http.stop();
}

}  // namespace lm_sandbox
