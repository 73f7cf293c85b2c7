/*
 * Checks how text is measured in terminal columns and how it is cut, padded, wrapped and stripped
 * of colour sequences to fit. Most tests walk a table of named rows, so a new rule is usually one
 * more row, and the row's name or key is traced into a failure. The ambiguous-width setting is
 * normally passed in, which keeps results independent of the machine's locale. Two tests go beyond
 * fixed rows: one compares the escape stripper with a regular expression over generated strings,
 * the other checks cluster boundaries against a Unicode data file. The last test ties measuring to
 * cutting, padding and wrapping by measuring their output again.
 */
#include "render/display.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/strings.hpp"
#include "fixtures.hpp"

namespace lm::render {
namespace {

constexpr auto kNarrow = AmbiguousWidth::Narrow;
constexpr auto kWide = AmbiguousWidth::Wide;

// Encodes one code point into a fresh string; the conformance test builds its input from these
// pieces, so the size of each piece moves the byte offsets it compares.
std::string utf8(char32_t cp) {
    std::string out;
    AppendUTF8(out, cp);
    return out;
}

// An SGR pair that must measure as zero columns: the coloured rows below expect only the visible
// letters to count.
const std::string kRed = "\x1b[31m";
const std::string kReset = "\x1b[0m";

TEST(Display, Examples) {
    EXPECT_EQ(DisplayWidth("abc", kNarrow), 3);
    EXPECT_EQ(DisplayWidth("中文", kNarrow), 4);
    EXPECT_EQ(DisplayWidth(kRed + "red" + kReset, kNarrow), 3);
    EXPECT_EQ(DisplayWidth("", kNarrow), 0);

    struct Case {
        const char* name;
        std::string in;
        int width;
        std::string want;
    };
    // When text has to be cut, the ellipsis takes its columns out of the width first. For "中文字" at
    // 4, 3 columns are left for text: 中 uses 2, 文 would reach 4, so the result is "中…", only 3
    // columns wide. Text that fits comes back with its colour sequences, while cut text loses
    // them.
    const Case truncations[] = {
        {"fits exactly", "hello", 5, "hello"},
        {"fits with room", "hello", 9, "hello"},
        {"cut", "hello", 4, "hel…"},
        {"width 1 is the ellipsis", "hello", 1, "…"},
        {"width 0", "hello", 0, ""},
        {"negative width", "hello", -3, ""},
        {"wide character left out of the last free column", "中文字", 4, "中…"},
        {"coloured text that fits keeps its colour", kRed + "red" + kReset, 3, kRed + "red" + kReset},
        {"coloured text that is cut loses it", kRed + "hello" + kReset, 4, "hel…"},
        {"zero-width characters after the last kept one stay", "ab\u0301cd", 3, "ab\u0301…"},
        {"empty text", "", 3, ""},
    };
    for (const auto& c : truncations) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TruncateDisplay(c.in, c.width, kNarrow), c.want);
    }

    // Padding starts from the truncated text and fills what is left: "中文字" at 4 is cut to "中…", 3
    // columns, and gets one space. The coloured row gets its space after the reset sequence, so
    // the padding is not coloured.
    const Case pads[] = {
        {"padded", "ab", 4, "ab  "},
        {"cut then padded", "中文字", 4, "中… "},
        {"exact", "abcd", 4, "abcd"},
        {"coloured text pads by its visible width", kRed + "ab" + kReset, 3, kRed + "ab" + kReset + " "},
        {"width 0", "ab", 0, ""},
    };
    for (const auto& c : pads) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PadRightDisplay(c.in, c.width, kNarrow), c.want);
    }

    // Breaks fall between characters, not words. Spaces at a break are dropped, so "abc   " at 3
    // breaks after "abc" and leaves an empty second line, while spaces that open the text are
    // kept. Width 0 gives an empty string, but a character wider than a positive width is still
    // put out: at width 1, "a你b" becomes "a" and then "你b", with no further break after the
    // oversized character.
    const Case wraps[] = {
        {"cut mid-word", "abcdef", 4, "abcd\nef"},
        {"by characters, not words", "ab cd ef", 4, "ab c\nd ef"},
        {"spaces at the cut are dropped", "abcd  ef", 4, "abcd\nef"},
        {"trailing spaces leave one empty line", "abc   ", 3, "abc\n"},
        {"wide character wider than the width stays whole", "你好", 1, "你好"},
        {"the rest after a narrow character", "a你b", 1, "a\n你b"},
        {"empty lines survive", "a\n\nb", 10, "a\n\nb"},
        {"empty text", "", 10, ""},
        {"only the first line keeps leading spaces", "  abcdef", 4, "  ab\ncdef"},
        {"wide characters", "中文字符", 5, "中文\n字符"},
        {"each source line wraps on its own", "abcde\nfg", 3, "abc\nde\nfg"},
        {"trailing newline", "ab\n", 3, "ab\n"},
        {"width 0", "ab", 0, ""},
    };
    for (const auto& c : wraps) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WrapDisplay(c.in, c.width, kNarrow), c.want);
    }
}

