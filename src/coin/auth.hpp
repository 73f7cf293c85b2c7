#pragma once
// Authorisation through the forum session: the exchange's interactive start page is fetched with the forum
// cookies of "session.json"; the redirects lead through the forum, which vouches for its logged-in user, and
// back to the exchange, whose page carries the session token.
//
// The forum login comes in as values (the caller reads the forum session file); lm_coin never includes the
// forum client's module.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"
#include "base/time.hpp"
#include "coin/client.hpp"
#include "http/transport.hpp"

namespace lm::coin {

inline constexpr const char* kNoForumLogin = "没有论坛登录态，请先运行 `lm login`";
inline constexpr std::chrono::milliseconds kAuthTimeout{30'000};

// What the forum session file holds of a login, as the sign-in needs it.
struct ForumLogin {
    std::string BaseURL;   // the forum origin the cookies were stored for
    std::string Username;
    std::vector<http::HttpCookie> Cookies;
};

// The Session to save, or the failure; reads and writes no file. The forum cookies travel only to the
// forum's origin, and only when `forum` was stored for the forum at `forum_base_url`.
Result<Session> LoginWithForumSession(const Context& ctx, std::string_view exchange_base_url,
                                      std::string_view forum_base_url, const ForumLogin& forum);

// The token after the key apiSessionToken: escaped inside a JSON string first, then plain JSON, then a bare
// key. "没有从 LMC 页面提取到 apiSessionToken" when there is none.
Result<std::string> extractAPISessionToken(std::string_view page);

struct TokenInfo {
    std::string Username;  // empty when the payload is unreadable
    Time ExpiresAt;        // zero when unreadable or "exp" < 1; else local time
};
// Reads the payload before the first "." (base64url without padding, JSON); verifies nothing, never fails.
TokenInfo tokenInfo(std::string_view token);

// URL-safe base64 without padding (RFC 4648 section 5): "=", "+", "/" and any other byte outside the
// alphabet make it fail, as does a length that leaves a single character over.
std::optional<std::string> DecodeBase64URL(std::string_view text);
std::string EncodeBase64URL(std::string_view bytes);

}  // namespace lm::coin
