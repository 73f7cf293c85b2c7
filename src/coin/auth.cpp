#include "coin/auth.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "http/transport.hpp"
#include "http/url.hpp"
#include "base/strings.hpp"
#include "coin/codec.hpp"
#include "coin/local_time.hpp"

namespace lm::coin {
namespace {

// The start page is small; a larger one is refused rather than searched.
constexpr std::size_t kMaxPage = std::size_t{8} << 20;

// The forum cookies as the jar takes them; a blank path is the root.
std::vector<http::HttpCookie> forumCookies(std::vector<http::HttpCookie> cookies) {
    for (auto& c : cookies) {
        if (TrimSpace(c.Path).empty()) c.Path.assign(1, '/');
    }
    return cookies;
}

int base64URLValue(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

}  // namespace

std::optional<std::string> DecodeBase64URL(std::string_view text) {
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int count = 0;
    for (char ch : text) {
        const int v = base64URLValue(static_cast<unsigned char>(ch));
        if (v < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

std::string EncodeBase64URL(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (char ch : bytes) {
        bits = (bits << 8) | static_cast<unsigned char>(ch);
        count += 8;
        while (count >= 6) {
            count -= 6;
            out += kAlphabet[(bits >> count) & 63];
        }
    }
    if (count > 0) out += kAlphabet[(bits << (6 - count)) & 63];
    return out;
}

namespace {

// The value after the first `key` in `page` that is followed by at least one byte outside `stop`: the run
// of such bytes there. One pass over the page for each key.
std::string_view valueAfter(std::string_view page, std::string_view key, std::string_view stop) {
    for (std::size_t at = page.find(key); at != std::string_view::npos; at = page.find(key, at + 1)) {
        const std::size_t begin = at + key.size();
        const std::size_t end = std::min(page.find_first_of(stop, begin), page.size());
        if (end > begin) return page.substr(begin, end - begin);
    }
    return {};
}

}  // namespace

Result<std::string> extractAPISessionToken(std::string_view page) {
    struct Form {
        std::string_view key;
        std::string_view stop;  // the bytes that end the token
    };
    static constexpr Form kForms[] = {
        {R"(apiSessionToken\":\")", R"("\)"},
        {R"("apiSessionToken":")", R"(")"},
        {R"(apiSessionToken":")", R"(")"},
    };
    for (const Form& form : kForms) {
        if (const std::string_view token = valueAfter(page, form.key, form.stop); !token.empty()) {
            return std::string(token);
        }
    }
    return fail("没有从 LMC 页面提取到 apiSessionToken");
}

TokenInfo tokenInfo(std::string_view token) {
    const std::string_view head = token.substr(0, token.find('.'));
    const auto bytes = DecodeBase64URL(head);
    if (!bytes) return {};
    auto payload = decodeRecord<TokenPayload>(*bytes);
    if (!payload) return {};
    TokenInfo info;
    info.Username = payload->Value.Username;
    if (payload->Exp >= 1) {
        const std::int64_t ms = payload->Exp;
        info.ExpiresAt = localTime(ms / 1000, static_cast<std::int32_t>(ms % 1000) * 1'000'000);
    }
    return info;
}

Result<Session> LoginWithForumSession(const Context& ctx, std::string_view exchange_base_url,
                                      std::string_view forum_base_url, const ForumLogin& forum) {
    if (forum.Cookies.empty()) return fail(kNoForumLogin);

    const std::string exchange = std::string(http::TrimTrailingSlashes(exchange_base_url));
    auto forum_url = http::ParseURL(http::TrimTrailingSlashes(forum_base_url));
    if (!forum_url) return tl::unexpected(forum_url.error());
    // Cookies written for another forum are not this forum's login.
    if (forum.BaseURL != forum_url->text) return fail(kNoForumLogin);

    // A jar of its own for this one call: the forum cookies enter it as host cookies of the forum, and the
    // cookie engine sends each cookie only to the hosts it matches on every redirect hop.
    http::Transport chain(http::TransportOptions{kAuthTimeout,
                                                 true,
                                                 http::RedirectPolicy::AnyHost,
                                                 // "Accept:" keeps libcurl's default Accept header off.
                                                 {std::string("User-Agent: ") + kUserAgent, "Accept:"},
                                                 kMaxPage,
                                                 // The forum's cookies go to the forum's origin only.
                                                 *forum_url});
    if (auto set = chain.SetCookies(*forum_url, forumCookies(forum.Cookies)); !set) return tl::unexpected(set.error());
    http::HttpRequest req{"GET", exchange + "/auth/start?mode=interactive", {}, std::nullopt};
    auto res = chain.Do(ctx, req);
    if (!res) return tl::unexpected(res.error());
    if (res->status < 200 || res->status > 299) return fail(fmt::format("LMC 授权失败: HTTP {}", res->status));

    auto token = extractAPISessionToken(res->body);
    if (!token) return tl::unexpected(token.error());
    // It is sent as a header on every exchange request: a line break in it would add headers.
    if (http::HasControlCharacter(*token)) return fail("LMC 授权失败: invalid token");
    const TokenInfo info = tokenInfo(*token);

    Session session;
    session.BaseURL = exchange;
    session.Username = info.Username.empty() ? forum.Username : info.Username;
    session.Token = std::move(*token);
    session.ExpiresAt = info.ExpiresAt;
    session.CreatedAt = nowLocal();
    return session;
}

}  // namespace lm::coin
