#pragma once
// Screen text as lines: the one split that the renderer, the widgets and the app share.
#include <string>
#include <string_view>
#include <vector>

namespace lm::tui {

// The text split at every "\n": n line breaks give n + 1 lines, so a final "\n" yields a
// last, empty line and the empty text one empty line.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace lm::tui
