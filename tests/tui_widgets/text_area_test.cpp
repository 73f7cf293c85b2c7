/*
 * Drives a multi-line text field with keys and pastes and checks its value and its drawn rows.
 * Most tests build a focused field of 12 columns through area, feed it messages, then compare
 * Value or the view with styles removed. Wrapping, cursor movement and scrolling are measured in
 * display columns, so Chinese text, two columns a character, appears beside ASCII throughout.
 */
#include "tui/widgets/text_area.hpp"

#include <gtest/gtest.h>

#include <string>

#include "render/display.hpp"
#include "widget_helpers.hpp"

namespace lm::tui::widgets {
namespace {

using testing::feed;
using testing::keys;
using testing::plainLines;
using testing::typed;

// Width 12 with the prompt "│ " leaves 10 columns: rows wrap at 9, one column for the cursor.
TextArea area(const std::string& value, int height = 4) {
    // The cursor stands at the end of the text afterwards, and the key sequences in the tests
    // count from there.
    TextArea a;
    a.SetWidth(12);
    a.SetHeight(height);
    a.SetValue(value);
    (void)a.Focus();
    return a;
}

TEST(TextArea, EditingKeys) {
    struct Case {
        const char* name;
        std::string start;  // cursor at the end
        std::vector<Msg> msgs;
        std::string want;
    };
    // In the paste case "\r\n" and a lone "\r" each become one line break, the tab becomes four
    // spaces and the bell character is dropped.
    const Case cases[] = {
        {"enter breaks the line", "ab", keys({"left", "enter"}), "a\nb"},
        {"backspace at a line start joins", "ab\ncd", keys({"home", "backspace"}), "abcd"},
        {"delete at a line end joins", "ab\ncd", keys({"up", "end", "delete"}), "abcd"},
        {"left crosses the line start", "ab\ncd", keys({"home", "left", "x"}), "abx\ncd"},
        {"right crosses the line end", "ab\ncd", keys({"up", "end", "right", "x"}), "ab\nxcd"},
        {"ctrl+k joins at the line end", "ab\ncd", keys({"up", "end", "ctrl+k"}), "abcd"},
        {"ctrl+u clears before the cursor", "abc", keys({"left", "ctrl+u"}), "c"},
        {"ctrl+w deletes a word", "foo bar", keys({"ctrl+w"}), "foo "},
        {"keys q and g are text", "", typed("qg"), "qg"},
        {"a paste keeps its lines", "", {Msg(PasteMsg{"a\r\nb\rc\td\x07"})}, "a\nb\nc    d"},
        {"tab is not inserted", "a", keys({"tab"}), "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextArea a = area(c.start);
        feed(a, c.msgs);
        EXPECT_EQ(a.Value(), c.want);
    }
}

TEST(TextArea, CharacterLimitCountsLineBreaks) {
    TextArea a = area("");
    a.CharLimit = 5;
    feed(a, typed("ab"));
    feed(a, keys({"enter"}));
    // "ab" and the line break use three of the five places, so c and d still fit while e and f are
    // dropped.
    feed(a, typed("cdef"));
    EXPECT_EQ(a.Value(), "ab\ncd");
    a.SetValue("123456789");
    EXPECT_EQ(a.Value(), "12345");
    a.CharLimit = 20000;
    a.SetValue(std::string(30000, 'x'));
    EXPECT_EQ(a.Value().size(), 20000u);
}

TEST(TextArea, SoftWrapsByDisplayWidth) {
    TextArea a = area("abcdefghijkl\n中文中文中文");
    // Nine letters fill the first row and "jkl" moves down. A fifth wide character would need 10
    // columns where 9 are allowed, so that row holds four and ends with two blanks.
    EXPECT_EQ(plainLines(a.View()), (std::vector<std::string>{
                                        "│ abcdefghi ",
                                        "│ jkl       ",
                                        "│ 中文中文  ",
                                        "│ 中文      ",
                                    }));
    for (const auto& line : plainLines(a.View())) EXPECT_EQ(render::DisplayWidth(line), 12);
}

// The text of each row of a view, without the prompt and trailing spaces, up to the last
// row with text.
std::vector<std::string> textRows(const std::string& view) {
    std::vector<std::string> rows;
    for (const auto& line : plainLines(view)) {
        // The prompt is cut off by its length in bytes, which is 4 although it shows as 2 columns,
        // because the bar takes three bytes in UTF-8.
        std::string text = line.substr(std::string("│ ").size());
        while (!text.empty() && text.back() == ' ') text.pop_back();
        // Blank rows between others are kept, so the position in the result still matches the row
        // on screen.
        rows.push_back(text);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

TEST(TextArea, WrapsAfterSpacesWhereThereAreAny) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> want;
    };
    // Rows of at most 9 columns.
    const Case cases[] = {
        {"words move whole", "one two three four", {"one two", "three", "four"}},
        {"a word longer than a row is cut", "a verylongwordhere", {"a", "verylongw", "ordhere"}},
        {"Chinese wraps by character", "中文 中文中文中文", {"中文", "中文中文", "中文"}},
        {"a space at the edge starts the next row", "abcdefghi jk", {"abcdefghi", " jk"}},
    };
    // "one two" takes 7 columns and "three" no longer fits, so it moves whole. "verylongwordhere"
    // is longer than any row, so it starts a new one and is cut after nine letters. In the last
    // case the letters fill the row exactly, which leaves the space to open the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextArea a = area(c.text, 4);
        a.Blur();
        EXPECT_EQ(textRows(a.View()), c.want);
    }
}

TEST(TextArea, CursorMovesByVisualRowsKeepingTheColumn) {
    struct Case {
        const char* name;
        std::vector<Msg> msgs;
        std::string insert;
        std::string want;
    };
    // "abcdefghijkl" wraps as "abcdefghi" + "jkl"; then "中文中文中文" as "中文中文" + "中文".
    const std::string text = "abcdefghijkl\n中文中文中文";
    // The cursor starts at column 4 of the last row. Going up, it passes "jkl", which has only 3
    // columns, yet lands at column 4 again in "abcdefghi", so the goal column outlives the short
    // row. In the case that goes down, column 3 falls in the middle of the second wide character,
    // and the cursor stops before it.
    const Case cases[] = {
        {"up from the end of a wrapped line keeps the column within the row", keys({"up"}), "|",
         "abcdefghijkl\n中文|中文中文"},
        {"up twice reaches the previous line's second row", keys({"up", "up"}), "|",
         "abcdefghijkl|\n中文中文中文"},
        {"up keeps the goal column over a short row", keys({"up", "up", "up"}), "|",
         "abcd|efghijkl\n中文中文中文"},
        {"down from the first row lands inside a wide character's column", keys({"ctrl+a", "up", "up", "up", "right", "right", "right", "down", "down"}), "|",
         "abcdefghijkl\n中|文中文中文"},
        {"up on the first row goes to its start", keys({"up", "up", "up", "up"}), "|",
         "|abcdefghijkl\n中文中文中文"},
        {"down on the last row goes to its end", keys({"home", "down"}), "|",
         "abcdefghijkl\n中文中文|中文"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextArea a = area(text, 6);
        feed(a, c.msgs);
        // The inserted bar marks the cursor, so one comparison of the value checks both text and
        // position.
        a.InsertString(c.insert);
        EXPECT_EQ(a.Value(), c.want);
    }
}

TEST(TextArea, ScrollsToKeepTheCursorVisible) {
    TextArea a = area("1\n2\n3\n4\n5\n6", 3);
    EXPECT_EQ(plainLines(a.View())[2], "│ 6         ");
    feed(a, keys({"up", "up", "up", "up"}));
    EXPECT_EQ(plainLines(a.View())[0], "│ 2         ");
    a.SetHeight(2);
    EXPECT_EQ(plainLines(a.View()), (std::vector<std::string>{"│ 2         ", "│ 3         "}));
}

TEST(TextArea, EmptyShowsThePlaceholderCut) {
    TextArea a;
    a.Placeholder = "正文，支持 Markdown。Enter 换行。";
    a.SetWidth(12);
    a.SetHeight(2);
    (void)a.Focus();
    // Four wide characters take 8 columns and the ellipsis 1, which leaves one blank of the 10
    // columns after the prompt.
    EXPECT_EQ(plainLines(a.View()), (std::vector<std::string>{"│ 正文，支… ", "│           "}));
}

TEST(TextArea, ViewIsExactlyTheGivenSize) {
    for (int width : {5, 12, 40}) {
        SCOPED_TRACE(width);
        TextArea a = area("中文 mixed text 中文, long enough to wrap a few times over\n\nend", 5);
        // The width changes after the text is set, so the rows must be wrapped anew. At 5, the
        // prompt leaves 3 columns, room for just one wide character in a row.
        a.SetWidth(width);
        const auto lines = plainLines(a.View());
        ASSERT_EQ(lines.size(), 5u);
        for (const auto& line : lines) EXPECT_EQ(render::DisplayWidth(line), width);
    }
}

}  // namespace
}  // namespace lm::tui::widgets
