/*
 * Edits one line of text and shows the part of it that fits the width. The cursor and the left
 * edge of the view are byte offsets into the value, kept on cluster boundaries, while callers set
 * and read the cursor as a count of clusters. Edits and moves end in scrollToCursor(), which picks
 * the left edge that View() then draws from. A width of 0 means no limit: nothing scrolls, is cut
 * or is padded.
 */
#include "tui/widgets/text_input.hpp"

#include "render/display.hpp"
#include "tui/runtime/style.hpp"
#include "tui/widgets/text_edit.hpp"

namespace lm::tui::widgets {
void TextInput::SetWidth(int width) {
    width_ = width < 0 ? 0 : width;
    scrollToCursor();
}

void TextInput::SetValue(std::string_view value) {
    // The offsets go to 0 with the text, since insert() writes at pos_ and returns without
    // scrolling when nothing is left to add.
    value_.clear();
    pos_ = 0;
    offset_ = 0;
    insert(value);
    cursor_.Reset();
}

int TextInput::Position() const { return edit::ClusterIndex(value_, pos_); }

// Negative positions become 0, and one past the last cluster becomes the end.
void TextInput::SetCursor(int position) {
    pos_ = edit::ClusterOffset(value_, position < 0 ? 0 : position);
    scrollToCursor();
}

void TextInput::CursorStart() { SetCursor(0); }

void TextInput::CursorEnd() {
    pos_ = value_.size();
    scrollToCursor();
}

Cmd TextInput::Focus() { return cursor_.Focus(); }

void TextInput::Blur() { cursor_.Blur(); }

void TextInput::insert(std::string_view text) {
    std::string clean = edit::CleanLine(text);
    if (CharLimit > 0) {
        // Negative when the value is already longer than the limit; FirstCodePoints then returns
        // nothing and the insert is dropped.
        const int room = CharLimit - edit::CodePoints(value_);
        clean = std::string(edit::FirstCodePoints(clean, room));
    }
    if (clean.empty()) return;
    value_.insert(pos_, clean);
    // The new text may merge with what follows into one cluster, so the cursor moves on to a
    // boundary.
    pos_ = edit::Snap(value_, pos_ + clean.size());
    scrollToCursor();
}

Cmd TextInput::Update(const Msg& msg) {
    if (!cursor_.Focused()) return {};
    if (const auto* paste = msg.As<PasteMsg>()) {
        insert(paste->Text);
        return cursor_.Reset();
    }
    const auto* key = msg.As<KeyMsg>();
    if (key == nullptr) return cursor_.Update(msg);

    if (key->Printable) {
        insert(key->Name);
    } else {
        using edit::Action;
        // The moves and deletions need no checks at either end: Prev stops at 0 and Next at the
        // size, so the erased range is just empty.
        switch (edit::KeyAction(key->Name)) {
            case Action::Left:
                pos_ = edit::Prev(value_, pos_);
                break;
            case Action::Right:
                pos_ = edit::Next(value_, pos_);
                break;
            case Action::WordLeft:
                pos_ = edit::WordLeft(value_, pos_);
                break;
            case Action::WordRight:
                pos_ = edit::WordRight(value_, pos_);
                break;
            case Action::Home:
                pos_ = 0;
                break;
            case Action::End:
                pos_ = value_.size();
                break;
            case Action::DeleteBack: {
                const std::size_t from = edit::Prev(value_, pos_);
                value_.erase(from, pos_ - from);
                pos_ = from;
                break;
            }
            case Action::DeleteForward:
                value_.erase(pos_, edit::Next(value_, pos_) - pos_);
                break;
            case Action::DeleteWordBack: {
                const std::size_t from = edit::WordLeft(value_, pos_);
                value_.erase(from, pos_ - from);
                pos_ = from;
                break;
            }
            case Action::DeleteToStart:
                value_.erase(0, pos_);
                pos_ = 0;
                break;
            case Action::DeleteToEnd:
                value_.erase(pos_);
                break;
            case Action::Up:
            case Action::Down:
            case Action::PageUp:
            case Action::PageDown:
            case Action::None:
                // Unused keys, "enter" among them, leave the text, the view and the blink chain
                // alone.
                return {};
        }
    }
    pos_ = edit::Snap(value_, pos_);
    scrollToCursor();
    return cursor_.Reset();
}

// The left edge is first put back on a boundary no later than the cursor, as an edit may have
// removed the text it pointed into.
void TextInput::scrollToCursor() {
    if (offset_ > pos_) offset_ = pos_;
    offset_ = edit::Snap(value_, offset_);
    if (width_ <= 0) {
        offset_ = 0;
        return;
    }
    // The columns the cursor covers: its cluster's width, or 1 for the space drawn at the end.
    // With width 5 and the cursor after "abcdefg", the left edge moves to 3, where 4 + 1 columns
    // fit.
    auto cursorCell = [this] { return pos_ < value_.size() ? edit::Width(value_, pos_, edit::Next(value_, pos_)) : 1; };
    // Scroll right until the cursor's cell fits.
    while (offset_ < pos_ && edit::Width(value_, offset_, pos_) + cursorCell() > width_)
        offset_ = edit::Next(value_, offset_);
    // Scroll back left while the text up to the end still fits (after deletions).
    while (offset_ > 0) {
        const std::size_t prev = edit::Prev(value_, offset_);
        // Deleting the "g" from that example leaves "abcdef": from 2 the tail needs 4 + 1 columns
        // and fits, from 1 it needs 6, so the left edge settles at 2.
        const int tail = edit::Width(value_, prev, value_.size()) + (pos_ == value_.size() ? 1 : 0);
        if (tail > width_) break;
        offset_ = prev;
    }
}

std::string TextInput::View() const {
    // The prompt comes on top of width_, as `used` counts only what follows it.
    std::string out = Prompt;
    int used = 0;
    const int limit = width_ > 0 ? width_ : -1;
    auto fits = [&](int w) { return limit < 0 || used + w <= limit; };

    if (value_.empty() && !Placeholder.empty()) {
        std::string_view ph = Placeholder;
        std::size_t first = edit::Next(ph, 0);
        int w = edit::Width(ph, 0, first);
        if (fits(w)) {
            out += cursor_.Render(ph.substr(0, first));
            used += w;
            std::string rest = limit < 0 ? std::string(ph.substr(first))
                                         : render::TruncateDisplay(ph.substr(first), limit - used);
            used += render::DisplayWidth(rest);
            out += edit::PlaceholderStyle().Render(rest);
        }
    } else {
        std::size_t at = offset_;
        while (at < value_.size()) {
            const std::size_t next = edit::Next(value_, at);
            const int w = edit::Width(value_, at, next);
            // A wide character that would cross the edge is left out and its column padded: at
            // width 5 with 4 used, 4 + 2 is too much and one space follows.
            if (!fits(w)) break;
            std::string_view cluster = std::string_view(value_).substr(at, next - at);
            out += at == pos_ ? cursor_.Render(cluster) : std::string(cluster);
            used += w;
            at = next;
        }
        // scrollToCursor() has counted one column for this cell.
        if (pos_ == value_.size() && fits(1)) {
            out += cursor_.Render(" ");
            used += 1;
        }
    }
    // Without a limit, `limit` is -1 and nothing is appended.
    if (limit > used) out.append(static_cast<std::size_t>(limit - used), ' ');
    return out;
}

}  // namespace lm::tui::widgets
