/*
 * Runs WrapWords over a table of texts and widths and compares each result with the exact string
 * expected. It then cuts the result at its newlines and measures the lines one by one, so a width
 * error is reported apart from a wrong break. A width of zero is checked on its own and must give
 * an empty string.
 */
#include "render/word_wrap.hpp"

#include <gtest/gtest.h>

#include "render/display.hpp"

namespace lm::render {
namespace {

TEST(WrapWords, BreaksAtSpacesAndNextToWideCharacters) {
    struct Case {
        const char* text;
        int width;
        const char* want;
    };
    const Case cases[] = {
        {"the quick brown fox", 10, "the quick\nbrown fox"},
        {"the quick brown fox", 9, "the quick\nbrown fox"},
        {"a verylongwordthatcannotfit b", 8, "a\nverylong\nwordthat\ncannotfi\nt b"},
        {"中文可以在任何地方断行", 8, "中文可以\n在任何地\n方断行"},
        {"mixed 中文 words", 9, "mixed 中\n文 words"},
        {"  indented line", 20, "  indented line"},
        {"keep\n\nblank lines", 20, "keep\n\nblank lines"},
        {"trailing   spaces   go", 10, "trailing\nspaces\ngo"},
        {"spaces kept   inside", 20, "spaces kept   inside"},
        {"", 10, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string got = WrapWords(c.text, c.width);
        EXPECT_EQ(got, c.want);
        std::size_t start = 0;
        // The <= lets an empty result, or an empty last line, still be measured once; the break
        // ends the walk.
        while (start <= got.size()) {
            const auto nl = got.find('\n', start);
            EXPECT_LE(DisplayWidth(got.substr(start, nl == std::string::npos ? std::string::npos : nl - start)), c.width);
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
    }
    EXPECT_EQ(WrapWords("text", 0), "");
}

}  // namespace
}  // namespace lm::render