TEST(Display, CodePointWidthClasses) {
    struct Case {
        const char* name;
        char32_t cp;
        int narrow;
        int wide;
    };
    // The two numbers differ just for the ambiguous rows, such as the ellipsis at 1 and 2. Zero
    // width takes precedence over ambiguity: U+0300 stays 0 under both settings. A value past
    // U+10FFFF still gets a width, 1, instead of being refused.
    const Case cases[] = {
        {"NUL", 0x00, 0, 0},
        {"escape", 0x1B, 0, 0},
        {"DEL", 0x7F, 0, 0},
        {"C1 control", 0x85, 0, 0},
        {"last C1 control", 0x9F, 0, 0},
        {"soft hyphen", 0xAD, 0, 0},
        {"combining acute", 0x301, 0, 0},
        {"combining enclosing circle", 0x20DD, 0, 0},
        {"zero width space", 0x200B, 0, 0},
        {"zero width joiner", 0x200D, 0, 0},
        {"byte order mark", 0xFEFF, 0, 0},
        {"variation selector 16", 0xFE0F, 0, 0},
        {"conjoining Hangul vowel", 0x1161, 0, 0},
        {"conjoining Hangul final", 0x11A8, 0, 0},
        {"letter", 'a', 1, 1},
        {"no-break space", 0xA0, 1, 1},
        {"CJK ideograph", 0x4E2D, 2, 2},
        {"hiragana", 0x3042, 2, 2},
        {"Hangul syllable", 0xD55C, 2, 2},
        {"Hangul leading consonant", 0x1100, 2, 2},
        {"fullwidth exclamation", 0xFF01, 2, 2},
        {"ideographic space", 0x3000, 2, 2},
        {"emoji", 0x1F600, 2, 2},
        {"regional indicator", 0x1F1E8, 2, 2},
        {"unassigned ideograph", 0x2FFFD, 2, 2},
        {"halfwidth katakana", 0xFF76, 1, 1},
        {"ellipsis", 0x2026, 1, 2},
        {"box drawing", 0x2500, 1, 2},
        {"Greek alpha", 0x3B1, 1, 2},
        {"Cyrillic", 0x416, 1, 2},
        {"section sign", 0xA7, 1, 2},
        {"replacement character", 0xFFFD, 1, 2},
        {"private use", 0xE000, 1, 2},
        {"ambiguous combining mark stays zero", 0x300, 0, 0},
        {"text-style emoji", 0x2764, 1, 1},
        {"beyond Unicode", 0x110000, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodePointWidth(c.cp, kNarrow), c.narrow);
        EXPECT_EQ(CodePointWidth(c.cp, kWide), c.wide);
    }
}

TEST(Display, ClusterWidths) {
    struct Case {
        const char* name;
        std::string in;
        int width;
    };
    // Width is taken per grapheme cluster here, not as a sum of code points. The family of three
    // emoji would add up to 6 but measures 2, and four regional indicators pair into two flags for
    // 4. Escape sequences add nothing: "a", 中 and "b" with colour codes between them give 1 + 2 +
    // 1 = 4.
    const Case cases[] = {
        {"base letter with combining marks", "e\u0301\u0323x", 2},
        {"combining mark alone", "\u0301", 0},
        {"controls", "\t\r\n\x01", 0},
        {"soft hyphen", "co\u00ADop", 4},
        {"emoji ZWJ family counts as its first emoji", "\U0001F468\u200D\U0001F469\u200D\U0001F467", 2},
        {"skin tone modifier", "\U0001F44D\U0001F3FD", 2},
        {"flag", "\U0001F1E8\U0001F1F3", 2},
        {"two flags", "\U0001F1E8\U0001F1F3\U0001F1EF\U0001F1F5", 4},
        {"keycap", "1\uFE0F\u20E3", 1},
        {"text-style emoji with emoji selector", "\u2764\uFE0F", 1},
        {"Hangul syllable from conjoining jamo", "\u1112\u1161\u11AB", 2},
        {"prepended mark joins the letter", "\u0600a", 1},
        {"escape sequences in the middle", "a" + kRed + "中" + kReset + "b", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DisplayWidth(c.in, kNarrow), c.width);
    }
    // Cutting counts each code point: the ZWJ family is three emoji wide there.
    EXPECT_EQ(TruncateDisplay("\U0001F468\u200D\U0001F469\u200D\U0001F467xy", 3, kNarrow), "\U0001F468\u200D…");
}

