#include "tui/widgets/text_input.hpp"

#include "render/display.hpp"

namespace lm::tui::widgets {

void TextInput::SetWidth(int width) { width_ = width < 0 ? 0 : width; }
void TextInput::SetValue(std::string_view value) { value_ = std::string(value); pos_ = value_.size(); offset_ = 0; }
int TextInput::Position() const { return 0; }
void TextInput::SetCursor(int) {}
void TextInput::CursorStart() { pos_ = 0; }
void TextInput::CursorEnd() { pos_ = value_.size(); }
Cmd TextInput::Focus() { return cursor_.Focus(); }
void TextInput::Blur() { cursor_.Blur(); }
Cmd TextInput::Update(const Msg& msg) { return cursor_.Update(msg); }
std::string TextInput::View() const { return Prompt + render::PadRightDisplay(value_, width_); }
void TextInput::insert(std::string_view) {}
void TextInput::scrollToCursor() {}

}  // namespace lm::tui::widgets
