// The sandbox's forum reads as the real one will: counts that agree with the posts, the forum's own
// Chinese words for its refusals.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness.hpp"

namespace lm::testing {
namespace {

using nlohmann::json;

// posts_count includes the opening post, so a topic with 5 posts must report 4 replies, both in
// the list and when read alone.
TEST(SandboxForum, ReplyCountsArePostsMinusOne) {
    Sandbox sandbox;
    LmEnv lm(sandbox);
    auto r = lm.run({"latest", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    int with_replies = 0;
    const auto page = json::parse(r.out);
    for (const auto& t : page["Topics"]) {
        SCOPED_TRACE(t["id"].dump());
        EXPECT_EQ(t["reply_count"], t["posts_count"].get<long long>() - 1);
        with_replies += t["reply_count"].get<long long>() > 0 ? 1 : 0;
    }
    // Keeps the loop from passing on nothing: an empty page, or one where no topic has a reply,
    // fails here.
    EXPECT_GT(with_replies, 0);
    r = lm.run({"read", "--json", "101"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto topic = json::parse(r.out);
    EXPECT_EQ(topic["reply_count"], topic["posts_count"].get<long long>() - 1);
}

TEST(SandboxForum, RefusalsSpeakChinese) {
    Sandbox sandbox;
    LmEnv lm(sandbox);
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string err;
    };
    const Case cases[] = {
        {{"read", "999999"}, "", "找不到请求的 URL 或资源。\n"},
        {{"notify"}, "", "需要登录：请先运行 lm login\n"},
        {{"login", "--username", "demo", "--password-stdin"}, "wrong\n", "用户名、电子邮件或密码不正确\n"},
    };
    // The cases share one environment and run before any successful login. The notify case depends
    // on that, and the refused login after it leaves it so.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        auto r = lm.run(c.args, c.input);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
    // Comes after the table because a stored session would spoil the notify case. The next refusal
    // must be about the category, not about a missing login.
    ASSERT_EQ(lm.run({"login", "--username", "demo", "--password-stdin"}, "larkmoor-demo\n").status, 0);
    auto r = lm.run({"new", "--yes", "--title", "t", "--category", "987654", "--body", "b"});
    EXPECT_EQ(r.err, "类别无效\n");
}

}  // namespace
}  // namespace lm::testing
