#include "tui/widgets/text_area.hpp"

#include "render/display.hpp"

namespace lm::tui::widgets {

void TextArea::SetWidth(int width) { width_ = width; }
void TextArea::SetHeight(int height) { height_ = height; }
void TextArea::SetValue(std::string_view value) { lines_ = {std::string(value)}; }
std::string TextArea::Value() const { return lines_.front(); }
void TextArea::InsertString(std::string_view) {}
Cmd TextArea::Focus() { return cursor_.Focus(); }
void TextArea::Blur() { cursor_.Blur(); }
Cmd TextArea::Update(const Msg& msg) { return cursor_.Update(msg); }
std::string TextArea::View() const {
    std::string out;
    for (int i = 0; i < height_; ++i) {
        if (i > 0) out += '\n';
        out += render::PadRightDisplay(Prompt, width_);
    }
    return out;
}

}  // namespace lm::tui::widgets
