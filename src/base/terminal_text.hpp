#pragma once
// Text from the forum or the exchange is untrusted: before it reaches a terminal its
// control characters are neutralised so that it cannot move the cursor, recolour,
// retitle or otherwise rewrite the user's screen.
#include <string>
#include <string_view>

namespace lm {

// The invisible controls of bidirectional text (embeddings, overrides, isolates, the marks) and the
// Unicode line and paragraph separators. Raw on a terminal they reorder or break the rest of a line:
// an override in a market name turns "将平仓 BTC 数量 1" around.
bool IsFormatControl(char32_t cp);

// Replaces C0 controls other than line feed and tab, DEL, C1 controls, the format controls above
// and bytes that are not valid UTF-8 by U+FFFD; everything else is kept byte for byte.
std::string SafeText(std::string_view text);

// SafeText for single-line fields (titles, names): line feeds and tabs are replaced as well.
std::string SafeLine(std::string_view text);

}  // namespace lm
