/*
 * Checks the helpers that make text fit for a terminal, parse and print times, trim and shorten
 * strings, and build error messages. Tables of inputs and expected results drive the larger tests,
 * and a trace names the failing row. The text cases work on raw UTF-8, including malformed bytes,
 * and lengths are counted in code points, not bytes.
 */
#include <gtest/gtest.h>

#include "base/result.hpp"
#include "base/strings.hpp"
#include "base/terminal_text.hpp"
#include "base/time.hpp"

namespace lm {
namespace {

TEST(SafeText, NeutralisesControlCharacters) {
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    };
    // The UTF-8 bytes of U+FFFD, the replacement character.
    const std::string r = "\xEF\xBF\xBD";
    // Each malformed byte is replaced on its own, so the cut-off sequence E4 BD gives two marks,
    // while the valid two-byte C2 9B gives one. The literals are split before "31m" because a hex
    // escape would otherwise take in the digits 3 and 1. The last row holds code points right next
    // to the replaced ones, such as U+2027 before U+2028, to pin the range ends.
    const Case cases[] = {
        {"plain and CJK kept", "你好, world", "你好, world"},
        {"line feed and tab kept", "a\nb\tc", "a\nb\tc"},
        {"escape sequence in a title", "\x1b]0;pwned\x07\x1b[2J标题", r + "]0;pwned" + r + r + "[2J标题"},
        {"carriage return", "a\rb", "a" + r + "b"},
        {"DEL", "a\x7f", "a" + r},
        {"C1 CSI as a code point", "a\xC2\x9B" "31m", "a" + r + "31m"},
        {"stray byte", "a\x9b" "31m", "a" + r + "31m"},
        {"truncated sequence", "\xE4\xBD", r + r},
        {"overlong", "\xC0\xAF", r + r},
        {"right-to-left override", "BTC\u202E1 量数", "BTC" + r + "1 量数"},
        {"every bidirectional control and separator",
         "\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069\u200E\u200F\u061C\u2028\u2029",
         r + r + r + r + r + r + r + r + r + r + r + r + r + r},
        {"neighbours kept", "\u200D\u2027\u202F\u2065\u206A\u061B", "\u200D\u2027\u202F\u2065\u206A\u061B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SafeText(c.in), c.want);
    }
    // The single-line variant also replaces the line feed and tab that SafeText keeps.
    EXPECT_EQ(SafeLine("a\nb\tc"), "a" + r + "b" + r + "c");
}

TEST(Time, RoundTripsRFC3339) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Fractions lose trailing zeros, so .120 comes back as .12, while the offset is kept and not
    // converted to UTC.
    const Case cases[] = {
        {"2024-03-07T14:05:00Z", "2024-03-07T14:05:00Z"},
        {"2024-03-07T14:05:00.120+08:00", "2024-03-07T14:05:00.12+08:00"},
        {"2013-02-05T21:29:00.280Z", "2013-02-05T21:29:00.28Z"},
        {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
        {"1969-12-31T23:59:59.000000001-05:30", "1969-12-31T23:59:59.000000001-05:30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto t = ParseRFC3339(c.in);
        ASSERT_TRUE(t) << t.error().message;
        EXPECT_EQ(FormatRFC3339(*t), c.out);
    }
    EXPECT_TRUE(ParseRFC3339("0001-01-01T00:00:00Z")->IsZero());
    // 14:05 at +08:00 is 06:05 UTC, so both must give the same seconds.
    EXPECT_EQ(ParseRFC3339("2024-03-07T14:05:00+08:00")->seconds, ParseRFC3339("2024-03-07T06:05:00Z")->seconds);
    // Among the refused forms are a day that does not exist, a missing zone, a space in place of
    // T, a dot without digits and trailing text.
    for (const char* bad : {"", "2024-03-07", "2024-02-30T00:00:00Z", "2024-03-07T14:05:00", "2024-03-07 14:05:00Z",
                            "2024-03-07T14:05:00.Z", "2024-03-07T14:05:00Zjunk"})
        EXPECT_FALSE(ParseRFC3339(bad)) << bad;
}

TEST(Strings, TrimsUnicodeSpace) {
    // The ideographic and no-break spaces at the ends go; the space between the letters stays.
    EXPECT_EQ(TrimSpace("\u3000 x y\u00a0\n"), "x y");
    EXPECT_EQ(TrimSpace("   "), "");
    EXPECT_EQ(CountCodePoints("中文ab"), 4u);
}

TEST(ForumError, MessagePrefersErrorsThenTextThenType) {
    EXPECT_EQ((ForumError{404, {"A", "B"}, "x", "t", 0}).ErrorMessage(), "A; B");
    EXPECT_EQ((ForumError{500, {}, "word", "t", 0}).ErrorMessage(), "word");
    EXPECT_EQ((ForumError{403, {}, "", "invalid_access", 0}).ErrorMessage(), "invalid_access");
    EXPECT_EQ((ForumError{502, {}, "", "", 0}).ErrorMessage(), "HTTP 502");
    // Wrapping puts a prefix on the message only; the forum error and its status code must remain
    // reachable.
    Error wrapped = wrap("decode /x: ", fail(ForumError{500, {}, "boom", "", 0}).value()).value();
    ASSERT_NE(wrapped.Forum(), nullptr);
    EXPECT_EQ(wrapped.Forum()->StatusCode, 500);
    EXPECT_EQ(wrapped.message, "decode /x: boom");
}

}  // namespace
}  // namespace lm

namespace lm {
namespace {

TEST(TruncateCodePoints, CutsOnCharacterBoundaries) {
    struct Case {
        const char* name;
        std::string in;
        std::size_t limit;
        std::string want;
    };
    // The ellipsis counts towards the limit: "abcd" at 3 keeps two characters and adds it. At 0
    // there is no room even for that, so the result is empty.
    const Case cases[] = {
        {"short", "abc", 3, "abc"},
        {"one over", "abcd", 3, "ab…"},
        {"wide characters count once", "中文标题", 3, "中文…"},
        {"stray bytes count as one", "a\xff\xfe" "bc", 3, "a\xff…"},
        {"zero", "abc", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TruncateCodePoints(c.in, c.limit), c.want);
    }
}

}  // namespace
}  // namespace lm
