// The streaming decoder on what a broken or hostile server may send: the text rules of the reader, syntax
// errors that must still win over a value that did not fit, deep and wide replies, and replies of many
// tiny values that must not turn into records many times their size.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/json.hpp"
#include "model/json_reader.hpp"

namespace lm::model {
namespace {

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// A list of n copies of `element`, comma separated.
std::string listOf(std::string_view element, std::size_t n) {
    std::string out = "[";
    out.reserve(n * (element.size() + 1) + 2);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out += ',';
        out += element;
    }
    return out + "]";
}

template <class T>
std::string errorOf(const Result<T>& r) {
    return r ? std::string() : r.error().message;
}

TEST(JsonReader, StringsDecodeAsTheyDid) {
    struct Case {
        const char* name;
        std::string literal;  // the JSON string literal, quotes included
        std::string want;     // decoded text; empty with wantError set
        std::string wantError;
    };
    const Case cases[] = {
        {"plain", R"("abc")", "abc", ""},
        {"simple escapes", R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t", ""},
        {"unicode escapes", R"("\u00e9\u4e2d\uD83D\uDE00")", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", ""},
        {"escaped NUL", R"("a\u0000b")", std::string("a\0b", 3), ""},
        {"raw UTF-8 kept", "\"\xE4\xB8\xAD\"", "\xE4\xB8\xAD", ""},
        {"bad bytes become U+FFFD", "\"a\xC0\xAF" "b\xED\xA0\x80\"", "a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", ""},
        {"bad byte beside an escape", "\"\\n\xFF\"", "\n\xEF\xBF\xBD", ""},
        {"unknown escape", R"("a\x")", "",
         "parse error at line 1, column 14: syntax error while parsing value - invalid string: forbidden "
         "character after backslash; last read: '\"a\\x'"},
        {"short unicode escape", R"("\u12")", "", "invalid string: '\\u' must be followed by 4 hex digits"},
        {"lone high surrogate", R"("\ud800x")", "", "must be followed by U+DC00..U+DFFF"},
        {"high surrogate then no low one", R"("\ud800\u0041")", "", "must be followed by U+DC00..U+DFFF"},
        {"lone low surrogate", R"("\udc00")", "", "must follow U+D800..U+DBFF"},
        {"raw newline", "\"a\nb\"", "", "parse error at line 2, column 0: syntax error while parsing value - invalid "
                                         "string: control character U+000A must be escaped"},
        {"unterminated", R"("abc)", "", "invalid string: missing closing quote"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = DecodeJSON<Topic>(R"({"title": )" + c.literal + "}");
        if (c.wantError.empty()) {
            ASSERT_TRUE(got) << got.error().message;
            EXPECT_EQ(got->Title, c.want);
            // The same text as a key: a bad byte or escape in an unknown key is skipped the same way.
            EXPECT_TRUE(DecodeJSON<Topic>("{" + c.literal + R"(: 1})"));
        } else {
            ASSERT_FALSE(got);
            EXPECT_NE(got.error().message.find(c.wantError), std::string::npos) << got.error().message;
        }
    }
}

TEST(JsonReader, NumbersAndLiterals) {
    struct Case {
        const char* json;
        std::string wantError;  // empty: must decode
    };
    const Case cases[] = {
        {R"({"views": -0, "id": 0})", ""},
        {R"({"x": [1e-400, -1.5E+3, 0.25e2, 123456789012345678901234567890]})", ""},  // unknown: skipped
        {R"({"x": 1e400})", "number overflow parsing '1e400'"},  // also when skipped, as before
        {R"({"id": 123456789012345678901234567890})",
         R"(cannot decode number 1.2345678901234568e+29 into field "id" of type integer)"},
        {R"({"id": -9223372036854775809})", R"(cannot decode number -9223372036854775808.0 into field "id")"},
        {R"({"id": 01})", "syntax error while parsing object - unexpected number literal; expected '}'"},
        {R"({"id": -})", "invalid number; expected digit after '-'"},
        {R"({"id": 1.})", "invalid number; expected digit after '.'"},
        {R"({"id": 1e+})", "invalid number; expected digit after exponent sign"},
        {R"({"id": .5})", "invalid literal; last read: '.'"},
        {R"({"id": NaN})", "invalid literal"},
        {R"({"x": tru})", "invalid literal; last read: 'tru}'"},
        {R"({"x": [nul]})", "invalid literal"},
        {R"({"x": [true, false, null]})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto got = DecodeJSON<Topic>(c.json);
        if (c.wantError.empty()) {
            EXPECT_TRUE(got) << got.error().message;
        } else {
            ASSERT_FALSE(got);
            EXPECT_NE(got.error().message.find(c.wantError), std::string::npos) << got.error().message;
        }
    }
}

// The whole text is checked even when a value did not fit: a syntax error anywhere is what the user
// reads, as when the document was parsed before decoding.
TEST(JsonReader, SyntaxErrorWinsOverAValueThatDidNotFit) {
    struct Case {
        const char* json;
        std::string want;
    };
    const Case cases[] = {
        {R"({"id": "x", "title": })", "parse error at line 1, column 22: syntax error while parsing value - "
                                      "unexpected '}'; expected '[', '{', or a literal"},
        {R"({"id": "x"} {})", "parse error at line 1, column 13: syntax error while parsing value - unexpected "
                              "'{'; expected end of input"},
        {"{\"topic_list\": {\"topics\": [{\"id\": 1.5}, {\"x\": [\n1,\n2,]}]}}",
         "parse error at line 3, column 3: syntax error while parsing value - unexpected ']'"},
        // Without one, the value's own error stands.
        {R"({"topic_list": {"topics": [{"id": 1.5}, {"x": [1, 2]}]}})",
         R"(cannot decode number 1.5 into field "topic_list.topics[0].id" of type integer)"},
        {"[{}, {}] \n", "cannot decode array into value of type object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto got = DecodeJSON<TopicListResponse>(c.json);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message.substr(0, c.want.size()), c.want);
    }
}

// A reply handed over is given back page by page behind the reader: the records and the error positions
// are those of the plain decode, also for an error far past the pages already gone.
TEST(JsonReader, HandedOverTextDecodesTheSameAndIsGivenBack) {
    std::string posts;
    for (int i = 0; i < 3000; ++i) {
        if (i > 0) posts += ",\n";
        posts += R"({"id": )" + std::to_string(i) + R"(, "cooked": ")" + std::string(200, 'x') + R"("})";
    }
    const std::string good = R"({"id": 7, "post_stream": {"posts": [)" + posts + "]}}";
    std::string handed = good;
    auto plain = DecodeJSON<TopicDetail>(good);
    auto consumed = DecodeJSONConsuming<TopicDetail>(handed);
    ASSERT_TRUE(plain);
    ASSERT_TRUE(consumed);
    EXPECT_EQ(*EncodeJSON(*consumed), *EncodeJSON(*plain));
#ifdef __linux__
    EXPECT_EQ(handed[handed.size() / 2], '\0');  // the middle of the text went back to the system
#endif

    for (const std::string& bad : {good.substr(0, good.size() - 2) + ",]}}", good.substr(0, good.size() - 2) + "\n\n x}}",
                                   good.substr(0, good.size() - 4) + "\"x\"}]}}"}) {
        std::string copy = bad;
        auto a = DecodeJSON<TopicDetail>(bad);
        auto b = DecodeJSONConsuming<TopicDetail>(copy);
        ASSERT_FALSE(a);
        ASSERT_FALSE(b);
        EXPECT_EQ(b.error().message, a.error().message);
        EXPECT_NE(a.error().message.find("line 300"), std::string::npos) << a.error().message;
    }
}

// Members are read in the order of the reply; a key given twice is decoded twice and the later value
// stands (a wrong type in either fails).
TEST(JsonReader, RepeatedKeysInReplyOrder) {
    auto later = DecodeJSON<Topic>(R"({"id": 1, "ID": 2, "tags": ["a"], "tags": null})");
    ASSERT_TRUE(later) << later.error().message;
    EXPECT_EQ(later->ID, 2);
    EXPECT_FALSE(later->Tags.has_value());
    auto bad = DecodeJSON<Topic>(R"({"id": "x", "id": 1})");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, R"(cannot decode string into field "id" of type integer)");
}

TEST(JsonReader, NestingIsBoundedAndSkippedWithoutRecursion) {
    const std::size_t limit = detail::JsonReader::kMaxNesting;
    auto nested = [](std::size_t depth) {
        return R"({"pinned": )" + std::string(depth, '[') + std::string(depth, ']') + R"(, "id": 4})";
    };
    auto deep = DecodeJSON<Topic>(nested(limit - 1));
    ASSERT_TRUE(deep) << deep.error().message;
    EXPECT_EQ(deep->ID, 4);
    auto deeper = DecodeJSON<Topic>(nested(limit + 1));
    ASSERT_FALSE(deeper);
    EXPECT_NE(deeper.error().message.find("exceeded max depth of 10000"), std::string::npos) << deeper.error().message;
    // A syntax error past a too-deep part is not looked for; unbalanced text fails on its own.
    EXPECT_FALSE(DecodeJSON<Topic>(R"({"pinned": )" + std::string(100, '[') + "}"));
}

// Every list element and free-form value is charged against the reply's size: a reply of tiny values in
// place of records fails instead of growing many times its size, while real shapes of any length pass.
TEST(JsonReader, TinyValuesCannotOutgrowTheReply) {
    const std::size_t n = 600'000;
    struct Case {
        const char* name;
        std::string json;
        std::string wantError;  // empty: must decode
        std::string (*decode)(const std::string&);  // the error, or "" when it decodes
    };
    auto topicList = [](const std::string& j) { return errorOf(DecodeJSON<TopicListResponse>(j)); };
    auto topic = [](const std::string& j) { return errorOf(DecodeJSON<TopicDetail>(j)); };
    auto notifications = [](const std::string& j) { return errorOf(DecodeJSON<NotificationsResponse>(j)); };
    const Case cases[] = {
        {"empty topics", R"({"topic_list": {"topics": )" + listOf("{}", n) + "}}",
         R"(cannot decode field "topic_list.topics" of type array: too many values for a reply of this size)",
         topicList},
        {"null posts", R"({"post_stream": {"posts": )" + listOf("null", n) + "}}",
         R"(cannot decode field "post_stream.posts" of type array: too many values)", topic},
        {"empty free-form lists", R"({"notifications": [{"data": {"k": )" + listOf("[]", n) + "}}]}",
         R"(cannot decode field "notifications[0].data.k" of type any: too many values)", notifications},
        {"one-letter free-form members",
         R"({"notifications": [{"data": {)" + repeated(R"("k":0,)", n) + R"("z":0}}]})",
         R"(cannot decode field "notifications[0].data" of type any: too many values)", notifications},
        // Small values of real width pass at any length: the post ids of a long topic.
        {"post ids", R"({"post_stream": {"stream": )" + listOf("1234567", n) + "}}", "", topic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = c.decode(c.json);
        if (c.wantError.empty()) {
            EXPECT_EQ(message, "");
        } else {
            EXPECT_EQ(message.substr(0, c.wantError.size()), c.wantError);
        }
    }
    // A few thousand empty records fit the allowance every reply has.
    auto few = DecodeJSON<TopicListResponse>(R"({"topic_list": {"topics": )" + listOf("{}", 3000) + "}}");
    ASSERT_TRUE(few) << few.error().message;
    EXPECT_EQ(items(few->TopicList.Topics).size(), 3000u);
}

}  // namespace
}  // namespace lm::model
