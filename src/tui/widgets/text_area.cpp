/*
 * Keeps the text as a vector of lines and draws it as wrapped rows. The cursor is a line index and
 * a byte offset, while vertical moves, scrolling and drawing use the row table that rows() derives
 * from the text and caches. A key or paste changes the lines and the cursor, then scrollToCursor()
 * moves the window, and View() draws from that state. Whatever changes the text must raise
 * version_ before rows() is next called, or old byte ranges would be applied to new lines. lines_
 * keeps at least one line, so the cursor's line exists even in an empty text.
 */
#include "tui/widgets/text_area.hpp"

#include <algorithm>

#include "render/display.hpp"
#include "tui/runtime/style.hpp"
#include "tui/widgets/text_edit.hpp"

namespace lm::tui::widgets {
// Another width can put the cursor on another wrapped row, so the window is moved after it at
// once.
void TextArea::SetWidth(int width) {
    width_ = width;
    scrollToCursor();
}

void TextArea::SetHeight(int height) {
    height_ = std::max(height, 1);
    scrollToCursor();
}

// The floor of 3 leaves rows() two columns to wrap in besides the cursor's own, enough for one
// wide character. With a prompt of two columns, width 40 gives 38 and width 4 gives 3.
int TextArea::textWidth() const { return std::max(width_ - render::DisplayWidth(Prompt), 3); }

void TextArea::SetValue(std::string_view value) {
    lines_.assign(1, std::string());
    // insert() returns early when it has nothing to add, so clearing the text has to raise the
    // version here.
    ++version_;
    row_ = 0;
    col_ = 0;
    goal_ = -1;
    offset_ = 0;
    insert(value);
    cursor_.Reset();
}

std::string TextArea::Value() const {
    std::string out;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines_[i];
    }
    return out;
}

void TextArea::InsertString(std::string_view text) { insert(text); }

Cmd TextArea::Focus() { return cursor_.Focus(); }

void TextArea::Blur() { cursor_.Blur(); }

// Code points that may still be added: -1 without a limit, 0 when full. With CharLimit 10 and the
// lines "abc" and "de", 1 break + 3 + 2 makes 6 used and 4 left.
int TextArea::remaining() const {
    if (CharLimit <= 0) return -1;
    int used = static_cast<int>(lines_.size()) - 1;  // the line breaks
    for (const auto& line : lines_) used += edit::CodePoints(line);
    return std::max(CharLimit - used, 0);
}

void TextArea::insert(std::string_view text) {
    std::string clean = edit::CleanLines(text);
    // The view returned points into `clean`, so it is copied before the assignment overwrites it.
    if (const int room = remaining(); room >= 0) clean = std::string(edit::FirstCodePoints(clean, room));
    if (clean.empty()) return;
    ++version_;

    std::string& line = lines_[static_cast<std::size_t>(row_)];
    // The line is split at the cursor and the tail put back after the last inserted part.
    // Inserting "x\ny" between "ab" and "cd" gives "abx" and "ycd", with the cursor after the "y".
    std::string tail = line.substr(col_);
    line.erase(col_);
    std::size_t start = 0;
    int at = row_;
    while (true) {
        const std::size_t nl = clean.find('\n', start);
        const std::string_view part = std::string_view(clean).substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        // The line is looked up by index on each turn, because inserting into lines_ can move the
        // strings and leave `line` dangling.
        lines_[static_cast<std::size_t>(at)] += part;
        if (nl == std::string::npos) break;
        lines_.insert(lines_.begin() + at + 1, std::string());
        ++at;
        start = nl + 1;
    }
    std::string& last = lines_[static_cast<std::size_t>(at)];
    const std::size_t cursor = last.size();
    last += tail;
    row_ = at;
    // The inserted text and the tail may join into one cluster, for example when the tail begins
    // with a combining mark; the cursor then moves to that cluster's end.
    col_ = edit::Snap(last, cursor);
    goal_ = -1;
    scrollToCursor();
}

// Wraps the whole text again only when its version or the text width differs from the cached one.
// The reference returned is to the cache itself, so its content changes with the next re-wrap.
const std::vector<TextArea::Row>& TextArea::rows() const {
    if (version_seen_ == version_ && width_seen_ == textWidth()) return rows_;
    const int wrap = textWidth() - 1;  // one column stays free for the cursor at a row's end
    std::vector<Row>& out = rows_;
    out.clear();
    for (std::size_t li = 0; li < lines_.size(); ++li) {
        const std::string& line = lines_[li];
        const int line_index = static_cast<int>(li);
        std::size_t start = 0;
        int used = 0;
        std::size_t at = 0;
        std::size_t spaceEnd = 0;  // just after the row's last space, 0 when it has none
        int spaceUsed = 0;         // the row's width up to there
        while (at < line.size()) {
            const std::size_t next = edit::Next(line, at);
            const int w = edit::Width(line, at, next);
            // `at > start` gives each row at least one cluster, so the loop advances even if a
            // cluster is wider than `wrap`.
            if (used + w > wrap && at > start) {
                // Break after the last space when the row has one, else before this character.
                const std::size_t cut = spaceEnd > start ? spaceEnd : at;
                // With `wrap` 5, "ab cdef" overflows at "e": the row ends after the space at byte
                // 3, and "cd", already measured, carries 5 - 3 = 2 columns to the next row.
                out.push_back(Row{line_index, start, cut});
                used = cut == at ? 0 : used - spaceUsed;
                start = cut;
                spaceEnd = 0;
                continue;  // the same character again, on the new row
            }
            used += w;
            if (line[at] == ' ') {
                spaceEnd = next;
                spaceUsed = used;
            }
            at = next;
        }
        // The rest of the line, pushed even when empty, so an empty line still has a row for the
        // cursor.
        out.push_back(Row{line_index, start, line.size()});
    }
    version_seen_ = version_;
    width_seen_ = textWidth();
    return out;
}

