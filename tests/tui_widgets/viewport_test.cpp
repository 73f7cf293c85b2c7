/*
 * Pins down how a Viewport scrolls and draws text that is taller or shorter than its window. The
 * tests load numbered lines, move the offset through the scrolling methods or key messages, and
 * read back YOffset, AtBottom, VisibleLines or View. Scrolling stops at line count minus window
 * height, so the expected offsets change whenever those sizes do.
 */
#include "tui/widgets/viewport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "render/display.hpp"

namespace lm::tui::widgets {
namespace {

// The newline goes before each line but the first, so n lines hold n - 1 newlines and no empty
// last line is counted.
std::string numbered(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? "\n" : "") + std::string("line ") + std::to_string(i);
    return out;
}

TEST(Viewport, ScrollOperationsKeepTheOffsetInRange) {
    struct Case {
        const char* name;
        int start;
        std::function<void(Viewport&)> op;
        int want;
    };
    // 30 lines in a window of 10: offsets 0 to 20.
    const Case cases[] = {
        {"line down", 0, [](Viewport& v) { v.LineDown(1); }, 1},
        {"line down at the bottom", 20, [](Viewport& v) { v.LineDown(1); }, 20},
        {"line up at the top", 0, [](Viewport& v) { v.LineUp(3); }, 0},
        {"half page down", 0, [](Viewport& v) { v.HalfViewDown(); }, 5},
        {"half page down near the end stops at the last page", 18, [](Viewport& v) { v.HalfViewDown(); }, 20},
        {"half page up", 12, [](Viewport& v) { v.HalfViewUp(); }, 7},
        {"half page up near the top", 3, [](Viewport& v) { v.HalfViewUp(); }, 0},
        {"page down", 4, [](Viewport& v) { v.ViewDown(); }, 14},
        {"page up", 4, [](Viewport& v) { v.ViewUp(); }, 0},
        {"goto bottom", 0, [](Viewport& v) { v.GotoBottom(); }, 20},
        {"goto top", 15, [](Viewport& v) { v.GotoTop(); }, 0},
        {"set offset past the end", 0, [](Viewport& v) { v.SetYOffset(99); }, 20},
        {"set offset below zero", 5, [](Viewport& v) { v.SetYOffset(-4); }, 0},
        {"key down", 0, [](Viewport& v) { v.Update(KeyMsg{"down", false}); }, 1},
        {"key ctrl+d", 0, [](Viewport& v) { v.Update(KeyMsg{"ctrl+d", false}); }, 5},
        {"other keys do nothing", 3, [](Viewport& v) { v.Update(KeyMsg{"j", true}); }, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh viewport per case keeps offsets from carrying over. Content goes in first
        // because SetYOffset clamps to the lines present.
        Viewport v(20, 10);
        v.SetContent(numbered(30));
        v.SetYOffset(c.start);
        c.op(v);
        EXPECT_EQ(v.YOffset(), c.want);
    }
}

TEST(Viewport, ContentShorterThanTheWindowDoesNotScroll) {
    Viewport v(10, 5);
    v.SetContent(numbered(3));
    v.LineDown(2);
    v.HalfViewDown();
    EXPECT_EQ(v.YOffset(), 0);
    EXPECT_TRUE(v.AtBottom());
}

TEST(Viewport, NewContentKeepsTheOffsetUnlessItEndsAboveIt) {
    Viewport v(20, 5);
    v.SetContent(numbered(40));
    v.SetYOffset(30);
    v.SetContent(numbered(50));
    EXPECT_EQ(v.YOffset(), 30) << "kept";
    // 32 lines in 5 rows fill the window up to offset 27, yet 30 is kept, with two lines left to
    // show.
    v.SetContent(numbered(32));
    EXPECT_EQ(v.YOffset(), 30) << "the last line (31) is still at or below the offset";
    v.SetContent(numbered(20));
    EXPECT_EQ(v.YOffset(), 15) << "ends above the offset: to the bottom";
}

TEST(Viewport, ViewIsExactlyTheGivenSize) {
    Viewport v(8, 4);
    v.SetContent("short\n中文中文中文\nabcdefghijk");
    const std::string view = v.View();
    // Each Chinese character takes two columns: three of them and the ellipsis make 7, and a space
    // fills the eighth.
    EXPECT_EQ(view, "short   \n中文中… \nabcdefg…\n        ");
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        std::size_t nl = view.find('\n', start);
        // The last row has no newline, so nl is npos; the count is then huge and substr stops at
        // the end of the text.
        EXPECT_EQ(render::DisplayWidth(view.substr(start, nl - start)), 8);
        start = nl + 1;
    }
    v.SetYOffset(1);
    EXPECT_EQ(v.VisibleLines().size(), 3u) << "offset clamped to 0 for 3 lines in 4 rows";
}

}  // namespace
}  // namespace lm::tui::widgets
