/*
 * Runs printDrafts over two made-up drafts and checks its two layouts. For a person at a terminal
 * of known width, the lines must fit and align by display width; on a pipe, the columns have fixed
 * widths. The mode and the width are set outside the call, so a test that changes them has to put
 * them back.
 */
#include "cli/draft_list.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/person.hpp"
#include "render/display.hpp"

namespace lm::cli {
namespace {

std::vector<editor::DraftFile> someDrafts() {
    std::vector<editor::DraftFile> drafts(2);
    drafts[0].path = "/c/drafts/draft-new-aaaaaa.md";
    drafts[0].target.kind = editor::DraftTarget::Kind::NewTopic;
    drafts[0].modified = 1360009560;  // 2013
    // Each of these characters takes two columns but three bytes, so padding by bytes would
    // misplace the path.
    drafts[0].text = "一个很长的中文标题，一个很长的中文标题，一个很长的中文标题\n\n正文";
    drafts[1].path = "/c/drafts/draft-t110-p2-bbbbbb.md";
    drafts[1].target = {editor::DraftTarget::Kind::Post, 110, 2};
    drafts[1].modified = 1360009560;
    // A terminal title sequence, which must not reach the screen.
    drafts[1].text = "\x1b]0;x\x07hello\n";
    return drafts;
}

TEST(DraftList, OnATerminalTheColumnsLineUpByDisplayWidthAndFit) {
    SetForPerson(true);
    SetTerminalColumns(80);
    std::ostringstream out;
    printDrafts(out, someDrafts());
    // Reset before the first check, because a failing ASSERT leaves the test at once.
    SetForPerson(false);
    SetTerminalColumns(0);
    std::istringstream lines(out.str());
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    ASSERT_EQ(got.size(), 2u) << out.str();
    for (const auto& line : got) {
        EXPECT_LE(render::DisplayWidth(line), 80) << line;
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
        EXPECT_NE(line.find("2013-"), std::string::npos) << line;
    }
    // The paths start in the same terminal column.
    auto column = [](const std::string& line) {
        return render::DisplayWidth(std::string_view(line).substr(0, line.find("/c/drafts/")));
    };
    EXPECT_EQ(column(got[0]), column(got[1])) << out.str();
}

TEST(DraftList, OnAPipeTheFixedColumnsStay) {
    std::ostringstream out;
    auto drafts = someDrafts();
    drafts.resize(1);
    drafts[0].text = "hello";
    printDrafts(out, drafts);
    EXPECT_TRUE(out.str().starts_with("新主题             ")) << out.str();
    // The text column is 40 wide: 5 letters and 35 spaces, then a gap of two.
    const std::string want = "hello" + std::string(35, ' ') + "  /c/drafts/draft-new-aaaaaa.md\n";
    EXPECT_TRUE(out.str().ends_with(want)) << out.str();
}

}  // namespace
}  // namespace lm::cli
