/*
 * Keeps a list of lines and the index of the top one, and cuts a block of fixed size out of them.
 * Keys and scroll methods end in an offset clamped to the content, while a change of size leaves
 * the offset alone, so drawing clamps once more.
 */
#include "tui/widgets/viewport.hpp"

#include <algorithm>

#include "render/display.hpp"
#include "tui/runtime/lines.hpp"

namespace lm::tui::widgets {

void Viewport::SetContent(std::string_view text) { SetLines(SplitLines(text)); }

void Viewport::SetLines(std::vector<std::string> lines) {
    lines_ = std::move(lines);
    // Compares with the last line, not with MaxYOffset: at height 4, offset 5 stays when the
    // content shrinks to 6 lines, though the maximum is then 2. Empty content gives 0 > -1 and
    // resets the offset to 0.
    if (offset_ > TotalLines() - 1) GotoBottom();
}

int Viewport::MaxYOffset() const { return std::max(0, TotalLines() - std::max(height_, 0)); }

void Viewport::SetYOffset(int offset) { offset_ = std::clamp(offset, 0, MaxYOffset()); }

void Viewport::GotoTop() { offset_ = 0; }
void Viewport::GotoBottom() { offset_ = MaxYOffset(); }
// A negative count is taken as 0, so this cannot scroll up.
void Viewport::LineDown(int n) { SetYOffset(offset_ + std::max(n, 0)); }
void Viewport::LineUp(int n) { SetYOffset(offset_ - std::max(n, 0)); }
void Viewport::HalfViewDown() { LineDown(height_ / 2); }
void Viewport::HalfViewUp() { LineUp(height_ / 2); }
void Viewport::ViewDown() { LineDown(height_); }
void Viewport::ViewUp() { LineUp(height_); }

Cmd Viewport::Update(const Msg& msg) {
    const auto* key = msg.As<KeyMsg>();
    if (key == nullptr) return {};
    const std::string& k = key->Name;
    if (k == "down") LineDown(1);
    else if (k == "up") LineUp(1);
    else if (k == "pgdown") ViewDown();
    else if (k == "pgup") ViewUp();
    else if (k == "ctrl+d") HalfViewDown();
    else if (k == "ctrl+u") HalfViewUp();
    return {};
}

std::vector<std::string> Viewport::VisibleLines() const {
    const int height = std::max(height_, 0);
    // Clamps a local copy; the stored offset stays as it was.
    const int first = std::clamp(offset_, 0, MaxYOffset());
    const int last = std::min(TotalLines(), first + height);
    return {lines_.begin() + first, lines_.begin() + std::max(first, last)};
}

std::string Viewport::View() const {
    const auto visible = VisibleLines();
    std::string out;
    for (int i = 0; i < height_; ++i) {
        if (i > 0) out += '\n';
        const std::string empty;
        const std::string& line = i < static_cast<int>(visible.size()) ? visible[static_cast<std::size_t>(i)] : empty;
        out += render::PadRightDisplay(line, width_);
    }
    return out;
}

}  // namespace lm::tui::widgets
