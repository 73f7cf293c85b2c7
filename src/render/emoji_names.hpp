#pragma once
// Emoji by the short names the forum writes them with (":mountain:" without its colons).
#include <string_view>

namespace lm::render {

// The emoji's characters (UTF-8) for a known name, else empty. Names are matched exactly.
std::string_view EmojiForName(std::string_view name);

}  // namespace lm::render
