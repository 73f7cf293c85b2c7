#pragma once
// Commands that need a login look at the stored session before they prompt, open an editor or send
// anything, and the forum's own refusal of an anonymous request reads the same way.
#include "base/result.hpp"

namespace lm::cli {

// Fails with `message` (by default "需要登录：请先运行 lm login") when no session for the configured
// forum is stored; an unreadable session file is its own error.
Result<void> requireLogin(const char* message = nullptr);

// The forum's not_logged_in refusal as "需要登录：请先运行 lm login" (its text stays the cause);
// any other result unchanged.
Result<void> loginRefusalInOurWords(Result<void> result);

}  // namespace lm::cli
