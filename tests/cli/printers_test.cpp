/*
 * Compares what the terminal printers write with exact expected text, for topics, categories,
 * posts, search hits and notifications. Test data is built by hand or decoded from short JSON,
 * then a lambda passes it to the printer under test while a helper collects the stream into a
 * string. Column widths count code points, so the expected padding is worked out per character and
 * not per byte. The last test sends control sequences and malformed UTF-8 through the printers and
 * scans the combined output for anything a terminal could act on.
 */
#include "cli/printers.hpp"

#include <sstream>

#include <gtest/gtest.h>

#include "base/strings.hpp"
#include "model/json.hpp"

namespace lm::cli {
namespace {

// A failed decode records a test failure and yields a default T, so the test goes on and reports
// its other mismatches too. ASSERT macros can't be used here, as they need a function returning
// void.
template <class T>
T decode(const std::string& json) {
    auto v = model::DecodeJSON<T>(json);
    EXPECT_TRUE(v.has_value()) << (v ? "" : v.error().message);
    return v ? *v : T{};
}

template <class F>
std::string print(F&& f) {
    std::ostringstream out;
    f(out);
    return out.str();
}

// Fields not set here keep their defaults, which the topic list prints as zero counts and "-" for
// the time.
model::Topic topic(std::int64_t id, std::string title, std::string fancy = "") {
    model::Topic t;
    t.ID = id;
    t.Title = std::move(title);
    t.FancyTitle = std::move(fancy);
    return t;
}

TEST(PrintTopics, PadsAndCutsTitlesByCodePoints) {
    const std::string t43 = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十abc";
    // Dropping one byte is fine because the string ends in ASCII letters; a cut inside the Chinese
    // part would split a three-byte character.
    const std::string t42 = t43.substr(0, t43.size() - 1);
    auto fancy = topic(1234567, "plain", "Q&amp;A");
    // Both counts are wider than their columns of three and five, to show that numbers push the
    // row wider and aren't cut.
    fancy.ReplyCount = 1234;
    fancy.Views = 123456;
    const std::string out = print([&](std::ostream& o) {
        printTopics(o, {topic(7, t43), topic(8, t42), topic(9, "abc"), fancy});
    });
    const std::string t41 = t43.substr(0, t43.size() - 2);  // forty CJK characters and "a"
    // Titles fill 42 code points: 41 plus "…", 42 as they are, 3 plus 39 spaces, and 7 plus 35
    // spaces. The last row shows that the fancy title wins over the plain one and that its entity
    // is printed undecoded. Its seven-digit id overflows the six-wide column and shifts the row by
    // one.
    EXPECT_EQ(out,
              "7      " + t41 + "…" + "   0 回复     0 浏览 -\n"
              "8      " + t42 + "   0 回复     0 浏览 -\n"
              "9      abc" + std::string(39, ' ') + "   0 回复     0 浏览 -\n"
              "1234567 Q&amp;A" + std::string(35, ' ') + " 1234 回复 123456 浏览 -\n");
}

TEST(PrintCategories, NamesPadToTwentyCodePoints) {
    model::Category cjk;
    cjk.ID = 5;
    cjk.Name = "八个汉字分类名称";
    cjk.TopicCount = 3;
    cjk.PostCount = 9;
    model::Category latin;
    latin.ID = 12345;
    latin.Name = std::string(22, 'x');
    // Eight characters plus twelve spaces make twenty; the 22-letter name overflows and is kept
    // whole.
    EXPECT_EQ(print([&](std::ostream& o) { printCategories(o, {cjk, latin}); }),
              "5    八个汉字分类名称" + std::string(12, ' ') + "  topics:3 posts:9\n" +
                  "12345 " + std::string(22, 'x') + "  topics:0 posts:0\n");
    model::Category only;
    only.ID = 999999;
    // An empty name leaves both of its surrounding spaces in the header.
    EXPECT_EQ(print([&](std::ostream& o) { printCategoryHeader(o, only); }), "分类:  (999999)\n");
}

TEST(PrintTopic, PostsWithTextReactionsAndSeparators) {
    const auto detail = decode<model::TopicDetail>(R"({
        "title":"t","fancy_title":"Fancy","reply_count":1,"views":20,"like_count":3,
        "post_stream":{"posts":[
          {"post_number":1,"username":"bob","name":"Bob B.","cooked":"<p>Hello <b>world</b></p><p>two</p>",
           "reactions":[{"id":"heart","count":2},{"id":"clap","count":1}]},
          {"post_number":2,"username":"amy","cooked":"<p>plain</p>"}]}})");
    // The line character takes three bytes in UTF-8, so the 72 copies are appended as strings; the
    // std::string fill constructor repeats single bytes.
    std::string sep;
    for (int i = 0; i < 72; ++i) sep += "─";
    // The first post shows its name and the second, which has none, its username. Paragraphs are
    // split by a blank line, and a post without reactions gets no reactions line.
    EXPECT_EQ(print([&](std::ostream& o) { printTopic(o, detail); }),
              "Fancy\n回复:1 浏览:20 点赞:3\n\n"
              "#1 Bob B.  -\n\nHello world\n\ntwo\n\nreactions: heart:2 clap:1\n" + sep + "\n" +
              "#2 amy  -\n\nplain\n" + sep + "\n");
}

TEST(PrintSearch, TopicsThenPostsOnOneLineEach) {
    EXPECT_EQ(print([](std::ostream& o) { printSearch(o, {}); }), "没有搜索结果\n");
    const auto reply = decode<model::SearchResponse>(R"({
        "topics":[{"id":42,"title":"Hi"}],
        "posts":[{"id":7,"topic_id":42,"post_number":3,"blurb":"<p>a  b</p><p>c</p>"}]})");
    // The blurb is flattened to keep one hit on one line: the double space inside a paragraph
    // shrinks to one, and the paragraph break turns into two spaces.
    EXPECT_EQ(print([&](std::ostream& o) { printSearch(o, reply); }),
              "topic 42     Hi\npost  7      topic=42 #3 a b  c\n");
    const auto posts_only = decode<model::SearchResponse>(R"({"posts":[{"id":1,"topic_id":2,"post_number":1,"blurb":"x"}]})");
    // Posts alone count as results, so a reply without a topic list doesn't print the "nothing
    // found" text.
    EXPECT_EQ(print([&](std::ostream& o) { printSearch(o, posts_only); }), "post  1      topic=2 #1 x\n");
}

