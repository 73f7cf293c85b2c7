#pragma once
// Bold and 256-colour foreground for screen text.
//
//     const tui::Style selected = tui::Style().Bold().Foreground("36");
//     std::string row = selected.Render(PadRightDisplay(text, width));
//
// Render wraps the text in SGR sequences (which DisplayWidth does not count) and ends
// with a reset, so a styled line keeps its width and styles do not leak into the next.
// Multi-line text is styled line by line. With NO_COLOR set (to anything non-empty) at
// start, foreground colours are left out; bold stays.
#include <string>
#include <string_view>

namespace lm::tui {

class Style {
public:
    Style& Bold(bool on = true) {
        bold_ = on;
        return *this;
    }
    // A palette index "0".."255" as decimal text; anything else means no colour.
    Style& Foreground(std::string_view color);
    Style& Reverse(bool on = true) {
        reverse_ = on;
        return *this;
    }

    std::string Render(std::string_view text) const;

private:
    bool bold_ = false;
    bool reverse_ = false;
    int fg_ = -1;
};

// Whether colours are drawn: decided once from NO_COLOR; tests and callers may override.
bool ColorsEnabled();
void SetColorsEnabled(bool on);

}  // namespace lm::tui
