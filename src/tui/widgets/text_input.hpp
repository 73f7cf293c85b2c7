#pragma once
// A single-line text input.
//
// Keys (through Update, only while focused): typed characters insert; the editing keys of
// edit::KeyAction (text_edit.hpp) but the vertical ones move by character, by word, to the
// start and the end, and delete; "ctrl+u" deletes everything before the cursor, "ctrl+k"
// everything after. A PasteMsg
// inserts its text with line breaks and tabs turned into spaces and control characters
// dropped. Other keys are ignored (the app handles "enter", "esc", …).
//
// Characters are grapheme clusters for cursor movement and deletion; the character
// limit counts code points. All widths are display columns.
#include <string>
#include <string_view>

#include "tui/runtime/message.hpp"
#include "tui/widgets/cursor.hpp"

namespace lm::tui::widgets {

class TextInput {
public:
    std::string Prompt = "> ";
    std::string Placeholder;
    int CharLimit = 0;  // 0: no limit

    // Columns for the text and the cursor after the prompt; 0: as wide as the text needs.
    // A longer text scrolls sideways to keep the cursor in view.
    void SetWidth(int width);
    int Width() const { return width_; }

    void SetValue(std::string_view value);  // sanitised and cut to CharLimit; cursor at the end
    const std::string& Value() const { return value_; }
    void Reset() { SetValue(""); }

    int Position() const;  // cursor position in characters from the start
    void SetCursor(int position);
    void CursorStart();
    void CursorEnd();

    Cmd Focus();  // the blink command
    void Blur();
    bool Focused() const { return cursor_.Focused(); }

    Cmd Update(const Msg& msg);

    // The prompt, then the visible text (or the placeholder, muted, when empty) with the
    // cursor: exactly DisplayWidth(Prompt) + Width() columns when Width() > 0.
    std::string View() const;

private:
    void insert(std::string_view text);
    void scrollToCursor();

    std::string value_;
    std::size_t pos_ = 0;     // byte offset of the cursor, on a cluster boundary
    std::size_t offset_ = 0;  // byte offset of the first visible cluster
    int width_ = 0;
    Cursor cursor_;
};

}  // namespace lm::tui::widgets
