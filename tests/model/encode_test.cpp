/*
 * Checks the JSON text written for records, from single strings and numbers up to whole pages
 * handed out in pieces. The first tests call the append functions directly and compare exact
 * output. The later ones encode records and compare either the full text or a telling part of it,
 * some after decoding a reply first, so that reading and writing are held to the same rules. The
 * last test compares streamed output with the text that EncodeJSON gives for the same page.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/json.hpp"

namespace lm::model {
namespace {

// The writer appends to the string it is given, so each call starts from a fresh one. The result
// includes the surrounding quotes.
std::string escaped(std::string_view s) {
    std::string out;
    AppendJsonString(out, s);
    return out;
}

std::string number(double d) {
    std::string out;
    AppendJsonNumber(out, d);
    return out;
}

TEST(JsonWriter, EscapesTexts) {
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    };
    const Case cases[] = {
        {"plain and non-ASCII", "héllo 中文 🙂", "\"héllo 中文 🙂\""},
        {"html characters", "<b>A&B</b>", R"("\u003cb\u003eA\u0026B\u003c/b\u003e")"},
        {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
        {"short escapes", "\n\r\t", R"("\n\r\t")"},
        {"other controls", std::string("\x00\x01\x08\x0c\x1b\x1f", 6), R"("\u0000\u0001\u0008\u000c\u001b\u001f")"},
        // DEL and the C1 controls (a C1 CSI starts an escape sequence in many terminals).
        {"delete and C1 controls", "a\x7f\u0080\u009b[2J\u009f\u00a0", R"("a\u007f\u0080\u009b[2J\u009f)" "\u00a0\""},
        {"line and paragraph separators", "a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
        {"bidirectional controls", "\u202A\u202E\u2066\u2069\u200E\u200F\u061C",
         R"("\u202a\u202e\u2066\u2069\u200e\u200f\u061c")"},
        {"their neighbours stay raw", "\u200D\u202F\u061B", "\"\u200D\u202F\u061B\""},
        {"invalid bytes, one replacement each", "a\xff\xe4\xb8z", R"("a\ufffd\ufffd\ufffdz")"},
        {"encoded surrogate is invalid", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
        {"overlong is invalid", "\xc0\xaf", R"("\ufffd\ufffd")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(escaped(c.in), c.want);
    }
}

TEST(JsonWriter, NumberForms) {
    struct Case {
        double in;
        const char* want;
    };
    // The pairs sit on both sides of the switch to exponent form: 1e20 is written out but 1e21 is
    // not, and 0.000001 is written out but 1e-7 is not. Small exponents have two digits, as in
    // 1e-07, and negative zero keeps its sign.
    const Case cases[] = {
        {0.1, "0.1"},       {1e21, "1e+21"},        {1e-7, "1e-07"},  {123456789, "123456789"},
        {-0.0, "-0"},       {0, "0"},               {1e20, "100000000000000000000"},
        {1e-6, "0.000001"}, {-1.5e-7, "-1.5e-07"},  {12.5, "12.5"},   {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(number(c.in), c.want);
    }
}

TEST(EncodeJSON, TopicLayoutTimesAndLists) {
    Topic t;
    t.ID = 42;
    t.Title = "<b>Hi</b>";
    t.CreatedAt = *ParseRFC3339("2024-03-07T14:05:00.120+08:00");
    // The whole text is fixed, including member order and the indent of two spaces. The fraction
    // .120 loses its trailing zero, the offset stays, an unset time prints as year 1, and an unset
    // list prints as null.
    const std::string want = R"({
  "id": 42,
  "title": "\u003cb\u003eHi\u003c/b\u003e",
  "fancy_title": "",
  "slug": "",
  "category_id": 0,
  "posts_count": 0,
  "reply_count": 0,
  "views": 0,
  "like_count": 0,
  "created_at": "2024-03-07T14:05:00.12+08:00",
  "last_posted_at": "0001-01-01T00:00:00Z",
  "tags": null
})";
    EXPECT_EQ(*EncodeJSON(t), want);

    t.Tags = std::vector<std::string>{};
    // An empty list stays on one line. The closing brace in the searched text also proves that
    // tags is the last member, with no comma after it.
    EXPECT_NE(EncodeJSON(t)->find("\"tags\": []\n}"), std::string::npos);
    t.Tags = std::vector<std::string>{"a", "b"};
    EXPECT_NE(EncodeJSON(t)->find("\"tags\": [\n    \"a\",\n    \"b\"\n  ]\n}"), std::string::npos);
}

TEST(EncodeJSON, DecodedRepliesKeepAbsentVersusEmpty) {
    auto absent = DecodeJSON<Topic>(R"({"id": 1})");
    auto empty = DecodeJSON<Topic>(R"({"id": 1, "tags": []})");
    EXPECT_NE(EncodeJSON(*absent)->find(R"("tags": null)"), std::string::npos);
    EXPECT_NE(EncodeJSON(*empty)->find(R"("tags": [])"), std::string::npos);
}

// This record's keys are written with capitals, just as its members are spelled, while a Topic
// uses lower case with underscores.
TEST(EncodeJSON, TopicPageUsesMemberNames) {
    TopicPage page;
    page.Topics = std::vector<Topic>{};
    page.Page = -1;
    page.MoreTopicsURL = "/latest.json?page=1&x=<y>";
    EXPECT_EQ(*EncodeJSON(page), R"({
  "Topics": [],
  "Page": -1,
  "HasMore": false,
  "MoreTopicsURL": "/latest.json?page=1\u0026x=\u003cy\u003e"
})");
}

TEST(EncodeJSON, NotificationDataSortedAndNested) {
    Notification n;
    // The keys are given out of order on purpose: zeta comes first here and last in the output,
    // and the inner b and a swap as well.
    n.Data = JsonObject{{"zeta", 1.5},
                        {"alpha", JsonArray{}},
                        {"mid", JsonObject{}},
                        {"nested", JsonObject{{"b", nullptr}, {"a", JsonArray{true, "x"}}}}};
    const std::string got = *EncodeJSON(n);
    const std::string want = R"(  "data": {
    "alpha": [],
    "mid": {},
    "nested": {
      "a": [
        true,
        "x"
      ],
      "b": null
    },
    "zeta": 1.5
  }
})";
    // Without this check a shorter result would make the unsigned subtraction below wrap around,
    // and substr would throw instead of reporting a failed comparison.
    ASSERT_GE(got.size(), want.size());
    EXPECT_EQ(got.substr(got.size() - want.size()), want);

    Notification absent;
    EXPECT_NE(EncodeJSON(absent)->find("\"data\": null\n}"), std::string::npos);
}

TEST(EncodeJSON, RoundTripsAFixtureShape) {
    auto got = DecodeJSON<Notification>(
        R"({"id": 5, "created_at": "2019-06-17T20:26:05.670Z", "data": {"n": 133, "t": "x"}})");
    ASSERT_TRUE(got);
    auto text = EncodeJSON(*got);
    ASSERT_TRUE(text);
    auto again = DecodeJSON<Notification>(*text);
    ASSERT_TRUE(again);
    // The two encoded texts are compared with each other, not with the input, since encoding fills
    // in absent fields and shortens .670 to .67.
    EXPECT_EQ(*EncodeJSON(*again), *text);
    EXPECT_NE(text->find(R"("created_at": "2019-06-17T20:26:05.67Z")"), std::string::npos);
    // The number was held as a double but prints without a fraction.
    EXPECT_NE(text->find(R"("n": 133)"), std::string::npos);
}

TEST(EncodeJSON, UnrepresentableValuesFail) {
    Notification n;
    // JSON has no way to write NaN, so encoding has to return an error.
    n.Data = JsonObject{{"x", std::numeric_limits<double>::quiet_NaN()}};
    EXPECT_FALSE(EncodeJSON(n));
    Topic t;
    // This is the first second of year 10000, one past the last time that fits the four-digit year
    // of RFC 3339.
    t.CreatedAt = Time::FromUnix(253402300800);  // year 10000
    EXPECT_FALSE(EncodeJSON(t));
}

// Streamed output is the whole text, cut only where the writer drains (after a string or a container, once
// 64 KB have gathered); a value that cannot be encoded drains nothing, even when the bad value comes last.
TEST(EncodeJSONTo, DrainsPiecesOfTheSameTextAndNothingOnError) {
    TopicPage page;
    page.Topics.emplace();
    // The titles alone exceed 180000 bytes, while two pieces can hold at most 2 x (65536 + 4096) =
    // 139264, so at least three pieces must come out. The number at the end of each title makes a
    // lost or swapped piece visible.
    for (int i = 0; i < 600; ++i) {
        Topic t;
        t.ID = i;
        t.Title.assign(300, 'a');
        t.Title.append("<&>").append(std::to_string(i));
        page.Topics->push_back(t);
    }
    std::vector<std::string> pieces;
    // Each piece is copied into a string, so the checks below do not depend on how long the writer
    // keeps its buffer.
    const JsonDrain drain = [&](std::string_view piece) { pieces.emplace_back(piece); };
    ASSERT_TRUE(EncodeJSONTo(page, drain));
    ASSERT_GT(pieces.size(), 2U);
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The last piece is exempt because it holds whatever remains. The others may overshoot the
        // threshold only a little, as draining waits for the end of a string or container.
        if (i + 1 < pieces.size()) {
            EXPECT_GE(pieces[i].size(), JsonWriter::kDrainAt);
            EXPECT_LT(pieces[i].size(), JsonWriter::kDrainAt + 4096);
        }
        joined += pieces[i];
    }
    EXPECT_EQ(joined, *EncodeJSON(page));

    // The drain still appends to this vector, so pieces from the successful run must go before the
    // failing one.
    pieces.clear();
    page.Topics->back().CreatedAt = Time::FromUnix(253402300800);  // year 10000
    auto failed = EncodeJSONTo(page, drain);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message.find("year outside of range"), std::string::npos);
    EXPECT_TRUE(pieces.empty());
}

}  // namespace
}  // namespace lm::model
