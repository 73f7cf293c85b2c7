#pragma once
// Helpers of a member's actions that the composer's send also uses (member_actions.cpp).
#include <string>
#include <vector>

#include "api/client.hpp"
#include "base/context.hpp"
#include "base/result.hpp"
#include "model/records.hpp"
#include "tui/app.hpp"

namespace lm::tui {

// The forum refused an edit because another one landed first (409).
inline constexpr const char* kEditConflict = "帖子已被其他人修改，请重新运行 lm edit";

// The composer's edit sent (PUT /posts/{id}.json with its raw_old); the edited post as a
// new post's reply, so that the reader reloads at it. A 409 reads as kEditConflict.
Result<model::CreatePostResponse> sendEdit(api::Client& client, const Context& ctx, const ComposerState& draft);

}  // namespace lm::tui
