/*
 * Compares the exact bytes the renderer returns for a frame with what the terminal should receive.
 * Frames within a test build on each other, because the renderer writes only what differs from the
 * frame before. framed adds the pair of sequences that encloses each non-empty update.
 */
#include "tui/runtime/renderer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lm::tui {
namespace {

constexpr std::string_view kSyncStart = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";

std::string framed(const std::string& body) { return std::string(kSyncStart) + body + std::string(kSyncEnd); }

TEST(Renderer, FirstFrameClearsAndWritesEveryLine) {
    Renderer r;
    // Row 2 is empty and the screen was just cleared, so the output goes from row 1 straight to
    // row 3.
    EXPECT_EQ(r.Frame("ab\n\ncd", 0), framed("\x1b[H\x1b[2J\x1b[1Hab\x1b[3Hcd"));
}

TEST(Renderer, WritesOnlyChangedLines) {
    Renderer r;
    r.Frame("one\ntwo\nthree", 0);
    EXPECT_EQ(r.Frame("one\nTWO\nthree", 0), framed("\x1b[2H\x1b[KTWO"));
    EXPECT_EQ(r.Frame("one\nTWO\nthree", 0), "") << "an unchanged screen writes nothing";
    EXPECT_EQ(r.Frame("one\nTWO", 0), framed("\x1b[3H\x1b[J")) << "a shorter screen clears below";
    EXPECT_EQ(r.Frame("one\nTWO\nfour", 0), framed("\x1b[3H\x1b[Kfour"));
}

TEST(Renderer, StyledLinesEndWithAReset) {
    Renderer r;
    r.Frame("a", 0);
    EXPECT_EQ(r.Frame("\x1b[1mb\x1b[0m", 0), framed("\x1b[1H\x1b[K\x1b[1mb\x1b[0m\x1b[m"));
}

TEST(Renderer, DropsLinesBelowTheScreenAndRepaintsWhenInvalidated) {
    Renderer r;
    // The second argument limits the rows: with 2, line c is dropped. The other tests pass 0 and
    // lose no line.
    EXPECT_EQ(r.Frame("a\nb\nc", 2), framed("\x1b[H\x1b[2J\x1b[1Ha\x1b[2Hb"));
    r.Invalidate();
    EXPECT_EQ(r.Frame("a\nb", 2), framed("\x1b[H\x1b[2J\x1b[1Ha\x1b[2Hb"));
}

TEST(Renderer, LeavesTheTerminalCursorOnTheTextCursor) {
    Renderer r;
    const std::string on = "title\n> 中文\x1b[7m \x1b[27m";
    const std::string off = "title\n> 中文 ";
    // The prompt takes 2 columns and the two wide characters 4, so the cursor cell is column 7.
    // substr(6) skips "title" and its line break.
    EXPECT_EQ(r.Frame(on, 0), framed("\x1b[H\x1b[2J\x1b[1Htitle\x1b[2H" + on.substr(6) + "\x1b[m\x1b[2;7H"));
    EXPECT_EQ(r.Frame(off, 0), framed("\x1b[2H\x1b[K> 中文 \x1b[2;7H")) << "blinked off: the same place";
    EXPECT_EQ(r.Frame(off, 0), "");
    // Here the reversed cell is the second wide character: 2 + 2 columns precede it, giving column
    // 5.
    EXPECT_EQ(r.Frame("title\n> 中\x1b[7m文\x1b[27m", 0),
              framed("\x1b[2H\x1b[K> 中\x1b[7m文\x1b[27m\x1b[m\x1b[2;5H"));
}

TEST(Renderer, CountsTheBytesOfEveryFrame) {
    Renderer r;
    const auto first = r.Frame("x\ny", 0);
    const auto second = r.Frame("x\nz", 0);
    EXPECT_EQ(r.BytesWritten(), first.size() + second.size());
}

}  // namespace
}  // namespace lm::tui
