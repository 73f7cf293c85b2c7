#include "api/client.hpp"

#include <fmt/format.h>

#include "base/strings.hpp"
#include "base/terminal_text.hpp"
#include "model/codec.hpp"

namespace lm::api {
namespace {

struct csrfReply {
    std::string CSRF;
};
struct loginReply {
    model::CurrentUser User;
    std::string Error;  // a refused login: the forum's own words
};

}  // namespace
}  // namespace lm::api

template <>
constexpr auto lm::model::fields<lm::api::csrfReply>() {
    return std::tuple{lm::model::field("csrf", &lm::api::csrfReply::CSRF)};
}
template <>
constexpr auto lm::model::fields<lm::api::loginReply>() {
    return std::tuple{lm::model::field("user", &lm::api::loginReply::User),
                      lm::model::field("error", &lm::api::loginReply::Error)};
}

namespace lm::api {
namespace {

// The forum client's transport: its own jar, the fixed headers of every forum request, and
// redirects only within the forum's origin, so the password, the token and the session cookie
// never travel anywhere else.
http::TransportOptions forumTransport() {
    http::TransportOptions options;
    options.timeout = Client::kTimeout;
    options.cookieJar = true;
    options.redirects = http::RedirectPolicy::SameOrigin;
    options.headers = {"Accept: application/json", "User-Agent: larkmoor-tui/0.1", "X-Requested-With: XMLHttpRequest"};
    return options;
}

std::string cut(std::string_view text) { return TruncateCodePoints(text, kMaxErrorText); }

}  // namespace

Client::Client() : http(forumTransport()) {}

Result<std::unique_ptr<Client>> NewClient(std::string_view base_url, std::string session_path) {
    return NewClient(base_url, std::move(session_path), BrokenSession::Fail);
}

Result<std::unique_ptr<Client>> NewClient(std::string_view base_url, std::string session_path, BrokenSession broken) {
    while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
    auto parsed = http::ParseURL(base_url);
    if (!parsed) return tl::unexpected(parsed.error());
    std::unique_ptr<Client> client(new Client());
    client->baseURL = std::move(*parsed);
    client->store = SessionStore{std::move(session_path)};
    auto session = client->store.BootstrapJar(client->http, client->baseURL, client->seen, broken);
    if (!session) return tl::unexpected(session.error());
    client->session = std::move(*session);
    return client;
}

std::string Client::LoggedInUsername() const {
    std::lock_guard guard(sessionMu);
    return session.Username;
}

Result<void> Client::persistLocked(SaveMode mode) {
    session.BaseURL = baseURL.text;
    session.Cookies = storedCookies(http.Cookies(baseURL));
    // Name, value and the Secure flag are kept (a cookie set over HTTPS must never go out over plain HTTP
    // after a reload); the other attributes are written empty.
    for (auto& c : session.Cookies)
        c = storedCookie{std::move(c.Name), std::move(c.Value), {}, {}, {}, c.Secure, false};
    auto saved = store.Save(session, seen, mode);
    if (!saved) return tl::unexpected(saved.error());
    return {};
}

Result<void> Client::persistSession() {
    std::lock_guard guard(sessionMu);
    return persistLocked(SaveMode::Refresh);
}

Result<void> Client::request(const Context& ctx, const std::string& method, const std::string& path,
                             const http::Values* query, std::optional<std::string> body, const std::string& csrf,
                             const http::Decoder& out) {
    http::HttpRequest req;
    req.method = method;
    req.url = baseURL.Origin() + path;
    if (query) {
        const std::string encoded = http::EncodeValues(*query);
        if (!encoded.empty()) req.url += "?" + encoded;
    }
    req.body = std::move(body);
    if (method != "GET") {
        req.headers.emplace_back("Content-Type: application/x-www-form-urlencoded");
        if (!csrf.empty()) req.headers.push_back("X-CSRF-Token: " + csrf);
    }
    auto response = http.Do(ctx, req);
    if (!response) return tl::unexpected(response.error());
    if (auto accepted = http::Accept(*response, path, decodeAPIError, out); !accepted) return accepted;
    return persistSession();
}

Result<void> Client::get(const Context& ctx, const std::string& path, const http::Values* query, const http::Decoder& out) {
    return request(ctx, "GET", path, query, std::nullopt, "", out);
}

Result<void> Client::form(const Context& ctx, const std::string& method, const std::string& path,
                          const http::Values* values, const std::string& csrf, const http::Decoder& out) {
    return request(ctx, method, path, nullptr, values ? http::EncodeValues(*values) : std::string(), csrf, out);
}

Result<void> Client::writeForm(const Context& ctx, const std::string& method, const std::string& path,
                               const http::Values* values, const http::Decoder& out) {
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
    ForumError error;
    auto decoded = body.empty() ? Result<ForumError>(ForumError{}) : model::DecodeJSON<ForumError>(body);
    if (!body.empty() && decoded) {
        error = std::move(*decoded);
    } else {
        error.ErrorText = http::ErrorBodyText(status, body);
    }
    error.StatusCode = status;
    for (auto& e : error.Errors) e = cut(e);
    error.ErrorText = cut(error.ErrorText);
    error.ErrorType = cut(error.ErrorType);
    std::string message = cut(error.ErrorMessage());
    return Error{std::move(message), nullptr, std::move(error)};
}

Result<model::CurrentUser> Client::CurrentUser(const Context& ctx) {
    model::CurrentUserResponse reply;
    if (auto r = get(ctx, "/session/current.json", nullptr, into(reply)); !r) return tl::unexpected(r.error());
    if (reply.CurrentUser.Username.empty()) return fail("not logged in");
    return reply.CurrentUser;
}

Result<std::string> Client::fetchToken(const Context& ctx) {
    csrfReply reply;
    if (auto r = get(ctx, "/session/csrf.json", nullptr, into(reply)); !r) return tl::unexpected(r.error());
    if (reply.CSRF.empty()) return fail("server did not return csrf token");
    return reply.CSRF;
}

Result<std::string> Client::FetchCSRF(const Context& ctx) {
    auto token = fetchToken(ctx);
    if (!token) return token;
    std::lock_guard guard(sessionMu);
    session.CSRF = *token;
    (void)persistLocked(SaveMode::Refresh);  // the token is used even when this save fails
    return token;
}

Result<model::CurrentUser> Client::Login(const Context& ctx, const std::string& login, const std::string& password) {
    auto token = fetchToken(ctx);
    if (!token) return tl::unexpected(token.error());
    const http::Values values{{"login", {login}}, {"password", {password}}};
    loginReply reply;
    if (auto r = form(ctx, "POST", "/session", &values, *token, into(reply)); !r) return tl::unexpected(r.error());
    model::CurrentUser user = std::move(reply.User);
    // Wrong credentials or a missing second factor come as a 2xx reply with "error" and no user.
    // Nothing of this attempt is kept: the stored user name and token stay as they were.
    if (user.Username.empty() && !TrimSpace(reply.Error).empty()) {
        ForumError refused;
        refused.StatusCode = 200;
        refused.ErrorText = cut(SafeText(TrimSpace(reply.Error)));
        return fail(std::move(refused));
    }
    if (user.Username.empty()) {
        auto current = CurrentUser(ctx);
        if (!current) return tl::unexpected(current.error());
        user = std::move(*current);
    }
    std::lock_guard guard(sessionMu);
    session.Username = user.Username;
    session.CSRF = *token;
    if (auto saved = persistLocked(SaveMode::Replace); !saved) return tl::unexpected(saved.error());
    return user;
}

}  // namespace lm::api
