#include "cli/columns.hpp"

#include <algorithm>

#include "base/strings.hpp"
#include "cli/helpers.hpp"
#include "cli/person.hpp"
#include "cli/person_printers.hpp"

namespace lm::cli {

void ColumnWriter::Write(std::string_view text) {
    if (lines_.empty() || lines_.back().ended) lines_.emplace_back();
    for (char c : text) {
        Line& line = lines_.back();
        if (line.cells.empty()) line.cells.emplace_back();
        if (c == '\t') {
            line.cells.emplace_back();
        } else if (c == '\n') {
            line.ended = true;
            lines_.emplace_back();
        } else {
            line.cells.back() += c;
        }
    }
    if (!lines_.empty() && lines_.back().cells.empty() && !lines_.back().ended) lines_.pop_back();
}

void ColumnWriter::Flush() {
    // A line left open ends with the cell being written; an empty open cell is no cell.
    if (!lines_.empty() && !lines_.back().ended && lines_.back().cells.size() > 1 && lines_.back().cells.back().empty())
        lines_.back().cells.pop_back();
    for (auto& line : lines_) {
        for (auto& cell : line.cells) cell = truncate(cell, maxCell_);
    }
    if (ForPerson()) {
        flushForPerson();
    } else {
        std::vector<std::size_t> widths;
        writeBlock(0, lines_.size(), widths);
    }
    lines_.clear();
    out_.flush();
}

// Every run of lines with the same number of cells is one table.
void ColumnWriter::flushForPerson() {
    const int columns = TerminalColumns();
    TableSpec spec;
    spec.free = free_;
    spec.gap = static_cast<int>(padding_);
    std::size_t i = 0;
    while (i < lines_.size()) {
        const std::size_t cells = lines_[i].cells.size();
        std::vector<std::vector<std::string>> rows;
        std::size_t j = i;
        for (; j < lines_.size() && lines_[j].cells.size() == cells && (j == i || lines_[j - 1].ended); ++j)
            rows.push_back(lines_[j].cells);
        std::string text = cells > 1 ? layoutTable(rows, spec, columns) : std::string();
        if (cells <= 1) {
            for (const auto& row : rows) text += (row.empty() ? std::string() : row[0]) + "\n";
        }
        if (!lines_[j - 1].ended && !text.empty()) text.pop_back();
        out_ << text;
        i = j;
    }
}

// Lines [first, last) share the columns in `widths`. Within them, every run of consecutive lines that has
// a tab-terminated cell at the next index forms a block whose width is measured, and the lines of that run
// are laid out with it, recursively for the columns further right.
void ColumnWriter::writeBlock(std::size_t first, std::size_t last, std::vector<std::size_t>& widths) {
    const std::size_t column = widths.size();
    auto hasColumn = [&](std::size_t i) { return column + 1 < lines_[i].cells.size(); };
    std::size_t written = first;
    std::size_t i = first;
    while (i < last) {
        if (!hasColumn(i)) {
            ++i;
            continue;
        }
        for (; written < i; ++written) writeLine(lines_[written], widths);
        std::size_t width = 0;
        const std::size_t start = i;
        for (; i < last && hasColumn(i); ++i)
            width = std::max(width, CountCodePoints(lines_[i].cells[column]) + padding_);
        widths.push_back(width);
        writeBlock(start, i, widths);
        widths.pop_back();
        written = i;
    }
    for (; written < last; ++written) writeLine(lines_[written], widths);
}

void ColumnWriter::writeLine(const Line& line, const std::vector<std::size_t>& widths) {
    for (std::size_t j = 0; j < line.cells.size(); ++j) {
        if (j < widths.size()) out_ << padRight(line.cells[j], widths[j]);
        else out_ << line.cells[j];
    }
    if (line.ended) out_ << '\n';
}

}  // namespace lm::cli
