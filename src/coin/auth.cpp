#include "coin/auth.hpp"

#include <re2/re2.h>

#include <array>

#include <fmt/format.h>

#include "api/session_store.hpp"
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
std::vector<http::HttpCookie> forumCookies(const std::vector<api::StoredCookie>& stored) {
    std::vector<http::HttpCookie> cookies = api::cookiesForJar(stored);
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

Result<std::string> extractAPISessionToken(std::string_view page) {
    // Linear-time matching: the page comes from the network and may be long.
    static const std::array<const RE2*, 3> kPatterns{
        new RE2(R"re(apiSessionToken\\":\\"([^"\\]+))re"),
        new RE2(R"re("apiSessionToken":"([^"]+))re"),
        new RE2(R"re(apiSessionToken":"([^"]+))re"),
    };
    for (const RE2* pattern : kPatterns) {
        std::string token;
        if (RE2::PartialMatch(page, *pattern, &token) && !token.empty()) return token;
    }
    return fail("没有从 LMC 页面提取到 apiSessionToken");
}

TokenInfo tokenInfo(std::string_view token) {
    const std::string_view head = token.substr(0, token.find('.'));
    const auto bytes = DecodeBase64URL(head);
    if (!bytes) return {};
    auto payload = decodeRecord<tokenPayload>(*bytes);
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
                                      std::string_view forum_base_url, const std::string& forum_session_path) {
    auto forum = api::SessionStore{forum_session_path}.Load();
    if (!forum) return tl::unexpected(forum.error());
    if (forum->Cookies.empty()) return fail(kNoForumLogin);

    const std::string exchange = std::string(http::TrimTrailingSlashes(exchange_base_url));
    auto forum_url = http::ParseURL(http::TrimTrailingSlashes(forum_base_url));
    if (!forum_url) return tl::unexpected(forum_url.error());
    // Cookies written for another forum are not this forum's login.
    if (forum->BaseURL != forum_url->text) return fail(kNoForumLogin);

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
    if (auto set = chain.SetCookies(*forum_url, forumCookies(forum->Cookies)); !set) return tl::unexpected(set.error());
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
    session.Username = info.Username.empty() ? forum->Username : info.Username;
    session.Token = std::move(*token);
    session.ExpiresAt = info.ExpiresAt;
    session.CreatedAt = nowLocal();
    return session;
}

}  // namespace lm::coin