TEST(Display, AmbiguousSetting) {
    EXPECT_EQ(DisplayWidth("…", kWide), 2);
    EXPECT_EQ(DisplayWidth("─", kWide), 2);
    EXPECT_EQ(DisplayWidth("…─", kNarrow), 2);
    EXPECT_EQ(DisplayWidth("αβγ", kWide), 6);
    // The ellipsis is cut in at its own width, so a cut text is never wider than asked.
    EXPECT_EQ(TruncateDisplay("hello", 4, kWide), "he…");
    // The cut text already fills the width: "he" is 2 columns and the wide ellipsis 2 more, so no
    // space is added.
    EXPECT_EQ(PadRightDisplay("hello", 4, kWide), "he…");
    EXPECT_EQ(PadRightDisplay("αβ", 5, kWide), "αβ ");
    // The text is 6 columns, so it must be cut; the ellipsis takes 2 of the 5 and leaves 3, which
    // holds one 2-column letter. The result is 4 columns wide, and the padded form on the next
    // line makes up the fifth with a space.
    EXPECT_EQ(TruncateDisplay("αβγ", 5, kWide), "α…");
    EXPECT_EQ(PadRightDisplay("αβγ", 5, kWide), "α… ");
    EXPECT_EQ(TruncateDisplay("hello", 2, kWide), "…");
    // A 2-column ellipsis cannot fit in 1 column, so nothing is left of the text; padding then has
    // to supply the whole width as a space.
    EXPECT_EQ(TruncateDisplay("hello", 1, kWide), "");
    EXPECT_EQ(PadRightDisplay("hello", 1, kWide), " ");
    EXPECT_EQ(TruncateDisplay("hi", 2, kWide), "hi") << "a text that fits is never cut";
    EXPECT_EQ(WrapDisplay("αβγ", 4, kWide), "αβ\nγ");
    EXPECT_EQ(WrapDisplay("αβγ", 4, kNarrow), "αβγ");
}

TEST(Display, PlainFormsUseTheDecidedSetting) {
    // The overloads without a setting must match the explicit ones for whatever this process has
    // decided, so the expected value is taken from the same decision instead of being fixed. This
    // lets the test pass under any locale.
    const auto decided = EastAsianAmbiguousWide() ? kWide : kNarrow;
    EXPECT_EQ(DisplayWidth("a…"), DisplayWidth("a…", decided));
    EXPECT_EQ(TruncateDisplay("α…─β", 3), TruncateDisplay("α…─β", 3, decided));
    EXPECT_EQ(PadRightDisplay("α…", 5), PadRightDisplay("α…", 5, decided));
    EXPECT_EQ(WrapDisplay("α…─β", 3), WrapDisplay("α…─β", 3, decided));
}

TEST(Display, LocaleDecidesAmbiguousSetting) {
    struct Case {
        const char* lc_all;
        const char* lc_ctype;
        const char* lang;
        bool wide;
    };
    // The first non-empty value of LC_ALL, LC_CTYPE and LANG decides alone; later ones are not
    // consulted even if they would say wide. Within it, either the language (zh, ja, ko) or an
    // East Asian charset is enough, so "en_US.GBK" is wide. The "zu_ZA" row guards against
    // matching on the first letter. Values are passed as arguments, so the test leaves the
    // environment untouched.
    const Case cases[] = {
        {"", "", "zh_CN.UTF-8", true},
        {"", "", "ja_JP.UTF-8", true},
        {"", "", "ko_KR.UTF-8", true},
        {"", "", "zh_TW", true},
        {"", "", "ja", true},
        {"", "", "zh-Hans", true},
        {"", "", "zh_CN.GB18030", true},
        {"", "", "ja_JP.eucJP@modifier", true},
        {"", "", "en_US.GBK", true},
        {"", "", "en_US.Big5-HKSCS", true},
        {"", "", "xx_XX.SHIFT_JIS", true},
        {"", "", "xx_XX.sjis", true},
        {"", "", "xx_XX.CP949", true},
        {"", "", "xx_XX.euc-kr", true},
        {"", "", "EUC-TW", true},
        {"", "", "en_US.UTF-8", false},
        {"", "", "UTF-8", false},
        {"", "", "C", false},
        {"", "", "POSIX", false},
        {"", "", "C.UTF-8", false},
        {"", "", "zu_ZA.UTF-8", false},
        {"", "", "", false},
        {"en_US.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", false},  // LC_ALL first
        {"", "zh_CN.UTF-8", "en_US.UTF-8", true},              // then LC_CTYPE
        {"", "UTF-8", "zh_CN.UTF-8", false},                   // macOS's bare LC_CTYPE decides
        {"ja_JP.UTF-8", "", "C", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lc_all) + "|" + c.lc_ctype + "|" + c.lang);
        EXPECT_EQ(AmbiguousWideForLocale(c.lc_all, c.lc_ctype, c.lang), c.wide);
    }
}

