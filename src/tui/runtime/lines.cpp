/*
 * Scans from one line break to the next; whatever follows the last break, even nothing, is added
 * as the final line before returning.
 */
#include "tui/runtime/lines.hpp"

namespace lm::tui {

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            return lines;
        }
        lines.emplace_back(text.substr(start, nl - start));
        start = nl + 1;
    }
}

}  // namespace lm::tui
