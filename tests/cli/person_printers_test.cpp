/*
 * Checks what the terminal client prints for a human reader: table layout, times, topic and
 * bookmark lists, polls, reactions and tab-separated columns. The tests on the fixture switch
 * shared output settings to the person's form at 40 columns and switch them back afterwards, so
 * nothing carries over into tests that expect the plain form. Alignment is judged by display width
 * and not by bytes, because a Chinese character takes two columns but three bytes in UTF-8.
 */
#include "cli/person_printers.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>

#include <fmt/format.h>

#include "cli/columns.hpp"
#include "cli/member_printers.hpp"
#include "cli/person.hpp"
#include "cli/printers.hpp"
#include "render/display.hpp"

namespace lm::cli {
namespace {

// The person's form for the duration of a test, at a fixed width.
class PersonForm : public ::testing::Test {
protected:
    void SetUp() override {
        SetForPerson(true);
        SetTerminalColumns(40);
    }
    void TearDown() override {
        SetForPerson(false);
        SetTerminalColumns(0);
    }
};

// At 80 columns nothing is cut: the title column is 8 wide for four Chinese characters, so "title"
// gets three spaces of padding. At 10 columns the numbers need 2 each and the gaps 1 each, which
// leaves 4. "tit…" fills them, while "中…" takes 3 and is padded, since a second wide character
// would leave no room for the ellipsis.
TEST(LayoutTable, AlignsByDisplayWidthAndCutsTheFreeColumn) {
    const std::vector<std::vector<std::string>> rows = {{"1", "中文标题", "3"}, {"22", "title", "44"}};
    EXPECT_EQ(layoutTable(rows, {.free = 1, .rightAligned = {false, false, true}, .gap = 1}, 80),
              "1  中文标题  3\n22 title    44\n");
    // At 10 columns the title gives way; the numbers stay whole.
    EXPECT_EQ(layoutTable(rows, {.free = 1, .rightAligned = {false, false, true}, .gap = 1}, 10),
              "1  中…   3\n22 tit… 44\n");
}

TEST(PersonTime, AnotherYearShowsIt) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    EXPECT_EQ(personTime(Time{now, 0, 0}), fmt::format("{:02}:{:02}", local.tm_hour, local.tm_min));
    const Time old{1360009560, 0, 0};  // 2013-02-04 20:26 UTC
    const auto when = static_cast<std::time_t>(old.seconds);
    localtime_r(&when, &local);
    // February 4 lies in 2013 in every time zone, so the year can be a literal; day and clock time
    // depend on the zone and come from localtime_r.
    EXPECT_EQ(personTime(old), fmt::format("2013-{:02}-{:02} {:02}:{:02}", local.tm_mon + 1, local.tm_mday,
                                           local.tm_hour, local.tm_min));
    EXPECT_EQ(personTime(Time{}), "-");
}

TEST_F(PersonForm, TopicLinesFitTheTerminalAndLineUp) {
    std::vector<model::Topic> topics(2);
    topics[0].ID = 7;
    topics[0].FancyTitle = "新手问答：保证金 &amp; 杠杆 &lt;逐仓&gt; 是什么？";
    topics[0].ReplyCount = 12;
    topics[1].ID = 1048576;
    topics[1].FancyTitle = "short";
    topics[1].Views = 1234567;
    std::ostringstream out;
    printTopics(out, topics);
    const std::string text = out.str();
    std::vector<int> replies;
    std::size_t start = 0;
    // Only lines ended by a newline are counted, so the size check below also proves that the last
    // line has one.
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        const std::string line = text.substr(start, nl - start);
        EXPECT_LE(render::DisplayWidth(line), 40) << line;
        // Measures the text up to the reply label. Equal widths mean the label starts in the same
        // column on both lines, whatever the length of the ID and title.
        replies.push_back(render::DisplayWidth(line.substr(0, line.find(" 回复"))));
    }
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0], replies[1]) << text;
    EXPECT_NE(text.find("新手问答"), std::string::npos);
    EXPECT_EQ(text.find("&amp;"), std::string::npos);
}

