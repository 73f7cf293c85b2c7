#include "api/client.hpp"

#include <fmt/format.h>

#include "base/strings.hpp"
#include "model/codec.hpp"

namespace lm::api {
namespace {

struct csrfReply {
    std::string CSRF;
};
struct loginReply {
    model::CurrentUser User;
};

}  // namespace
}  // namespace lm::api

template <>
constexpr auto lm::model::fields<lm::api::csrfReply>() {
    return std::tuple{lm::model::field("csrf", &lm::api::csrfReply::CSRF)};
}
template <>
constexpr auto lm::model::fields<lm::api::loginReply>() {
    return std::tuple{lm::model::field("user", &lm::api::loginReply::User)};
}

namespace lm::api {
namespace {

// The forum client's transport: its own jar, the fixed headers of every forum request, and
// redirects only within the forum's origin, so the password, the token and the session cookie
// never travel anywhere else.
TransportOptions forumTransport() {
    TransportOptions options;
    options.timeout = Client::kTimeout;
    options.cookieJar = true;
    options.redirects = RedirectPolicy::SameOrigin;
    options.headers = {"Accept: application/json", "User-Agent: larkmoor-tui/0.1", "X-Requested-With: XMLHttpRequest"};
    return options;
}

}  // namespace

Client::Client() : http(forumTransport()) {}

Result<std::unique_ptr<Client>> NewClient(std::string_view base_url, std::string session_path) {
    while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
    auto parsed = ParseURL(base_url);
    if (!parsed) return tl::unexpected(parsed.error());
    std::unique_ptr<Client> client(new Client());
    client->baseURL = std::move(*parsed);
    client->store = SessionStore{std::move(session_path)};
    auto session = client->store.BootstrapJar(client->http, client->baseURL);
    if (!session) return tl::unexpected(session.error());
    client->session = std::move(*session);
    return client;
}

std::string Client::LoggedInUsername() const {
    std::lock_guard guard(sessionMu);
    return session.Username;
}

Result<void> Client::persistLocked() {
    session.BaseURL = baseURL.text;
    session.Cookies = storedCookies(http.Cookies(baseURL));
    // Only name and value are kept: the other attributes are written empty.
    for (auto& c : session.Cookies) c = storedCookie{std::move(c.Name), std::move(c.Value), {}, {}, {}, false, false};
    return store.Save(session);
}

Result<void> Client::persistSession() {
    std::lock_guard guard(sessionMu);
    return persistLocked();
}

Result<void> Client::request(const Context& ctx, const std::string& method, const std::string& path,
                             const Values* query, std::optional<std::string> body, const std::string& csrf,
                             const Decoder& out) {
    HttpRequest req;
    req.method = method;
    req.url = baseURL.Origin() + path;
    if (query) {
        const std::string encoded = EncodeValues(*query);
        if (!encoded.empty()) req.url += "?" + encoded;
    }
    req.body = std::move(body);
    if (method != "GET") {
        req.headers.emplace_back("Content-Type: application/x-www-form-urlencoded");
        if (!csrf.empty()) req.headers.push_back("X-CSRF-Token: " + csrf);
    }
    auto response = http.Do(ctx, req);
    if (!response) return tl::unexpected(response.error());
    if (response->status < 200 || response->status > 299) return tl::unexpected(decodeAPIError(response->status, response->body));
    if (out && !response->body.empty()) {
        if (auto decoded = out(response->body); !decoded) return wrap(fmt::format("decode {}: ", path), decoded.error());
    }
    return persistSession();
}

Result<void> Client::get(const Context& ctx, const std::string& path, const Values* query, const Decoder& out) {
    return request(ctx, "GET", path, query, std::nullopt, "", out);
}

Result<void> Client::form(const Context& ctx, const std::string& method, const std::string& path,
                          const Values* values, const std::string& csrf, const Decoder& out) {
    return request(ctx, method, path, nullptr, values ? EncodeValues(*values) : std::string(), csrf, out);
}

Result<void> Client::writeForm(const Context& ctx, const std::string& method, const std::string& path,
                               const Values* values, const Decoder& out) {
    std::string token;
    {
        std::lock_guard guard(sessionMu);
        token = session.CSRF;
    }
    if (token.empty()) {
        auto fetched = FetchCSRF(ctx);
        if (!fetched) return tl::unexpected(fetched.error());
        token = std::move(*fetched);
    }
    return form(ctx, method, path, values, token, out);
}

Error decodeAPIError(long status, std::string_view body) {
    if (!body.empty()) {
        if (auto decoded = model::DecodeJSON<ForumError>(body)) {
            decoded->StatusCode = status;
            return fail(std::move(*decoded)).value();
        }
    }
    ForumError raw;
    raw.StatusCode = status;
    raw.ErrorText = std::string(TrimSpace(body));
    return fail(std::move(raw)).value();
}

Result<model::CurrentUser> Client::CurrentUser(const Context& ctx) {
    model::CurrentUserResponse reply;
    if (auto r = get(ctx, "/session/current.json", nullptr, into(reply)); !r) return tl::unexpected(r.error());
    if (reply.CurrentUser.Username.empty()) return fail("not logged in");
    return reply.CurrentUser;
}

Result<std::string> Client::FetchCSRF(const Context& ctx) {
    csrfReply reply;
    if (auto r = get(ctx, "/session/csrf.json", nullptr, into(reply)); !r) return tl::unexpected(r.error());
    if (reply.CSRF.empty()) return fail("server did not return csrf token");
    std::lock_guard guard(sessionMu);
    session.CSRF = reply.CSRF;
    (void)persistLocked();  // the token is used even when this save fails
    return reply.CSRF;
}

Result<model::CurrentUser> Client::Login(const Context& ctx, const std::string& login, const std::string& password) {
    auto token = FetchCSRF(ctx);
    if (!token) return tl::unexpected(token.error());
    const Values values{{"login", {login}}, {"password", {password}}};
    loginReply reply;
    if (auto r = form(ctx, "POST", "/session", &values, *token, into(reply)); !r) return tl::unexpected(r.error());
    model::CurrentUser user = std::move(reply.User);
    if (user.Username.empty()) {
        auto current = CurrentUser(ctx);
        if (!current) return tl::unexpected(current.error());
        user = std::move(*current);
    }
    std::lock_guard guard(sessionMu);
    session.Username = user.Username;
    session.CSRF = *token;
    if (auto saved = persistLocked(); !saved) return tl::unexpected(saved.error());
    return user;
}

}  // namespace lm::api
