#pragma once
// Turns successive screens (View texts) into the bytes that update the terminal.
//
// Only the lines that differ from the last frame are written, each addressed by
// absolute cursor position and erased before it is written (never after: see
// writeLine), so the screen holds exactly the frame's text; a frame is wrapped in
// synchronized-output brackets (CSI ? 2026 h … l) so that terminals that know them show
// it at once. Lines below the screen height are dropped; the runtime turns auto-wrap off,
// so a line wider than the screen is clipped by the terminal, not wrapped.
//
// The terminal's own cursor stays hidden, but input methods open their composition
// window where it is: after each frame it is left on the text cursor of the focused
// input, the cell drawn between CSI 7 m and CSI 27 m (what the widgets' cursor draws
// and nothing else does). While the cursor blinks off, the last place is kept.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lm::tui {

class Renderer {
public:
    // The bytes for `view` on a screen of `height` rows (0: no limit); empty when nothing changed.
    std::string Frame(std::string_view view, int height);
    // The next frame clears the screen and writes every line (after resize or resume).
    void Invalidate();

    std::size_t BytesWritten() const { return bytes_; }  // total of all frames so far

private:
    std::vector<std::string> lines_;
    int cursorRow_ = -1, cursorCol_ = -1;  // 0-based; -1: no text cursor seen yet
    bool full_ = true;
    std::size_t bytes_ = 0;
};

}  // namespace lm::tui
