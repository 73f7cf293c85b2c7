/*
 * Checks the escape codes that a style puts around text, with colours switched on and off. The
 * switch is shared by all styles, so each test sets it through ColorsOn before rendering.
 */
#include "tui/runtime/style.hpp"

#include <gtest/gtest.h>

#include "render/display.hpp"

namespace lm::tui {
namespace {

// Saves the shared colour switch and puts it back on leaving the scope, also when an assertion
// returns early, so one test's setting does not reach the next.
struct ColorsOn {
    explicit ColorsOn(bool on) : was(ColorsEnabled()) { SetColorsEnabled(on); }
    ~ColorsOn() { SetColorsEnabled(was); }
    bool was;
};

TEST(Style, RendersBoldAnd256ColourForegrounds) {
    ColorsOn colors(true);
    struct Case {
        const char* name;
        Style style;
        std::string in, want;
    };
    const Case cases[] = {
        {"plain style leaves text alone", Style(), "abc", "abc"},
        {"bold", Style().Bold(), "abc", "\x1b[1mabc\x1b[0m"},
        {"colour", Style().Foreground("240"), "abc", "\x1b[38;5;240mabc\x1b[0m"},
        {"bold and colour", Style().Bold().Foreground("36"), "中", "\x1b[1;38;5;36m中\x1b[0m"},
        {"a bad colour is no colour", Style().Foreground("red"), "a", "a"},
        {"line by line", Style().Bold(), "a\n\nb", "\x1b[1ma\x1b[0m\n\n\x1b[1mb\x1b[0m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.style.Render(c.in), c.want);
        // The codes must take up no columns: the wide character measures 2 with or without them.
        EXPECT_EQ(render::DisplayWidth(c.style.Render(c.in)), render::DisplayWidth(c.in));
    }
}

TEST(Style, WithoutColoursKeepsBoldOnly) {
    ColorsOn colors(false);
    EXPECT_EQ(Style().Foreground("9").Render("err"), "err");
    EXPECT_EQ(Style().Bold().Foreground("36").Render("x"), "\x1b[1mx\x1b[0m");
}

}  // namespace
}  // namespace lm::tui
