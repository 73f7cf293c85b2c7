#pragma once
// Aligns tab-separated cells into columns for the exchange reports.
//
// A cell is the text up to a tab; the tab-terminated cells at the same index in consecutive lines form a
// column, and every cell of a column is padded to the column's widest cell plus the padding. The text after
// the last tab of a line is written unpadded. Widths count code points, not terminal columns. Nothing
// reaches the stream before Flush.
//
// Every cell is cut to `maxCell` code points (the first maxCell-1 and "…") before the columns are
// measured: the cells come from the exchange, and one huge cell would otherwise pad every row of the
// table to its width.
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace lm::cli {

class ColumnWriter {
public:
    static constexpr std::size_t kMaxCell = 40;

    explicit ColumnWriter(std::ostream& out, std::size_t padding = 2, std::size_t maxCell = kMaxCell)
        : out_(out), padding_(padding), maxCell_(maxCell) {}
    ColumnWriter(const ColumnWriter&) = delete;
    ColumnWriter& operator=(const ColumnWriter&) = delete;

    // Any text; tabs end cells and line feeds end lines.
    void Write(std::string_view text);
    // Writes everything held so far, aligned; a last line without a line feed is written without one.
    // For a person at a terminal (ForPerson) columns are measured in display width instead, and the
    // free column's cells are cut with "…" so that no line is wider than the terminal.
    void Flush();
    // The column of free text (a name, a title) that gives way on a narrow terminal; none by default.
    void SetFreeColumn(std::size_t column) { free_ = column; }

private:
    struct Line {
        std::vector<std::string> cells;  // the last one is the unpadded tail
        bool ended = false;              // terminated by a line feed
    };
    void writeBlock(std::size_t first, std::size_t last, std::vector<std::size_t>& widths);
    void writeLine(const Line& line, const std::vector<std::size_t>& widths);
    void flushForPerson();

    std::ostream& out_;
    std::size_t padding_;
    std::size_t maxCell_;
    std::size_t free_ = static_cast<std::size_t>(-1);
    std::vector<Line> lines_;
};

}  // namespace lm::cli
