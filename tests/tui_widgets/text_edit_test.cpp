/*
 * Checks the word and character steps that work on a string and a byte offset, then word deletion
 * through a whole input field. Offsets must fall between clusters, never inside one.
 */
#include "tui/widgets/text_edit.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tui/widgets/text_input.hpp"

namespace lm::tui::widgets {
namespace {

TEST(TextEdit, WordAndClusterMovement) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t pos, left, right;
    };
    // Two Chinese characters are 6 bytes, so offset 6 is the end of the first word; going right
    // skips the space and the next 3-byte character to reach 10.
    const Case cases[] = {
        {"inside a word", "ab cd", 4, 3, 5},
        {"after spaces", "ab   cd", 5, 0, 7},
        {"at the start", "ab", 0, 0, 2},
        {"Chinese without spaces", "中文 字", 6, 0, 10},
        {"a combining mark stays with its letter", "e\u0301x y", 4, 0, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(edit::WordLeft(c.text, c.pos), c.left);
        EXPECT_EQ(edit::WordRight(c.text, c.pos), c.right);
    }
    // The letter and its mark take 1 + 2 bytes: from 4 a step passes x to 3, and the next passes
    // both at once to 0.
    EXPECT_EQ(edit::Prev("e\u0301x", 4), 3u);
    EXPECT_EQ(edit::Prev("e\u0301x", 3), 0u);
}

// Ctrl+W on a 20,000-character line without spaces removes it in one linear pass.
TEST(TextEdit, DeletingALongWordBeforeTheCursor) {
    TextInput input;
    input.SetValue(std::string(20000, 'x'));
    (void)input.Focus();
    input.Update(KeyMsg{"ctrl+w", false});
    EXPECT_EQ(input.Value(), "");
}

}  // namespace
}  // namespace lm::tui::widgets
