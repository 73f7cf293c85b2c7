/*
 * Checks how a list keeps its selection and its visible window in step with its rows. One test
 * drives the selection by keys, by direct calls and by replacing the rows; the other draws ten
 * rows at several heights. Both start from a helper whose rows hold their own index, so a row's
 * text tells its position.
 */
#include "tui/widgets/select_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/display.hpp"

namespace lm::tui::widgets {
namespace {

SelectList<int> numbers(int n, int selected) {
    std::vector<int> rows;
    for (int i = 0; i < n; ++i) rows.push_back(i);
    SelectList<int> list;
    list.Reset(std::move(rows));
    list.Select(selected);
    return list;
}

// The selection never leaves the rows: not under the keys, not when fewer rows arrive.
TEST(SelectList, SelectionStaysWithinTheRows) {
    auto list = numbers(3, 0);
    EXPECT_TRUE(list.HandleKey("k"));
    EXPECT_EQ(list.Selected(), 0);
    for (const char* key : {"j", "down", "j", "j"}) EXPECT_TRUE(list.HandleKey(key));
    EXPECT_EQ(list.Selected(), 2);
    EXPECT_TRUE(list.HandleKey("up"));
    EXPECT_EQ(list.Selected(), 1);
    // An unhandled key returns false, so the owner of the list can act on it. Keys are
    // case-sensitive: "J" is not "j".
    EXPECT_FALSE(list.HandleKey("enter"));
    EXPECT_FALSE(list.HandleKey("J"));

    list.Select(2);
    list.Apply({7, 8});
    EXPECT_EQ(list.Selected(), 1) << "a shorter list moves the selection to its last row";
    EXPECT_EQ(*list.Current(), 8);
    list.Apply({4, 5, 6, 7});
    EXPECT_EQ(list.Selected(), 1) << "new rows keep the selection";
    list.Apply({});
    EXPECT_EQ(list.Selected(), 0);
    EXPECT_EQ(list.Current(), nullptr);
    // A movement key counts as handled even when there is no row to move to.
    EXPECT_TRUE(list.HandleKey("j"));
    EXPECT_EQ(list.Selected(), 0);
    list.Select(-4);
    EXPECT_EQ(list.Selected(), 0);
}

// The window starts at the top until the selection passes the first screen; then the
// selected row is the last one shown. Rows are marked, padded and the selected one styled.
TEST(SelectList, ViewKeepsTheSelectedRowVisible) {
    const Style bold = Style().Bold();
    const auto format = [](const int& n) { return "row " + std::to_string(n); };
    struct Case {
        int selected, visible, first, count;
    };
    // Selecting 9 with 5 visible starts at 9 - 5 + 1 = 5. A height of 0 still shows the selected
    // row, and a height of 20 shows the ten rows without blank ones.
    for (const Case c : {Case{0, 5, 0, 5}, Case{4, 5, 0, 5}, Case{5, 5, 1, 5}, Case{9, 5, 5, 5}, Case{3, 0, 3, 1}, Case{0, 20, 0, 10}}) {
        SCOPED_TRACE(c.selected * 100 + c.visible);
        auto list = numbers(10, c.selected);
        EXPECT_EQ(list.WindowStart(std::max(c.visible, 1)), c.first);
        std::vector<std::string> lines{"head"};
        // The rows are appended, so "head" must survive in front of them.
        list.AppendView(lines, 12, c.visible, bold, format);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.count) + 1);
        EXPECT_EQ(lines[0], "head");
        for (int i = 0; i < c.count; ++i) {
            const int row = c.first + i;
            const std::string plain = (row == c.selected ? "> row " : "  row ") + std::to_string(row);
            const std::string want = render::PadRightDisplay(plain, 12);
            EXPECT_EQ(lines[static_cast<std::size_t>(i) + 1], row == c.selected ? bold.Render(want) : want);
        }
    }
}

}  // namespace
}  // namespace lm::tui::widgets
