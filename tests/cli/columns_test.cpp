/*
 * Checks a writer that lines up tab-separated text in columns. Text is collected over any number
 * of `Write` calls and nothing reaches the stream until `Flush`, because a column's width is known
 * only once its rows are all there. Widths count code points, not bytes or terminal cells.
 */
#include "cli/columns.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace lm::cli {
namespace {

TEST(ColumnWriter, AlignsTabSeparatedCellsByCodePoints) {
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    };
    const Case cases[] = {
        {"widest cell plus two; the last cell unpadded", "a\tbb\tc\naaa\tb\tcc\n", "a    bb  c\naaa  b   cc\n"},
        {"a Chinese character counts one", "代码\t名称\nBTC\tBitcoin\n", "代码   名称\nBTC  Bitcoin\n"},
        {"a line without the column ends the block", "a\tb\nx\ncccc\td\n", "a  b\nx\ncccc  d\n"},
        {"inner columns form their own blocks", "a\tb\tc\na\tb\na\tbbbb\tc\n", "a  b  c\na  b\na  bbbb  c\n"},
        {"empty cells are padded too", "\tx\nlong\ty\n", "      x\nlong  y\n"},
        {"a last line without line feed", "ab\tc\na\tb", "ab  c\na   b"},
        {"an empty line", "a\tb\n\nc\td\n", "a  b\n\nc  d\n"},
        {"a trailing tab leaves an empty last cell", "a\t\nbbb\tx\n", "a    \nbbb  x\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        ColumnWriter table(out);
        table.Write(c.in);
        EXPECT_EQ(out.str(), "");  // held back until the flush
        table.Flush();
        EXPECT_EQ(out.str(), c.want);
    }
}

TEST(ColumnWriter, JoinsPiecesWrittenSeparately) {
    std::ostringstream out;
    ColumnWriter table(out);
    // The first piece ends inside a cell and the second right after a tab, so cells must be joined
    // before they are measured. The widest first cell has 5 characters, and adding 2 gives 7.
    table.Write("ID\t时");
    table.Write("间\n12345\t");
    table.Write("09:05\n");
    table.Flush();
    EXPECT_EQ(out.str(), "ID     时间\n12345  09:05\n");
}

TEST(ColumnWriter, CutsHugeCellsBeforeAligning) {
    std::ostringstream out;
    // The arguments are the padding and the cell limit. With a limit of 5, the million X become
    // four and an ellipsis, so the column is 5 + 2 = 7 wide and not a million.
    ColumnWriter table(out, 2, 5);
    table.Write("代码\t名称\n" + std::string(1'000'000, 'X') + "\tBitcoin\nETH\t" + std::string(9, 'e') + "\n");
    table.Flush();
    EXPECT_EQ(out.str(), "代码     名称\nXXXX…  Bitc…\nETH    eeee…\n");
}

}  // namespace
}  // namespace lm::cli
