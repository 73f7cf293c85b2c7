#pragma once
// A multi-line text editor with soft wrapping.
//
// Each line of the text is wrapped by display columns (wide characters take two) to the
// width left after the prompt, less one column kept for the cursor: after the last space
// that fits, or, in a run without spaces (Chinese text, long words), after the last
// character that fits. Spaces stay in the text as typed. The cursor moves over
// the wrapped rows, and the view scrolls to keep it visible. No line numbers.
//
// Keys (only while focused): typed characters insert; "enter" inserts a line break; the
// editing keys of edit::KeyAction (text_edit.hpp): by character and by word across line
// ends; up and down by wrapped row, keeping the column; a page by a screen of rows; home
// and end to the start or end of the line; deleting at a line's end or start joins lines;
// "ctrl+u" deletes the line before the cursor, "ctrl+k" the line after it. A PasteMsg inserts its
// text: CR LF and CR become line breaks, tabs four spaces, other controls are dropped.
// Input beyond CharLimit (code points, line breaks included) is dropped.
#include <string>
#include <string_view>
#include <vector>

#include "tui/runtime/message.hpp"
#include "tui/widgets/cursor.hpp"

namespace lm::tui::widgets {

class TextArea {
public:
    std::string Prompt = "│ ";
    std::string Placeholder;
    int CharLimit = 0;  // 0: no limit

    // The whole view including the prompt, in columns and rows.
    void SetWidth(int width);
    void SetHeight(int height);
    int Width() const { return width_; }
    int Height() const { return height_; }

    void SetValue(std::string_view value);  // sanitised and cut; cursor at the end
    std::string Value() const;              // lines joined with "\n"
    void InsertString(std::string_view text);
    void Reset() { SetValue(""); }

    int Line() const { return row_; }  // the cursor's line (not wrapped row), from 0
    int LineCount() const { return static_cast<int>(lines_.size()); }

    Cmd Focus();
    void Blur();
    bool Focused() const { return cursor_.Focused(); }

    Cmd Update(const Msg& msg);

    // Exactly Height() lines joined with "\n", each exactly Width() columns: the prompt
    // then a wrapped row of text (the placeholder, muted, when the text is empty).
    std::string View() const;

private:
    struct Row {
        int line;
        std::size_t start, end;  // bytes of lines_[line]
    };
    const std::vector<Row>& rows() const;  // all wrapped rows of the text, cached
    int textWidth() const;
    int cursorRow(const std::vector<Row>& rows) const;
    void insert(std::string_view text);
    void moveVertical(int delta);
    void scrollToCursor();
    int remaining() const;

    std::vector<std::string> lines_{std::string()};
    int row_ = 0;           // cursor line
    std::size_t col_ = 0;   // cursor byte offset in the line, on a cluster boundary
    int goal_ = -1;         // column kept over vertical moves; -1: the cursor's own
    int offset_ = 0;        // first wrapped row shown
    int width_ = 40;
    int height_ = 6;
    Cursor cursor_;
    // The wrapped rows of the text as last computed, for the text version and width they had.
    mutable std::vector<Row> rows_;
    mutable unsigned version_seen_ = 0;
    mutable int width_seen_ = -1;
    unsigned version_ = 1;  // bumped on every change of the text
};

}  // namespace lm::tui::widgets
