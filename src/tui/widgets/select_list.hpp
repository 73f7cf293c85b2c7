#pragma once
// A list of rows with one selected: the topic, category and notification lists.
//
// The selection stays within 0 … rows − 1 (0 when there are none) under every key and
// whenever new rows arrive. Drawn, the list shows a window of rows that keeps the selected
// one visible: it starts at the top while the selection is on the first screen, and then
// the selected row is the last one shown.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/display.hpp"
#include "tui/runtime/style.hpp"

namespace lm::tui::widgets {

template <class Row>
class SelectList {
public:
    const std::vector<Row>& Rows() const { return rows_; }
    bool Empty() const { return rows_.empty(); }
    std::size_t Size() const { return rows_.size(); }
    int Selected() const { return selected_; }
    // The selected row; nullptr when the list is empty.
    const Row* Current() const { return rows_.empty() ? nullptr : &rows_[static_cast<std::size_t>(selected_)]; }

    void Select(int index) { selected_ = clamp(index); }
    // New rows in place of the old; the selection stays where it was, moved to the last row
    // when the list arrived shorter.
    void Apply(std::vector<Row> rows) {
        rows_ = std::move(rows);
        selected_ = clamp(selected_);
    }
    // New rows with the first one selected.
    void Reset(std::vector<Row> rows = {}) {
        rows_ = std::move(rows);
        selected_ = 0;
    }
    // The rows, moved out to be extended and given back through Apply.
    std::vector<Row> TakeRows() { return std::move(rows_); }

    // "j"/"down" selects the next row, "k"/"up" the one before; true when the key was one
    // of them (the list may be empty and nothing moves).
    bool HandleKey(std::string_view key) {
        if (key == "j" || key == "down") {
            selected_ = clamp(selected_ + 1);
            return true;
        }
        if (key == "k" || key == "up") {
            selected_ = clamp(selected_ - 1);
            return true;
        }
        return false;
    }

    // The index of the first row shown when `visible` rows fit.
    int WindowStart(int visible) const { return selected_ < visible ? 0 : selected_ - visible + 1; }

    // At most `visible` (at least 1) lines, from WindowStart: each "> " on the selected row and
    // "  " on the others, then `format(row)`, the whole padded to `width`; the selected line
    // drawn in `selectedStyle`. Appends to `out`.
    template <class Format>
    void AppendView(std::vector<std::string>& out, int width, int visible, const Style& selectedStyle,
                    Format&& format) const {
        AppendMarkedView(out, width, visible, selectedStyle, [](const Row&) { return false; }, format);
    }

    // As AppendView, with "*" in place of the space after the marker (">*", " *") on the rows
    // `marked` picks.
    template <class Marked, class Format>
    void AppendMarkedView(std::vector<std::string>& out, int width, int visible, const Style& selectedStyle,
                          Marked&& marked, Format&& format) const {
        visible = std::max(visible, 1);
        const int first = WindowStart(visible);
        const int end = std::min(static_cast<int>(rows_.size()), first + visible);
        out.reserve(out.size() + static_cast<std::size_t>(std::max(end - first, 0)));
        for (int i = first; i < end; ++i) {
            const Row& row = rows_[static_cast<std::size_t>(i)];
            const bool isSelected = i == selected_;
            std::string line = isSelected ? ">" : " ";
            line += marked(row) ? "*" : " ";
            line += format(row);
            line = render::PadRightDisplay(line, width);
            out.push_back(isSelected ? selectedStyle.Render(line) : std::move(line));
        }
    }

private:
    int clamp(int index) const {
        if (rows_.empty()) return 0;
        return std::clamp(index, 0, static_cast<int>(rows_.size()) - 1);
    }

    std::vector<Row> rows_;
    int selected_ = 0;
};

}  // namespace lm::tui::widgets
