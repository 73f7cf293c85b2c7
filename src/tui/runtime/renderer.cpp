#include "tui/runtime/renderer.hpp"

#include <string>

#include "render/display.hpp"
#include "tui/runtime/lines.hpp"

namespace lm::tui {
namespace {

constexpr std::string_view kSyncStart = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";

// The frame's lines, at most `height` of them (0: no limit). A final "\n" ends the last
// line rather than opening an empty one.
std::vector<std::string> frameLines(std::string_view view, int height) {
    std::vector<std::string> lines = SplitLines(view);
    if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
    if (height > 0 && static_cast<int>(lines.size()) > height) lines.resize(static_cast<std::size_t>(height));
    return lines;
}

// The line at `row`, with what was there before erased first: with auto-wrap off the
// cursor stays on the last column after a full-width line, so an erase after the text
// would blank that column. `clear`: the row is known blank (after a clear screen).
void writeLine(std::string& out, std::size_t row, const std::string& line, bool clear) {
    out += "\x1b[";
    out += std::to_string(row + 1);
    out += "H";
    if (clear) out += "\x1b[K";
    out += line;
    // Styles end with a reset already; this keeps a stray one from colouring later erases.
    if (line.find('\x1b') != std::string::npos) out += "\x1b[m";
}

// Row and column of the widgets' text cursor in the frame, or false when there is none.
bool findTextCursor(const std::vector<std::string>& lines, int& row, int& col) {
    static constexpr std::string_view kOpen = "\x1b[7m";
    static constexpr std::string_view kClose = "\x1b[27m";
    for (std::size_t r = 0; r < lines.size(); ++r) {
        const std::string& line = lines[r];
        const std::size_t open = line.find(kOpen);
        if (open == std::string::npos || line.find(kClose, open) == std::string::npos) continue;
        row = static_cast<int>(r);
        col = render::DisplayWidth(std::string_view(line).substr(0, open));
        return true;
    }
    return false;
}

}  // namespace

std::string Renderer::Frame(std::string_view view, int height) {
    std::vector<std::string> lines = frameLines(view, height);
    std::string body;
    if (full_) {
        body += "\x1b[H\x1b[2J";
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (!lines[i].empty()) writeLine(body, i, lines[i], false);
    } else {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (i >= lines_.size() || lines_[i] != lines[i]) writeLine(body, i, lines[i], true);
        if (lines_.size() > lines.size()) {  // the screen got shorter: clear what is left below
            body += "\x1b[";
            body += std::to_string(lines.size() + 1);
            body += "H\x1b[J";
        }
    }
    int row = -1, col = -1;
    bool moved = false;
    if (findTextCursor(lines, row, col) && (row != cursorRow_ || col != cursorCol_)) {
        cursorRow_ = row;
        cursorCol_ = col;
        moved = true;
    }
    // Writing lines moves the terminal's cursor: put it back on the text cursor.
    if ((moved || !body.empty()) && cursorRow_ >= 0 && cursorRow_ < static_cast<int>(lines.size())) {
        body += "\x1b[";
        body += std::to_string(cursorRow_ + 1);
        body += ';';
        body += std::to_string(cursorCol_ + 1);
        body += 'H';
    }
    full_ = false;
    lines_ = std::move(lines);
    if (body.empty()) return body;
    std::string out;
    out.reserve(body.size() + kSyncStart.size() + kSyncEnd.size());
    out += kSyncStart;
    out += body;
    out += kSyncEnd;
    bytes_ += out.size();
    return out;
}

void Renderer::Invalidate() { full_ = true; }

}  // namespace lm::tui
