// The other forms of the posting commands: `lm like TOPIC#N`, `lm new --category` by slug or name,
// and the hint for a flag written after the arguments.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shared_sandbox.hpp"

namespace lm::testing {
namespace {

using nlohmann::json;

// Runs the real command line against a shared sandbox forum and compares its output, its errors
// and the requests the forum recorded. Each test starts from a fresh, logged-in state; inside the
// case loops the request log is cleared before the command under test, so the counts and indexes
// belong to that command alone. Expected post ids come from the forum's own JSON instead of being
// written into the tests. The last test needs no request log: it compares stderr with the hint
// text, then shows that the misplaced flag changes nothing in the output.
constexpr const char* kHint = "提示: --json 写在了参数之后，不会生效；请把选项写在前面\n";

class CommandForms : public SharedSandbox<CommandForms> {
protected:
    void SetUp() override {
        freshStart();
        loginDemo();
    }
    // Filters the sandbox's log down to the like requests, in the order received. The result
    // covers what was logged since the last reset, so a caller must reset first if it wants to
    // count the likes of a single command.
    json likes() {
        json out = json::array();
        for (const auto& r : sandbox->requests()) {
            if (r["path"] == "/post_actions.json") out.push_back(r);
        }
        return out;
    }
};

TEST_F(CommandForms, LikeByTopicAndPostNumber) {
    // The post numbers as `lm read --json` shows them, and the ids behind them.
    auto read = lm->run({"read", "--all", "--json", "900001"});
    ASSERT_EQ(read.status, 0) << read.err;
    // Post number to post id for the whole of topic 900001. The two differ, and neither is a
    // position in the stream, so the expected id has to be looked up; a number that is absent
    // makes at() throw and fails the test.
    std::map<std::int64_t, std::int64_t> ids;
    const json whole = json::parse(read.out);
    for (const auto& post : whole["post_stream"]["posts"])
        ids[post["post_number"].get<std::int64_t>()] = post["id"].get<std::int64_t>();

    struct Case {
        const char* name;
        std::string target;
        std::int64_t number;
    };
    const Case cases[] = {
        {"in the first chunk", "900001#3", 3},
        {"past a gap, where the number is not the index", "900001#1501", 1501},
        {"a moved post, id far from its neighbours", "900001#1007", 1007},
        {"a post past the first twenty", "26#21", 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox->reset();
        // Stays 0 if the topic 26 loop finds no such post number, and the prompt and body checks
        // below then fail instead of passing by accident.
        std::int64_t want = 0;
        if (std::string(c.target).starts_with("900001")) {
            want = ids.at(c.number);
        } else {
            auto topic = json::parse(lm->run({"read", "--all", "--json", "26"}).out);
            for (const auto& post : topic["post_stream"]["posts"]) {
                if (post["post_number"].get<std::int64_t>() == c.number) want = post["id"].get<std::int64_t>();
            }
            // The read just above was logged too. Without this second reset its own topic request
            // would break the check that no path starts with /t/.
            sandbox->reset();
        }
        auto r = lm->run({"like", c.target}, "y\n");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string topic = c.target.substr(0, c.target.find('#'));
        // Standard input is not echoed into the output, so the success message follows the prompt
        // on the same line. For 900001#3 the text names topic 900001, #3 and the id found above.
        EXPECT_EQ(r.out, "确认点赞主题 " + topic + " 的 #" + std::to_string(c.number) + " 帖（帖子 " +
                             std::to_string(want) + "）？ [y/N] 已点赞\n");
        // One request finds the post, however far into the topic it is.
        std::size_t lookups = 0;
        for (const auto& req : sandbox->requests()) {
            EXPECT_FALSE(req["path"].get<std::string>().starts_with("/t/")) << req["path"];
            lookups += req["path"].get<std::string>().starts_with("/posts/by_number/") ? 1 : 0;
        }
        EXPECT_EQ(lookups, 1u);
        const auto sent = likes();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["body"], "id=" + std::to_string(want) + "&post_action_type_id=2");
    }
}

TEST_F(CommandForms, LikeByNumberRefusals) {
    struct Case {
        std::string target;
        std::string err;
        bool asked;  // whether the forum was asked at all
    };
    const Case cases[] = {
        {"900001#97", "主题 900001 中没有 #97 帖\n", true},    // a gap in the numbers
        {"900001#150", "主题 900001 中没有 #150 帖\n", true},  // deleted, still in the stream
        {"101#9", "主题 101 中没有 #9 帖\n", true},
        {"x#2", "无效 topic id: parsing \"x\": invalid syntax\n", false},
        {"101#", "无效楼层: parsing \"\": invalid syntax\n", false},
        {"101#0", "无效楼层: #0\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        sandbox->reset();
        auto r = lm->run({"like", "--yes", c.target});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(likes().empty());
        // Malformed targets must be turned down locally: for "101#0" the log stays empty, while
        // "101#9" is well formed and only the forum can say that the post is missing.
        EXPECT_EQ(sandbox->requestCount() > 0, c.asked);
    }
}

TEST_F(CommandForms, NewTopicCategoryBySlugOrName) {
    struct Case {
        std::string given;
        std::string header;  // the preview's category line; empty: none
        std::string sent;
    };
    const Case cases[] = {
        {"market-analysis", "分类: 行情分析 (12)\n", "12"},
        {"行情分析", "分类: 行情分析 (12)\n", "12"},
        {"EXCHANGE", "分类: 交易所 (10)\n", "10"},
        {"11", "", "11"},  // an id is sent as it is, without a look-up
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        sandbox->reset();
        auto r = lm->run({"new", "--title", "T", "--category", c.given, "--body", "b"}, "y\n");
        ASSERT_EQ(r.status, 0) << r.err;
        // The category line sits directly under the title, before the blank line. With an empty
        // header the same expression gives the title, a blank line and the body, which is the
        // preview expected for a plain id.
        EXPECT_TRUE(r.out.starts_with("\n将创建主题: T\n" + c.header + "\nb\n\n确认发送？ [y/N] 已创建: topic=")) << r.out;
        json posts = json::array();
        for (const auto& req : sandbox->requests()) {
            if (req["path"] == "/posts.json") posts.push_back(req);
        }
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0]["form"]["category"][0], c.sent);
        // The order matters as well as the count: a slug or name is resolved through the category
        // list before the post is sent, whereas "11" goes out as the first request.
        EXPECT_EQ(sandbox->requests()[0]["path"], c.header.empty() ? "/posts.json" : "/categories.json");
    }
    sandbox->reset();
    auto r = lm->run({"new", "--title", "T", "--category", "没有这个分类", "--body", "b", "--yes"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "找不到分类: 没有这个分类\n");
    // An unknown category has to stop the command before anything is posted, even though --yes has
    // already answered the prompt.
    for (const auto& req : sandbox->requests()) EXPECT_NE(req["path"], "/posts.json");
}

TEST_F(CommandForms, AFlagAfterTheArgumentsGetsAHint) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The hint names the flag as it was typed but without its value: "--json=true" is reported as
    // --json, and "-all" keeps its single dash.
    const Case cases[] = {
        {{"read", "101", "--json"}, kHint},
        {{"latest", "5", "--json"}, kHint},
        {{"search", "hello", "--json=true"}, kHint},
        {{"read", "101", "-all"}, "提示: -all 写在了参数之后，不会生效；请把选项写在前面\n"},
        {{"read", "--", "101", "--json"}, ""},    // after "--" it is meant as a word
        {{"search", "hello", "--world"}, "提示: lm search 没有 --world 选项\n"},
        {{"me", "--json", "x"}, "提示: lm me 没有 --json 选项\n"},
        {{"categories", "--json", "x"}, "提示: lm categories 没有 --json 选项\n"},
        {{"read", "101", "-5"}, ""},             // a negative number is a word
        {{"read", "--json", "101"}, ""},
    };
    for (const auto& c : cases) {
        // Reads three arguments by index, so a new case needs at least that many.
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
        auto r = lm->run(c.args);
        // A hint is advice, not an error: the status stays 0 in each of these cases.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
    }
    // The Part's behaviour stays: the flag had no effect, the output is text.
    auto text = lm->run({"read", "101"});
    EXPECT_EQ(lm->run({"read", "101", "--json"}).out, text.out);
}

}  // namespace
}  // namespace lm::testing
