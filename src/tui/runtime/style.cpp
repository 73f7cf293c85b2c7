/*
 * Turns text into SGR-styled text, one line at a time. The colour switch is a process-wide atomic
 * read at each Render, so changing it also affects styles built earlier.
 */
#include "tui/runtime/style.hpp"

#include <atomic>
#include <charconv>
#include <cstdlib>

namespace lm::tui {
namespace {

// NO_COLOR is read on the first call only; later changes to the environment have no effect.
std::atomic<int>& colorSetting() {
    static std::atomic<int> setting{[] {
        const char* no_color = std::getenv("NO_COLOR");
        return (no_color != nullptr && *no_color != '\0') ? 0 : 1;
    }()};
    return setting;
}

}  // namespace

bool ColorsEnabled() { return colorSetting().load() != 0; }
void SetColorsEnabled(bool on) { colorSetting().store(on ? 1 : 0); }

// The whole text must parse: "36" gives 36, while "36x", "256" and "" give -1.
Style& Style::Foreground(std::string_view color) {
    int value = -1;
    auto [end, ec] = std::from_chars(color.data(), color.data() + color.size(), value);
    fg_ = (ec == std::errc() && end == color.data() + color.size() && value >= 0 && value <= 255) ? value : -1;
    return *this;
}

std::string Style::Render(std::string_view text) const {
    std::string sgr;
    auto add = [&sgr](std::string_view p) {
        if (!sgr.empty()) sgr += ';';
        sgr += p;
    };
    if (bold_) add("1");
    if (reverse_) add("7");
    // Bold with colour 36 makes "1;38;5;36".
    if (fg_ >= 0 && ColorsEnabled()) add("38;5;" + std::to_string(fg_));
    if (sgr.empty()) return std::string(text);

    const std::string open = "\x1b[" + sgr + "m";
    const std::string close = "\x1b[0m";
    std::string out;
    out.reserve(text.size() + open.size() + close.size());
    std::size_t start = 0;
    while (true) {
        std::size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        // Empty lines get no codes, so "a\n\nb" keeps its blank line bare.
        if (!line.empty()) {
            out += open;
            out += line;
            out += close;
        }
        if (nl == std::string_view::npos) break;
        out += '\n';
        start = nl + 1;
    }
    return out;
}

}  // namespace lm::tui
