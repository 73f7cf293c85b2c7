/*
 * Pins down the small console helpers: the yes/no prompt, time display, cutting and padding by
 * code points, blank fallback, splitting off a leading argument, opening a browser and writing
 * JSON. The tests pass literal inputs and compare exact strings, so a change in prompt wording,
 * spacing or the ellipsis fails here. The time test changes the process-wide TZ variable; its
 * fixture remembers the old value before the body runs and puts it back afterwards.
 */
#include "cli/helpers.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

namespace lm::cli {
namespace {

// Case and surrounding blanks don't matter, but the word must match whole: "ye" and "yess" both
// count as no. An empty line or end of input also means no, so a closed stdin can't confirm.
TEST(Confirm, AcceptsOnlyYAndYes) {
    struct Case {
        std::string input;
        bool want;
    };
    const Case cases[] = {{"Y\n", true},  {"  yes  \n", true}, {"YES\n", true}, {"y\n", true}, {"y", true},
                          {"ye\n", false}, {"yess\n", false},   {"n\n", false},  {"\n", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::istringstream in(c.input);
        std::ostringstream out;
        EXPECT_EQ(confirm(in, out, "确认发送？"), c.want);
        EXPECT_EQ(out.str(), "确认发送？ [y/N] ");
    }
}

class FormatTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Unset and empty are kept apart, because an empty TZ selects UTC while an unset one
        // selects the system zone.
        had_tz_ = tz != nullptr;
        // Copied into a string, since a later setenv may invalidate the pointer from getenv.
        if (had_tz_) old_tz_ = tz;
    }
    void TearDown() override {
        if (had_tz_) setenv("TZ", old_tz_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    static void zone(const char* tz) {
        setenv("TZ", tz, 1);
        // localtime_r need not look at TZ again by itself, so the new zone is loaded explicitly.
        tzset();
    }
    bool had_tz_ = false;
    std::string old_tz_;
};

TEST_F(FormatTimeTest, ShowsHourForTodayAndDateOtherwise) {
    zone("Asia/Shanghai");
    EXPECT_EQ(formatTime(Time{}), "-");

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Midnight today, local: always today.
    local.tm_hour = 0, local.tm_min = 5, local.tm_sec = 0;
    const std::time_t early = mktime(&local);
    EXPECT_EQ(formatTime(Time::FromUnix(early)), "00:05");

    // 23:30 UTC on 1 March is 07:30 on 2 March at UTC+8.
    auto t = ParseRFC3339("2021-03-01T23:30:00Z");
    ASSERT_TRUE(t);
    EXPECT_EQ(formatTime(*t), "03-02 07:30");

    // The same calendar day one year earlier shows the date.
    local.tm_year -= 1;
    // mktime normalises the fields, so 29 February becomes 1 March of the earlier year, which
    // still isn't today.
    const std::time_t last_year = mktime(&local);
    // The day depends on when the test runs, so just the eleven-character shape is compared.
    EXPECT_EQ(formatTime(Time::FromUnix(last_year)).size(), std::string("01-02 15:04").size());
}

// The ellipsis counts towards the limit: 43 letters cut to 42 keep 41 and gain "…". Text exactly
// at the limit stays whole.
TEST(Truncate, CutsByCodePointsNotColumns) {
    struct Case {
        const char* name;
        std::string in;
        std::size_t limit;
        std::string want;
    };
    const Case cases[] = {
        {"43 code points", std::string(43, 'a'), 42, std::string(41, 'a') + "…"},
        {"42 code points", std::string(42, 'a'), 42, std::string(42, 'a')},
        {"wide characters count once", "中文标题", 3, "中文…"},
        {"fits", "中文", 18, "中文"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(truncate(c.in, c.limit), c.want);
    }
}

TEST(Pad, CountsCodePointsNotColumns) {
    EXPECT_EQ(padRight("abc", 6), "abc   ");
    // Nine characters padded to twelve gain three spaces, although a terminal draws them two
    // columns wide.
    EXPECT_EQ(padRight("八个汉字的分类名称", 12), "八个汉字的分类名称   ");
    // Text beyond the width is returned whole; padding doesn't cut.
    EXPECT_EQ(padRight("toolong", 3), "toolong");
    EXPECT_EQ(padRight("", 2), "  ");
    EXPECT_EQ(padLeft("7", 3), "  7");
    EXPECT_EQ(padLeft("中文", 3), " 中文");
    EXPECT_EQ(padLeft("12345", 3), "12345");
}

TEST(ValueOr, FallsBackOnBlank) {
    EXPECT_EQ(valueOr("   ", "未知"), "未知");
    EXPECT_EQ(valueOr("", "未知"), "未知");
    // Blanks decide whether the fallback applies, but a value that is kept isn't trimmed.
    EXPECT_EQ(valueOr(" x ", "未知"), " x ");
}

TEST(TakeLeadingArg, LiftsOnlyAPositionalFirst) {
    using V = std::vector<std::string>;
    EXPECT_EQ(takeLeadingArg(V{"BTC", "--json"}), std::make_pair(std::string("BTC"), V{"--json"}));
    EXPECT_EQ(takeLeadingArg(V{"--json", "BTC"}), std::make_pair(std::string(), V{"--json", "BTC"}));
    EXPECT_EQ(takeLeadingArg(V{}), std::make_pair(std::string(), V{}));
    // An empty first argument is taken off the list, whereas a leading flag stays in it. Both
    // return an empty string, so the remaining list is what tells them apart.
    EXPECT_EQ(takeLeadingArg(V{"", "x"}), std::make_pair(std::string(), V{"x"}));
}

TEST(OpenBrowser, RejectsWhatIsNotAURL) {
    EXPECT_FALSE(openBrowser("not a url"));
}

}  // namespace
}  // namespace lm::cli

namespace lm::cli {
namespace {

TEST(WriteJSON, EscapesMarkupAndEndsWithANewline) {
    model::Topic topic;
    topic.ID = 7;
    topic.Title = "<b>粗体</b> & co";
    std::ostringstream out;
    ASSERT_TRUE(writeJSON(out, topic));
    const std::string text = out.str();
    EXPECT_TRUE(text.starts_with("{\n  \"id\": 7,\n  \"title\": \"\\u003cb\\u003e粗体\\u003c/b\\u003e \\u0026 co\",\n"))
        << text;
    EXPECT_NE(text.find("\n  \"tags\": null\n}\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("}\n"));
}

}  // namespace
}  // namespace lm::cli
