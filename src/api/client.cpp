#include "api/client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/request_limit.hpp"
#include "base/strings.hpp"
#include "base/terminal_text.hpp"
#include "model/codec.hpp"

namespace lm::api {
namespace {

struct csrfReply {
    std::string CSRF;
};
struct rateLimitExtras {
    std::int64_t WaitSeconds = 0;
};
struct rateLimitReply {
    rateLimitExtras Extras;
};
struct loginReply {
    model::CurrentUser User;
    std::string Error;   // a refused login: the forum's own words
    std::string Reason;  // why, in the forum's terms ("invalid_second_factor")
};

}  // namespace
}  // namespace lm::api

template <>
constexpr auto lm::model::fields<lm::api::csrfReply>() {
    return std::tuple{lm::model::field("csrf", &lm::api::csrfReply::CSRF)};
}
template <>
constexpr auto lm::model::fields<lm::api::rateLimitExtras>() {
    return std::tuple{lm::model::field("wait_seconds", &lm::api::rateLimitExtras::WaitSeconds)};
}
template <>
constexpr auto lm::model::fields<lm::api::rateLimitReply>() {
    return std::tuple{lm::model::field("extras", &lm::api::rateLimitReply::Extras)};
}
template <>
constexpr auto lm::model::fields<lm::api::loginReply>() {
    return std::tuple{lm::model::field("user", &lm::api::loginReply::User),
                      lm::model::field("error", &lm::api::loginReply::Error),
                      lm::model::field("reason", &lm::api::loginReply::Reason)};
}