TEST(Display, InvalidUtf8MeasuresAsReplacementAndIsKept) {
    struct Case {
        const char* name;
        std::string in;
        int narrow;
        int wide;  // U+FFFD is ambiguous
    };
    // Each undecodable byte counts as one replacement character, 1 column or 2 when ambiguous is
    // wide. For "a\xE4\xB8" that is 1 + 1 + 1 = 3 narrow and 1 + 2 + 2 = 5 wide.
    const Case cases[] = {
        {"stray continuation byte", "a\x80z", 3, 4},
        {"truncated sequence counts per byte", "a\xE4\xB8", 3, 5},
        {"overlong slash", "\xC0\xAF", 2, 4},
        {"surrogate", "\xED\xA0\x80", 3, 6},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 4, 8},
        {"invalid lead byte", "\xFF", 1, 2},
        {"combining mark after an invalid byte joins it", "\xFF\u0301", 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DisplayWidth(c.in, kNarrow), c.narrow);
        EXPECT_EQ(DisplayWidth(c.in, kWide), c.wide);
    }
    // The original bytes must come through unchanged, not turned into U+FFFD: four bad bytes at
    // width 3 keep two of them and give the last column to the ellipsis.
    EXPECT_EQ(TruncateDisplay("\xFF\xFE\xFD\xFC", 3, kNarrow), "\xFF\xFE…");
    EXPECT_EQ(WrapDisplay("\xFF\xFE\xFD", 2, kNarrow), "\xFF\xFE\n\xFD");
    EXPECT_EQ(PadRightDisplay("\xE4\xB8", 3, kNarrow), "\xE4\xB8 ");
}

TEST(Display, StripANSI) {
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    };
    // A sequence is removed only if it is complete and its parameters come before its
    // intermediates. Removal is a single pass: taking the inner "\x1b[m" out of "\x1b\x1b[m[m"
    // joins the outer bytes into a new "\x1b[m", which must stay. The literal "\x1b" "7" is split
    // because a hex escape would otherwise swallow the 7.
    const Case cases[] = {
        {"colour and reset", kRed + "red" + kReset, "red"},
        {"parameters and intermediates", "a\x1b[1;38;5;208mb\x1b[?25hc\x1b[2 qd", "abcd"},
        {"no parameters", "\x1b[mx", "x"},
        {"private '<' parameters stay", "\x1b[<0;1;1Mx", "\x1b[<0;1;1Mx"},
        {"colon parameters stay", "\x1b[38:5:1mx", "\x1b[38:5:1mx"},
        {"other escapes stay", "\x1b]0;title\x07\x1b" "7", "\x1b]0;title\x07\x1b" "7"},
        {"unfinished sequence stays", "a\x1b[31", "a\x1b[31"},
        {"parameter after intermediate is no match", "\x1b[ 1m", "\x1b[ 1m"},
        {"no rescan after removal", "\x1b\x1b[m[m", "\x1b[m"},
        {"escape at the end", "a\x1b", "a\x1b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stripANSI(c.in), c.want);
    }
}