// An offset where one row ends and the next begins counts as the next row's start; only a line's
// last row owns its end. With rows 0 to 3 and 3 to 7, offset 3 is on the second row, and so is 7.
int TextArea::cursorRow(const std::vector<Row>& rows) const {
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        if (row.line != row_) continue;
        const bool lastOfLine = r + 1 == rows.size() || rows[r + 1].line != row_;
        if (col_ < row.end || (col_ == row.end && lastOfLine)) return static_cast<int>(r);
    }
    return 0;
}

void TextArea::moveVertical(int delta) {
    const auto& all = rows();
    const int r = cursorRow(all);
    const Row& cur = all[static_cast<std::size_t>(r)];
    const std::string& curLine = lines_[static_cast<std::size_t>(row_)];
    // The goal is set by the first vertical move and kept by those that follow, so passing through
    // a short row doesn't lose the column.
    if (goal_ < 0) goal_ = edit::Width(curLine, cur.start, col_);
    const int target = std::clamp(r + delta, 0, static_cast<int>(all.size()) - 1);
    if (target == r) {
        // Up on the first row goes to its start, down on the last to its end.
        col_ = delta < 0 ? cur.start : cur.end;
        // The cursor has left the goal column, so the next vertical move measures it afresh.
        goal_ = -1;
        return;
    }
    const Row& to = all[static_cast<std::size_t>(target)];
    const std::string& line = lines_[static_cast<std::size_t>(to.line)];
    const bool lastOfLine = static_cast<std::size_t>(target) + 1 == all.size() ||
                            all[static_cast<std::size_t>(target) + 1].line != to.line;
    std::size_t at = to.start;
    int used = 0;
    while (at < to.end) {
        const std::size_t next = edit::Next(line, at);
        const int w = edit::Width(line, at, next);
        // A goal in the middle of a wide character stops before it: with goal 3 and characters two
        // columns wide, the cursor lands on column 2.
        if (used + w > goal_) break;
        if (next == to.end && !lastOfLine) break;  // the row's end is the next row's start
        used += w;
        at = next;
    }
    row_ = to.line;
    col_ = at;
}

void TextArea::scrollToCursor() {
    const auto& all = rows();
    const int r = cursorRow(all);
    const int total = static_cast<int>(all.size());
    if (r < offset_) offset_ = r;
    if (r >= offset_ + height_) offset_ = r - height_ + 1;
    // After deletions the window may reach past the last row. Pulling it back fills it again and
    // still shows the cursor: 10 rows at height 6 allow an offset up to 4, 5 rows only 0.
    offset_ = std::clamp(offset_, 0, std::max(0, total - height_));
}

