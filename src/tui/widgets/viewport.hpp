#pragma once
// A vertically scrolling window onto lines of text.
//
// The offset (index of the first visible line) stays within 0 … max(0, lines − height)
// under every scroll operation. Setting new content keeps the offset, unless the new
// last line lies above it; then the view goes to the bottom. Changing the size does not
// move the offset (content set afterwards decides), though drawing clamps it.
#include <string>
#include <string_view>
#include <vector>

#include "tui/runtime/message.hpp"

namespace lm::tui::widgets {

class Viewport {
public:
    Viewport() = default;
    Viewport(int width, int height) : width_(width), height_(height) {}

    void SetWidth(int width) { width_ = width; }
    void SetHeight(int height) { height_ = height; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    void SetContent(std::string_view text);  // split at "\n"
    void SetLines(std::vector<std::string> lines);
    int TotalLines() const { return static_cast<int>(lines_.size()); }
    const std::vector<std::string>& Lines() const { return lines_; }

    int YOffset() const { return offset_; }
    void SetYOffset(int offset);  // clamped into range
    int MaxYOffset() const;
    bool AtTop() const { return offset_ <= 0; }
    bool AtBottom() const { return offset_ >= MaxYOffset(); }

    void GotoTop();
    void GotoBottom();
    void LineDown(int n);
    void LineUp(int n);
    void HalfViewDown();  // by Height()/2 lines
    void HalfViewUp();
    void ViewDown();  // by Height() lines
    void ViewUp();

    // Keys "down"/"up", "pgdown"/"pgup", "ctrl+d"/"ctrl+u"; nothing else.
    Cmd Update(const Msg& msg);

    std::vector<std::string> VisibleLines() const;  // at most Height(), unpadded
    // Exactly Height() lines of exactly Width() columns joined with "\n".
    std::string View() const;

private:
    std::vector<std::string> lines_;
    int offset_ = 0;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace lm::tui::widgets