TEST(PrintNotifications, ReadStateIsPaddedToFourCodePoints) {
    EXPECT_EQ(print([](std::ostream& o) { printNotifications(o, {}); }), "没有通知\n");
    const auto list = decode<model::NotificationsResponse>(R"({"notifications":[
        {"id":1,"read":false,"topic_id":105,"post_number":2,"fancy_title":"F","data":{"topic_title":"T"}},
        {"id":22,"read":true,"topic_id":7,"post_number":1,"fancy_title":"F","data":{"topic_title":5}}]})");
    // The title comes from the topic_title in the data when that is a string. The second entry
    // holds the number 5 there, so its fancy title "F" is shown.
    EXPECT_EQ(print([&](std::ostream& o) { printNotifications(o, *list.Notifications); }),
              "1      未读   topic=105    #2 - T\n22     已读   topic=7      #1 - F\n");
}

// Every printer, every field that came from the forum: no control character reaches the writer.
TEST(Printers, NoControlCharacterFromTheForumReachesTheTerminal) {
    // Some literals are split in two because a hex escape takes in as many hex digits as follow:
    // written together, "\x9b" and "31m" would read as one oversized escape.
    const std::string evils[] = {
        "\x1b[2J",              // CSI erase screen
        "\x1b]0;pwned\x07",     // OSC set title
        "\x1b]8;;http://x\x1b\\",  // OSC 8 hyperlink, ST-terminated
        "\xc2\x9b" "31m",       // C1 CSI
        "\xc2\x9d" "0;t\xc2\x9c",  // C1 OSC ... C1 ST
        "\x9b" "1m\xff\xfe",    // raw C1 byte, invalid UTF-8
        "\xe4\xb8",             // truncated sequence
        "a\rb\bc\x7f",          // CR, backspace, DEL
    };
    // Valid UTF-8 without C0 (but line feed), DEL or C1 code points.
    auto clean = [](const std::string& s) {
        for (std::size_t i = 0; i < s.size();) {
            char32_t cp;
            const std::size_t n = DecodeUTF8(s, i, cp);
            // A replacement character is accepted if its own three bytes are in the text;
            // otherwise it marks bytes that failed to decode.
            if (cp == 0xFFFD && s.compare(i, 3, "\uFFFD") != 0) return false;
            // Tested on code points, not bytes, because "…" contains the byte 0x80 and is fine,
            // while the pair c2 9b decodes to the control character 0x9b.
            if ((cp < 0x20 && cp != '\n') || (cp >= 0x7f && cp <= 0x9f)) return false;
            i += n;
        }
        return true;
    };
    for (const auto& evil : evils) {
        // PrintToString escapes the control bytes, so the trace of a failing case doesn't send
        // them to the terminal.
        SCOPED_TRACE(testing::PrintToString(evil));
        model::Topic t = topic(1, evil, evil);
        model::Category c;
        c.Name = evil;
        model::TopicDetail d;
        d.Title = d.FancyTitle = evil;
        model::Post p;
        p.DisplayUsername = evil;
        // Character references are added because decoding them can create control characters that
        // weren't in the raw bytes. The forms &#x9b; and &#155; name the same number.
        p.Cooked = "<p>" + evil + "</p>&#27;[31m&#x9b;1m&#155;";
        p.Reactions = std::vector<model::Reaction>{{evil, evil, 1}};
        d.PostStream.Posts = std::vector<model::Post>{p};
        model::SearchResponse s;
        s.Topics = std::vector<model::Topic>{t};
        model::SearchPost sp;
        sp.Blurb = evil + "&#27;]0;x&#7;";
        s.Posts = std::vector<model::SearchPost>{sp};
        model::Notification n;
        n.FancyTitle = evil;
        // A second notification is needed because a topic_title in the data hides the fancy title;
        // one entry could test just one of the two.
        model::Notification n2;
        n2.Data = model::JsonObject{};
        n2.Data->emplace("topic_title", model::JsonValue(evil));
        model::CreatePostResponse created;
        created.PostURL = evil;
        const std::string out = print([&](std::ostream& o) {
            printTopics(o, {t});
            printCategories(o, {c});
            printCategoryHeader(o, c);
            printTopic(o, d);
            printSearch(o, s);
            printNotifications(o, {n, n2});
            printCreatedPost(o, "已发送", created);
        });
        EXPECT_TRUE(clean(out)) << out;
    }
}

}  // namespace
}  // namespace lm::cli