Cmd TextArea::Update(const Msg& msg) {
    if (!cursor_.Focused()) return {};
    if (const auto* paste = msg.As<PasteMsg>()) {
        insert(paste->Text);
        return cursor_.Reset();
    }
    const auto* key = msg.As<KeyMsg>();
    // Anything but a paste or a key goes to the cursor, which picks out its own blink messages.
    if (key == nullptr) return cursor_.Update(msg);

    const std::string& k = key->Name;
    // Valid only until a line is inserted or joined to the one before; the code after the switch
    // looks the line up again.
    std::string& line = lines_[static_cast<std::size_t>(row_)];
    const int lastRow = static_cast<int>(lines_.size()) - 1;
    bool vertical = false;
    auto joinNext = [this] {
        lines_[static_cast<std::size_t>(row_)] += lines_[static_cast<std::size_t>(row_) + 1];
        lines_.erase(lines_.begin() + row_ + 1);
    };
    // The cursor goes to the seam, so the old length of the previous line is taken before the
    // append, and row_ drops only after the erase has used it.
    auto joinPrev = [this] {
        std::string& prev = lines_[static_cast<std::size_t>(row_) - 1];
        col_ = prev.size();
        prev += lines_[static_cast<std::size_t>(row_)];
        lines_.erase(lines_.begin() + row_);
        --row_;
    };

    using edit::Action;
    // Inserted keys count as None, so the Deletes() check below skips them; insert() raises the
    // version itself.
    const Action action = key->Printable || k == "enter" ? Action::None : edit::KeyAction(k);
    if (key->Printable) {
        insert(k);
    } else if (k == "enter") {
        insert("\n");
    } else {
        switch (action) {
            case Action::Left:
                if (col_ > 0) col_ = edit::Prev(line, col_);
                else if (row_ > 0) col_ = lines_[static_cast<std::size_t>(--row_)].size();
                break;
            case Action::Right:
                if (col_ < line.size()) col_ = edit::Next(line, col_);
                else if (row_ < lastRow) ++row_, col_ = 0;
                break;
            case Action::WordLeft:
                if (col_ > 0) col_ = edit::WordLeft(line, col_);
                else if (row_ > 0) col_ = lines_[static_cast<std::size_t>(--row_)].size();
                break;
            case Action::WordRight:
                if (col_ < line.size()) col_ = edit::WordRight(line, col_);
                else if (row_ < lastRow) ++row_, col_ = 0;
                break;
            case Action::Up:
                moveVertical(-1), vertical = true;
                break;
            case Action::Down:
                moveVertical(1), vertical = true;
                break;
            case Action::PageUp:
                moveVertical(-height_), vertical = true;
                break;
            case Action::PageDown:
                moveVertical(height_), vertical = true;
                break;
            case Action::Home:
                col_ = 0;
                break;
            case Action::End:
                col_ = line.size();
                break;
            case Action::DeleteBack:
                if (col_ > 0) {
                    const std::size_t from = edit::Prev(line, col_);
                    line.erase(from, col_ - from);
                    col_ = from;
                } else if (row_ > 0) {
                    joinPrev();
                }
                break;
            case Action::DeleteForward:
                if (col_ < line.size()) line.erase(col_, edit::Next(line, col_) - col_);
                else if (row_ < lastRow) joinNext();
                break;
            case Action::DeleteWordBack:
                if (col_ > 0) {
                    const std::size_t from = edit::WordLeft(line, col_);
                    line.erase(from, col_ - from);
                    col_ = from;
                } else if (row_ > 0) {
                    joinPrev();
                }
                break;
            case Action::DeleteToStart:
                line.erase(0, col_);
                col_ = 0;
                break;
            case Action::DeleteToEnd:
                if (col_ < line.size()) line.erase(col_);
                else if (row_ < lastRow) joinNext();
                break;
            case Action::None:
                // An unbound key returns before the common steps, leaving the goal column and the
                // blink chain as they were.
                return {};
        }
    }
    if (!vertical) goal_ = -1;
    // This has to come before scrollToCursor(), which reads the wrapped rows. A delete that
    // removed nothing costs just one extra wrap.
    if (edit::Deletes(action)) ++version_;
    // A deletion can bring a base character and a combining mark together, leaving the offset
    // inside the new cluster.
    col_ = edit::Snap(lines_[static_cast<std::size_t>(row_)], col_);
    scrollToCursor();
    return cursor_.Reset();
}

std::string TextArea::View() const {
    const int tw = textWidth();
    const int promptWidth = render::DisplayWidth(Prompt);
    // False when textWidth() was raised to its floor: with a prompt of two columns and width 4, 2
    // + 3 is not 4, and each line then goes through PadRightDisplay.
    const bool exact = promptWidth + tw == width_;
    const auto& all = rows();
    const int cur = cursorRow(all);
    const bool showPlaceholder = lines_.size() == 1 && lines_[0].empty() && !Placeholder.empty();

    std::string out;
    for (int i = 0; i < height_; ++i) {
        if (i > 0) out += '\n';
        std::string text;
        int used = 0;
        const int r = offset_ + i;
        if (showPlaceholder && r == 0) {
            std::string_view ph = Placeholder;
            // The cursor is drawn over the placeholder's first cluster, so it takes no column of
            // its own.
            const std::size_t first = edit::Next(ph, 0);
            text = cursor_.Render(ph.substr(0, first));
            used = edit::Width(ph, 0, first);
            std::string rest = render::TruncateDisplay(ph.substr(first), tw - used);
            // Measured after the cut, since a wide character that didn't fit can leave the rest a
            // column short.
            used += render::DisplayWidth(rest);
            text += edit::PlaceholderStyle().Render(rest);
        } else if (r < static_cast<int>(all.size())) {
            const Row& row = all[static_cast<std::size_t>(r)];
            const std::string& line = lines_[static_cast<std::size_t>(row.line)];
            for (std::size_t at = row.start; at < row.end;) {
                const std::size_t next = edit::Next(line, at);
                std::string_view cluster = std::string_view(line).substr(at, next - at);
                text += (r == cur && at == col_) ? cursor_.Render(cluster) : std::string(cluster);
                used += edit::Width(line, at, next);
                at = next;
            }
            // The cursor stands after the last character of its line, in the column rows() left
            // free, so `used` reaches `tw` at most.
            if (r == cur && col_ == row.end) {
                text += cursor_.Render(" ");
                used += 1;
            }
        }
        // Rows past the end of the text are filled as well, which keeps the view at height_ lines.
        if (tw > used) text.append(static_cast<std::size_t>(tw - used), ' ');
        std::string full = Prompt + text;
        out += exact ? full : render::PadRightDisplay(full, width_);
    }
    return out;
}

}  // namespace lm::tui::widgets