namespace lm::api {
namespace {

// The forum client's transport: its own jar, the fixed headers of every forum request, and
// redirects only within the forum's origin, so the password, the token and the session cookie
// never travel anywhere else. The jar's cookies belong to the forum's origin: its host on another
// port or scheme is another server.
http::TransportOptions forumTransport(const http::URL& base) {
    http::TransportOptions options;
    options.timeout = Client::kTimeout;
    options.cookieJar = true;
    options.redirects = http::RedirectPolicy::SameOrigin;
    options.headers = {"Accept: application/json", "User-Agent: larkmoor-tui/0.1", "X-Requested-With: XMLHttpRequest"};
    options.cookieHome = base;
    return options;
}

// Server text in an error: one line, at most kMaxErrorText code points.
std::string cut(std::string_view text) { return http::OneLine(TruncateCodePoints(text, kMaxErrorText)); }

// How long a 429 reply asks to wait, in whole seconds: its Retry-After header (seconds, or an HTTP
// date), else the JSON "extras.wait_seconds"; 0 when it says neither. Hostile values are bounded: a
// number of any length saturates at 999999999, past every budget.
std::int64_t retryAfterSeconds(const http::HttpResponse& response) {
    constexpr std::int64_t kMost = 999'999'999;
    const std::string_view header = TrimSpace(response.retryAfter);
    if (!header.empty() && header.find_first_not_of("0123456789") == std::string_view::npos) {
        std::int64_t seconds = 0;
        for (char c : header) {
            seconds = seconds * 10 + (c - '0');
            if (seconds > kMost) return kMost;
        }
        return seconds;
    }
    if (auto date = http::ParseHTTPDate(header)) {
        const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
        return std::clamp<std::int64_t>(*date - now, 0, kMost);
    }
    if (auto reply = model::DecodeJSON<rateLimitReply>(response.body); reply && reply->Extras.WaitSeconds > 0)
        return std::min<std::int64_t>(reply->Extras.WaitSeconds, 999'999'999);
    return 0;
}

}  // namespace

Client::Client(http::URL base) : baseURL(std::move(base)), http(forumTransport(baseURL)) {}

Result<std::unique_ptr<Client>> NewClient(std::string_view base_url, std::string session_path) {
    return NewClient(base_url, std::move(session_path), BrokenSession::Fail);
}

Result<std::unique_ptr<Client>> NewClient(std::string_view base_url, std::string session_path, BrokenSession broken) {
    base_url = http::TrimTrailingSlashes(base_url);
    auto parsed = http::ParseURL(base_url);
    if (!parsed) return tl::unexpected(parsed.error());
    std::unique_ptr<Client> client(new Client(std::move(*parsed)));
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
    std::vector<StoredCookie> jar = storedCookies(http.Cookies(baseURL));
    // Name, value and the Secure flag are kept (a cookie set over HTTPS must never go out over plain HTTP
    // after a reload); the other attributes are written empty.
    for (auto& c : jar) c = StoredCookie{std::move(c.Name), std::move(c.Value), {}, {}, {}, c.Secure, false};
    session.Cookies = boundCookies(std::move(jar), session.Cookies);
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
                             const http::Decoder& out, Persist persist) {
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
    startRateLimitBudget();
    auto response = http.Do(ctx, req);
    while (response && response->status == 429 && method == "GET") {
        // A read the forum's rate limiter turned away is tried again once the time it names has
        // passed, while the client's waiting budget lasts; a write is never sent twice (below).
        const std::int64_t seconds = std::max<std::int64_t>(1, retryAfterSeconds(*response));
        if (!reserveWait(seconds)) break;
        if (RateLimitHook hook = rateLimitHook(); hook) hook(static_cast<int>(seconds));
        if (!SleepFor(ctx, std::chrono::seconds(seconds))) return fail(fmt::format("Get \"{}\": context canceled", req.url));
        response = http.Do(ctx, req);
    }
    if (!response) return tl::unexpected(response.error());
    if (response->status == 429 && method != "GET") return tl::unexpected(refusedWrite(*response));
    if (auto accepted = http::Accept(*response, path, decodeAPIError, out); !accepted) return accepted;
    if (persist == Persist::Skip) return {};
    auto saved = persistSession();
    if (saved) return saved;
    // The forum answered: a write it took reported as failed would have the user post it again, and a
    // read's result (in a read-only configuration folder, say) is still the user's.
    ctx.Warn("警告: 会话未能保存: " + saved.error().message);
    return {};
}

void Client::startRateLimitBudget() {
    std::lock_guard guard(rateMu);
    if (!budgetStart) budgetStart = std::chrono::steady_clock::now();
}

// The budget is a deadline from the first request: a wait that would end past it is not started, so
// no retry begins after it and slow 429 replies cannot stretch it.
bool Client::reserveWait(std::int64_t seconds) {
    std::lock_guard guard(rateMu);
    const auto now = std::chrono::steady_clock::now();
    const auto deadline = budgetStart.value_or(now) + CappedTimeout(kRateLimitBudget);
    return std::chrono::seconds(seconds) <= deadline - now;
}

void Client::SetRateLimitHook(RateLimitHook hook) {
    std::lock_guard guard(rateMu);
    onRateLimit = std::move(hook);
}

RateLimitHook Client::rateLimitHook() const {
    std::lock_guard guard(rateMu);
    return onRateLimit;
}

void Client::ResetRateLimitBudget() {
    std::lock_guard guard(rateMu);
    budgetStart.reset();
}

// A write the rate limiter refused was not carried out: the forum's words and how long to wait.
Error Client::refusedWrite(const http::HttpResponse& response) {
    Error error = decodeAPIError(response.status, response.body);
    const std::int64_t seconds = retryAfterSeconds(response);
    error.message += seconds > 0 ? fmt::format("\n论坛限流：本次操作未执行，请 {} 秒后再试", seconds)
                                 : std::string("\n论坛限流：本次操作未执行，请稍后再试");
    return error;
}

Result<void> Client::get(const Context& ctx, const std::string& path, const http::Values* query,
                         const http::Decoder& out, Persist persist) {
    return request(ctx, "GET", path, query, std::nullopt, "", out, persist);
}

Result<void> Client::form(const Context& ctx, const std::string& method, const std::string& path,
                          const http::Values* values, const std::string& csrf, const http::Decoder& out,
                          Persist persist) {
    return request(ctx, method, path, nullptr, values ? http::EncodeValues(*values) : std::string(), csrf, out,
                   persist);
}

Result<std::string> Client::csrfToken(const Context& ctx) {
    {
        std::lock_guard guard(sessionMu);
        if (!session.CSRF.empty()) return session.CSRF;
    }
    return FetchCSRF(ctx);
}

Result<void> Client::writeForm(const Context& ctx, const std::string& method, const std::string& path,
                               const http::Values* values, const http::Decoder& out) {
    auto token = csrfToken(ctx);
    if (!token) return tl::unexpected(token.error());
    return form(ctx, method, path, values, *token, out);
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

Result<model::CurrentUser> Client::CurrentUser(const Context& ctx) { return currentUser(ctx, Persist::Save); }

Result<model::CurrentUser> Client::currentUser(const Context& ctx, Persist persist) {
    model::CurrentUserResponse reply;
    if (auto r = get(ctx, "/session/current.json", nullptr, into(reply), persist); !r) return tl::unexpected(r.error());
    if (reply.CurrentUser.Username.empty()) return fail("not logged in");
    return reply.CurrentUser;
}

Result<std::string> Client::fetchToken(const Context& ctx, Persist persist) {
    csrfReply reply;
    if (auto r = get(ctx, "/session/csrf.json", nullptr, into(reply), persist); !r) return tl::unexpected(r.error());
    if (reply.CSRF.empty()) return fail("server did not return csrf token");
    // It travels as a header: a line break in it would add headers of the forum's choosing.
    if (http::HasControlCharacter(reply.CSRF)) return fail("server returned an invalid csrf token");
    return reply.CSRF;
}

Result<std::string> Client::FetchCSRF(const Context& ctx) {
    auto token = fetchToken(ctx, Persist::Save);
    if (!token) return token;
    std::lock_guard guard(sessionMu);
    session.CSRF = *token;
    (void)persistLocked(SaveMode::Refresh);  // the token is used even when this save fails
    return token;
}

// Nothing of a login is saved before it has succeeded: a refused one leaves the file as it was.
Result<model::CurrentUser> Client::Login(const Context& ctx, const std::string& login, const std::string& password,
                                         const SecondFactor& second) {
    auto token = fetchToken(ctx, Persist::Skip);
    if (!token) return tl::unexpected(token.error());
    http::Values values{{"login", {login}}, {"password", {password}}};
    if (second.Method != SecondFactorMethod::None) {
        values["second_factor_token"] = {second.Token};
        values["second_factor_method"] = {std::to_string(static_cast<int>(second.Method))};
    }
    loginReply reply;
    if (auto r = form(ctx, "POST", "/session", &values, *token, into(reply), Persist::Skip); !r)
        return tl::unexpected(r.error());
    model::CurrentUser user = std::move(reply.User);
    // Wrong credentials or a missing second factor come as a 2xx reply with "error" and no user.
    // Nothing of this attempt is kept: the stored user name and token stay as they were.
    if (user.Username.empty() && !TrimSpace(reply.Error).empty()) {
        ForumError refused;
        refused.StatusCode = 200;
        refused.ErrorText = cut(SafeLine(http::OneLine(TrimSpace(reply.Error))));
        refused.ErrorType = cut(SafeLine(reply.Reason));
        return fail(std::move(refused));
    }
    if (user.Username.empty()) {
        auto current = currentUser(ctx, Persist::Skip);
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