// The hand-written scanner must remove exactly what the pattern matches: compare it
// with std::regex on every string of up to six bytes over one representative of each byte
// class the pattern tells apart.
TEST(Display, StripANSIAgreesWithPatternOnAllShortStrings) {
    const std::regex pattern("\x1b\\[[0-9;?]*[ -/]*[@-~]");
    // '[' serves twice, as the introducer and as a possible final byte. '<' and DEL stand for
    // bytes that no class in the pattern accepts after the introducer. If the pattern gains a
    // class, it needs a representative here.
    const std::string alphabet = {'\x1b', '[', '0', '?', ' ', '/', '@', '<', '\x7f'};
    std::vector<std::string> level{""};
    // At the start of each round `level` holds every string of length len - 1, beginning with the
    // empty one, and each is extended by each of the 9 bytes. The last round alone checks 9^6 =
    // 531441 strings, so raising the limit by one multiplies the work by about nine.
    for (int len = 1; len <= 6; ++len) {
        std::vector<std::string> next;
        next.reserve(level.size() * alphabet.size());
        for (const auto& s : level) {
            for (const char c : alphabet) {
                std::string t = s + c;
                const std::string want = std::regex_replace(t, pattern, "");
                // Stops at the first mismatch, since one scanner error could otherwise be reported
                // for a huge number of strings.
                ASSERT_EQ(stripANSI(t), want) << "input bytes: " << ::testing::PrintToString(t);
                next.push_back(std::move(t));
            }
        }
        level = std::move(next);
    }
}

// Extraction with >> skips runs of whitespace, so tabs and trailing blanks never produce empty
// fields, which would make std::stoul throw in the conformance test.
std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string field; in >> field;) out.push_back(field);
    return out;
}

TEST(Display, GraphemeBreakConformance) {
    LM_REQUIRE_FIXTURES();
    std::ifstream in(std::string(LM_FIXTURES_DIR) + "/unicode/GraphemeBreakTest.txt");
    ASSERT_TRUE(in) << "missing GraphemeBreakTest.txt";
    int cases = 0;
    for (std::string line; std::getline(in, line);) {
        // Without a '#', find returns npos and substr keeps the whole line.
        const std::string body = line.substr(0, line.find('#'));
        if (body.find_first_not_of(" \t") == std::string::npos) continue;
        // Fields alternate "÷"/"×" and hex code points; record the byte offsets of the
        // expected boundaries.
        std::string text;
        std::vector<std::size_t> want;
        for (const auto& field : splitFields(body)) {
            if (field == "\xC3\xB7") {  // ÷
                // The mark before the first code point is skipped, because `got` records only
                // cluster ends and never offset 0. For "÷ 0061 × 0301 ÷ 0062 ÷" the text grows to
                // 1, 3 and then 4 bytes, and `want` becomes {3, 4}.
                if (!text.empty()) want.push_back(text.size());
            } else if (field != "\xC3\x97") {  // ×
                text += utf8(static_cast<char32_t>(std::stoul(field, nullptr, 16)));
            }
        }
        std::vector<std::size_t> got;
        // Ends only if GraphemeClusterEnd returns an offset beyond `pos` each time; returning the
        // same offset would loop forever.
        for (std::size_t pos = 0; pos < text.size();) {
            pos = GraphemeClusterEnd(text, pos);
            got.push_back(pos);
        }
        EXPECT_EQ(got, want) << line;
        ++cases;
    }
    // An exact count, so that a shortened data file or a parser that skips lines cannot pass
    // unnoticed. It has to change together with the data file.
    EXPECT_EQ(cases, 602);
}

// The measured and cut texts agree: whatever is cut or wrapped fits where it can.
TEST(Display, ResultsFitTheirWidth) {
    const std::string samples[] = {
        "The quick brown fox jumps over the lazy dog",
        "中文标题：开放源代码的终端客户端，支持 Unicode",
        "mixed 中英 text with emoji \U0001F600 and flags \U0001F1E8\U0001F1F3 and e\u0301",
        "   leading and trailing spaces   ",
        "αβγ…─ ambiguous",
    };
    for (const auto& s : samples) {
        for (const auto setting : {kNarrow, kWide}) {
            // Starts at 2 because a wide character needs two columns; at width 1 wrapping keeps it
            // whole, and the line would be wider than asked.
            for (int width = 2; width <= 12; ++width) {
                SCOPED_TRACE(s + " @ " + std::to_string(width));
                // At most the width, not equal to it: a wide character that does not fit can leave
                // a column free. Padding fills that column, so the next check can demand equality.
                EXPECT_LE(DisplayWidth(TruncateDisplay(s, width, setting), setting), width);
                EXPECT_EQ(DisplayWidth(PadRightDisplay(s, width, setting), setting), width);
                std::istringstream lines(WrapDisplay(s, width, setting));
                for (std::string l; std::getline(lines, l);) EXPECT_LE(DisplayWidth(l, setting), width) << l;
            }
        }
    }
}

}  // namespace
}  // namespace lm::render
