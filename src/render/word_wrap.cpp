/*
 * Wraps text one grapheme cluster at a time, so a character built from several code points stays
 * whole. WrapWords splits the text at newlines and gives each line to wrapLine, which appends its
 * pieces to the shared output and leaves the last one open. WrapWords then puts back the newline
 * it split at.
 */
#include "render/word_wrap.hpp"

#include "render/display.hpp"

namespace lm::render {
namespace {

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

void wrapLine(std::string_view text, int width, std::string& out) {
    std::string line;   // the line being filled
    int lineWidth = 0;
    std::size_t breakAt = 0;  // bytes of `line` before the last break; 0: none yet
    bool cut = false;         // a line was just cut: the spaces that follow go
    auto emit = [&](std::string_view piece) {
        out += trimRight(piece);
        out += '\n';
    };
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t end = GraphemeClusterEnd(text, i);
        const std::string_view cluster = text.substr(i, end - i);
        i = end;
        const int w = DisplayWidth(cluster);
        const bool space = cluster == " ";
        const bool wide = w >= 2;
        // The break before a wide cluster is set ahead of the width test, so a wide cluster that
        // does not fit moves down alone.
        if (wide && !line.empty()) breakAt = line.size();
        // Spaces may hang past the width, since emit trims them. An empty line takes any cluster,
        // even one wider than the width.
        if (!space && lineWidth + w > width && !line.empty()) {
            // At width 5, the "e" of "ab cde" does not fit: "ab" goes out and "cd" is carried over
            // to become "cde".
            if (breakAt > 0) {
                emit(std::string_view(line).substr(0, breakAt));
                line = std::string(trimLeft(std::string_view(line).substr(breakAt)));
            } else {
                emit(line);
                line.clear();
            }
            lineWidth = DisplayWidth(line);
            breakAt = 0;
            cut = true;
        }
        if (space && line.empty() && cut) continue;
        cut = false;
        line += cluster;
        lineWidth += w;
        if (space || wide) breakAt = line.size();
    }
    out += trimRight(line);
}

}  // namespace

std::string WrapWords(std::string_view text, int width) {
    if (width <= 0) return {};
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    while (true) {
        const auto nl = text.find('\n');
        wrapLine(text.substr(0, nl), width, out);
        if (nl == std::string_view::npos) break;
        out += '\n';
        text.remove_prefix(nl + 1);
    }
    return out;
}

}  // namespace lm::render