TEST_F(PersonForm, BookmarkLinesFitTheTerminalAndLineUp) {
    std::vector<model::Bookmark> bookmarks(2);
    bookmarks[0].TopicID = 113;
    bookmarks[0].LinkedPostNumber = 1;
    bookmarks[0].FancyTitle = "保证金 &amp; 杠杆：一个很长很长很长很长的标题";
    // The name carries the terminal sequence that clears the screen; its escape character must not
    // reach the output.
    bookmarks[0].Name = "稍后\x1b[2J";
    bookmarks[1].TopicID = 1048576;
    bookmarks[1].LinkedPostNumber = 12;
    bookmarks[1].Title = "short";
    std::ostringstream out;
    printBookmarks(out, bookmarks);
    const std::string text = out.str();
    std::vector<int> titles;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        const std::string line = text.substr(start, nl - start);
        EXPECT_LE(render::DisplayWidth(line), 40) << line;
        // find_first_of works on bytes, so it stops at any byte of "保" or at an "s". That marks
        // the start of the title only while nothing printed before it contains one of those bytes.
        titles.push_back(render::DisplayWidth(line.substr(0, line.find_first_of("保s"))));
    }
    ASSERT_EQ(titles.size(), 2u) << text;
    EXPECT_EQ(titles[0], titles[1]) << text;
    EXPECT_EQ(text.find("&amp;"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
}

TEST_F(PersonForm, APollShowsUnderItsPost) {
    model::Post post;
    post.PostNumber = 1;
    post.Cooked = "<p>去哪里？</p>";
    model::Poll poll;
    poll.Name = "poll";
    poll.Voters = 5;
    poll.Options = std::vector<model::PollOption>{{"a1", "爬山", 3}, {"b2", "看电影", 2}};
    post.Polls = std::vector<model::Poll>{poll};
    post.PollsVotes = model::JsonObject{};
    std::ostringstream out;
    printPosts(out, {post});
    const std::string text = out.str();
    // Options are numbered from 1 in list order; their IDs a1 and b2 are not shown.
    EXPECT_NE(text.find("投票 poll（5 人参与）:\n  1. 爬山  3 票\n  2. 看电影  2 票\n"), std::string::npos) << text;
}

TEST_F(PersonForm, ReactionsReadAsEmoji) {
    std::vector<model::Reaction> reactions(2);
    reactions[0].ID = "heart";
    reactions[0].Count = 3;
    reactions[1].ID = "no_such_name";
    reactions[1].Count = 1;
    EXPECT_EQ(reactionsLine(reactions), "回应: ❤️×3 no_such_name×1\n");
    EXPECT_EQ(reactionsLine(std::vector<model::Reaction>{}), "回应: 无\n");
    // The same list in the plain form keeps names in place of emoji. TearDown sets the flag to
    // false again, which does no harm.
    SetForPerson(false);
    EXPECT_EQ(reactionsLine(reactions), "reactions: heart:3 no_such_name:1\n");
}

TEST_F(PersonForm, ColumnWriterMeasuresDisplayWidthAndCutsItsFreeColumn) {
    std::ostringstream out;
    ColumnWriter table(out);
    table.SetFreeColumn(1);
    table.Write("代码\t名称\t费率\nBTC\tBitcoin with a very long market name indeed\t5 bps\n");
    // Column widths depend on all rows, so the output is read only after Flush. Of 40 columns the
    // first takes 4, the last 5 and the two gaps 2 each, leaving 27 for the name: 26 characters
    // and the ellipsis.
    table.Flush();
    EXPECT_EQ(out.str(), "代码  名称                         费率\nBTC   Bitcoin with a very long m…  5 bps\n");
}

}  // namespace
}  // namespace lm::cli
