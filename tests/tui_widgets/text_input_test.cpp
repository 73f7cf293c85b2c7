/*
 * Drives a one-line text field with keys, pastes and blink ticks, and checks its value, cursor
 * position and drawn line. The field takes keys only while focused, so tests call Focus before
 * feeding them. Views are compared without styles where layout matters, and with the escape codes
 * where the cursor itself is checked.
 */
#include "tui/widgets/text_input.hpp"

#include <gtest/gtest.h>

#include <string>

#include "render/display.hpp"
#include "widget_helpers.hpp"

namespace lm::tui::widgets {
namespace {

using testing::feed;
using testing::keys;
using testing::typed;

TEST(TextInput, EditingKeys) {
    struct Case {
        const char* name;
        std::string start;  // value, cursor at the end
        std::vector<Msg> msgs;
        std::string want;
        // Counted in characters, not bytes: two Chinese characters give 2.
        int wantPos;
    };
    // For the word moves, alt+b twice reaches the start and alt+f the end of "foo", so the
    // underscore lands there and the cursor ends at 4. In the paste, the line break and tab become
    // spaces and the escape byte is dropped, but "[31m" stays as text: 13 + 4 characters make 17.
    const Case cases[] = {
        {"typing appends", "", typed("hello"), "hello", 5},
        {"typing Chinese", "", typed("你好"), "你好", 2},
        {"left then type inserts", "ac", keys({"left", "b"}), "abc", 2},
        {"backspace removes one character", "中文", keys({"backspace"}), "中", 1},
        {"backspace removes a whole cluster", "e\xCC\x81", keys({"backspace"}), "", 0},
        {"backspace at the start does nothing", "ab", keys({"home", "backspace"}), "ab", 0},
        {"delete under the cursor", "abc", keys({"home", "delete"}), "bc", 0},
        {"ctrl+a and ctrl+e", "abc", keys({"ctrl+a", "x", "ctrl+e", "y"}), "xabcy", 5},
        {"ctrl+w deletes the word before", "foo bar  ", keys({"ctrl+w"}), "foo ", 4},
        {"alt+b and alt+f move by word", "foo bar", keys({"alt+b", "alt+b", "alt+f", "_"}), "foo_ bar", 4},
        {"ctrl+u deletes before the cursor", "abcd", keys({"left", "ctrl+u"}), "d", 0},
        {"ctrl+k deletes after the cursor", "abcd", keys({"home", "right", "ctrl+k"}), "a", 1},
        {"named keys are not text", "a", keys({"enter", "esc", "tab", "up", "f5"}), "a", 1},
        {"a paste becomes one line", "", {Msg(PasteMsg{"one\ntwo\tthree\x1b[31m"})}, "one two three[31m", 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextInput in;
        in.SetValue(c.start);
        (void)in.Focus();
        feed(in, c.msgs);
        EXPECT_EQ(in.Value(), c.want);
        EXPECT_EQ(in.Position(), c.wantPos);
    }
}

TEST(TextInput, CharacterLimitHoldsForTypingPastingAndSetValue) {
    TextInput in;
    in.CharLimit = 5;
    (void)in.Focus();
    // The two Chinese characters use two of the five places whatever their byte length, so three
    // letters still fit.
    feed(in, typed("中文abcdef"));
    EXPECT_EQ(in.Value(), "中文abc");
    in.SetValue("");
    in.Update(PasteMsg{"1234567"});
    EXPECT_EQ(in.Value(), "12345");
    in.SetValue("abcdefgh");
    EXPECT_EQ(in.Value(), "abcde");
}

TEST(TextInput, IgnoresKeysWhileBlurred) {
    TextInput in;
    feed(in, typed("abc"));
    EXPECT_EQ(in.Value(), "");
    (void)in.Focus();
    feed(in, typed("a"));
    in.Blur();
    feed(in, typed("b"));
    EXPECT_EQ(in.Value(), "a");
}

TEST(TextInput, ViewHasTheExactWidthAndFollowsTheCursor) {
    struct Case {
        const char* name;
        std::string value;
        std::vector<Msg> msgs;
        std::string wantPlain;  // the view without styles
    };
    // Width 6 after the prompt "> ".
    const Case cases[] = {
        {"short text, cursor at the end", "ab", {}, "> ab    "},
        {"long text scrolls to show the end", "abcdefghij", {}, "> fghij "},
        {"home shows the start", "abcdefghij", keys({"home"}), "> abcdef"},
        {"wide characters are never cut", "中文中文中文", {}, "> 中文  "},
        {"a wide character fills to the edge", "中文中文中文", keys({"home"}), "> 中文中"},
        {"empty shows the placeholder", "", {}, "> 标题  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextInput in;
        in.Placeholder = "标题";
        in.SetWidth(6);
        in.SetValue(c.value);
        (void)in.Focus();
        feed(in, c.msgs);
        const std::string view = in.View();
        // The prompt's 2 columns plus the width of 6. With the cursor at the end one column goes
        // to its cell, so "fghij" fills the other five, while of the wide characters only two fit
        // and a blank pads the rest.
        EXPECT_EQ(render::DisplayWidth(view), 8);
        EXPECT_EQ(render::stripANSI(view), c.wantPlain);
    }
}

TEST(TextInput, CursorIsDrawnReversedOnlyWhileFocused) {
    TextInput in;
    in.SetValue("ab");
    // Without focus the cell after the text is still there, only not reversed, so the text keeps
    // its place when focus changes.
    EXPECT_EQ(in.View(), "> ab ");
    (void)in.Focus();
    EXPECT_EQ(in.View(), "> ab\x1b[7m \x1b[27m");
    in.Update(KeyMsg{"left", false});
    // On a character the cursor reverses that character and needs no cell of its own at the end.
    EXPECT_EQ(in.View(), "> a\x1b[7mb\x1b[27m");
}

TEST(TextInput, BlinkTogglesTheCursorAndIgnoresStaleTicks) {
    TextInput in;
    in.SetValue("a");
    Cmd first = in.Focus();
    ASSERT_EQ(first.kind(), Cmd::Kind::Tick);
    Msg tick = first.RunNow();
    ASSERT_TRUE(tick.Is<CursorBlinkMsg>());
    // An accepted tick flips the cursor and returns the command for the next one, so the blinking
    // goes on only as long as each tick is answered.
    Cmd next = in.Update(tick);
    EXPECT_EQ(in.View(), "> a ") << "blinked off";
    // The empty command matters: answering an old tick would start a second chain of ticks beside
    // the first.
    EXPECT_FALSE(in.Update(tick)) << "the same tick again is stale";
    in.Update(next.RunNow());
    EXPECT_EQ(in.View(), "> a\x1b[7m \x1b[27m") << "blinked on";

    TextInput other;
    (void)other.Focus();
    // The message was made for the first input. The second is focused and blinking as well, so it
    // must tell the two apart by more than the message type.
    EXPECT_FALSE(other.Update(next.RunNow())) << "another input's tick";
}

}  // namespace
}  // namespace lm::tui::widgets
