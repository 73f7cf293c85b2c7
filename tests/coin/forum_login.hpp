#pragma once
// The exchange sign-in from a forum session file, read as `lm coin auth login` reads it.
#include <string>
#include <string_view>

#include "api/session_store.hpp"
#include "coin/auth.hpp"

namespace lm::coin {

inline Result<Session> loginFrom(std::string_view exchange, std::string_view forum, const std::string& session_path) {
    auto stored = api::SessionStore{session_path}.Load();
    if (!stored) return tl::unexpected(stored.error());
    const ForumLogin login{stored->BaseURL, stored->Username, api::cookiesForJar(stored->Cookies)};
    return LoginWithForumSession(Context::Background(), exchange, forum, login);
}

}  // namespace lm::coin
