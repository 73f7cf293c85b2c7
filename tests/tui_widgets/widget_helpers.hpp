#pragma once
// Feeding keys to widgets and reading their views without escape sequences.
#include <string>
#include <string_view>
#include <vector>

#include "render/display.hpp"
#include "tui/runtime/keys.hpp"
#include "tui/runtime/message.hpp"

namespace lm::tui::widgets::testing {

// Keys by name: a name of one character is typed text, others are named keys.
inline std::vector<Msg> keys(std::initializer_list<std::string_view> names) {
    std::vector<Msg> out;
    for (auto name : names) {
        const bool printable = render::GraphemeClusterEnd(name, 0) == name.size();
        out.emplace_back(KeyMsg{std::string(name), printable});
    }
    return out;
}

// Typed text, one key per character.
inline std::vector<Msg> typed(std::string_view text) {
    std::vector<Msg> out;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t next = render::GraphemeClusterEnd(text, at);
        out.emplace_back(KeyMsg{std::string(text.substr(at, next - at)), true});
        at = next;
    }
    return out;
}

template <class W>
void feed(W& widget, const std::vector<Msg>& msgs) {
    for (const auto& m : msgs) widget.Update(m);
}

inline std::vector<std::string> plainLines(std::string_view view) {
    std::vector<std::string> lines;
    std::string plain = render::stripANSI(view);
    std::size_t start = 0;
    while (true) {
        std::size_t nl = plain.find('\n', start);
        lines.push_back(plain.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

}  // namespace lm::tui::widgets::testing
