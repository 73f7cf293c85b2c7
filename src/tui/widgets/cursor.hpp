#pragma once
// The blinking text cursor shared by TextInput and TextArea.
//
// Focus() returns the first blink command; each CursorBlinkMsg that reaches the widget's
// Update toggles the cursor and returns the next one. Messages of another widget, of an
// earlier focus or for a blurred widget are ignored, so a chain just ends when the app
// stops passing them on.
#include <string>
#include <string_view>

#include "tui/runtime/message.hpp"

namespace lm::tui::widgets {

struct CursorBlinkMsg {
    int ID = 0;   // the widget's cursor
    int Tag = 0;  // the blink chain; stale ones are ignored
};

class Cursor {
public:
    Cursor();
    Cmd Focus();
    void Blur();
    bool Focused() const { return focused_; }
    // Called on every edit or move: shows the cursor steadily and restarts the chain.
    Cmd Reset();
    Cmd Update(const Msg& msg);
    // `cluster` (one character, or " " at the end of the text) as the cursor draws it:
    // reversed while focused and in the visible phase, plain otherwise.
    std::string Render(std::string_view cluster) const;

private:
    Cmd tick();

    int id_;
    int tag_ = 0;
    bool focused_ = false;
    bool visible_ = true;
};

}  // namespace lm::tui::widgets
