// The lists of a logged-in user (unread, new, private messages) and the top list by period, printed
// with `lm latest`'s topic line.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shared_sandbox.hpp"

namespace lm::testing {
namespace {

using nlohmann::json;

// Passing itself as the template argument lets the base's SetUpTestSuite call this class's
// sandboxArgs, and gives the suite its own static sandbox pointer.
class TopicLists : public SharedSandbox<TopicLists> {
public:
    // Hides the base's empty list. It must stay public, as the base class calls it from outside.
    static std::vector<std::string> sandboxArgs() { return {"--per-page", "5"}; }

protected:
    // Leaves the user logged out; tests that need the demo user call loginDemo themselves.
    void SetUp() override { freshStart(); }
    // The arguments must include --json, since the output is parsed. A failed command is only
    // recorded by EXPECT; if it printed nothing, the parse then throws and ends the test.
    std::vector<std::int64_t> ids(const std::vector<std::string>& args) {
        auto r = lm->run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::int64_t> out;
        const json page = json::parse(r.out);
        for (const auto& t : page["Topics"]) out.push_back(t["id"]);
        return out;
    }
    // "METHOD path?query" of every request since the last reset.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        for (const auto& r : sandbox->requests()) {
            std::string line = r["method"].get<std::string>() + " " + r["path"].get<std::string>();
            // The question mark is added only when there is a query, so a bare list reads "GET
            // /unread.json".
            if (!r["query"].get<std::string>().empty()) line += "?" + r["query"].get<std::string>();
            out.push_back(line);
        }
        return out;
    }
};

TEST_F(TopicLists, EachListSendsItsRequestAndPrintsLikeLatest) {
    loginDemo();
    struct Case {
        std::vector<std::string> args;
        std::string request;
    };
    const Case cases[] = {
        {{"unread", "--json"}, "GET /unread.json"},
        {{"new-topics", "--page", "1", "--json"}, "GET /new.json?page=1"},
        {{"top", "--period", "weekly", "--json"}, "GET /top.json?period=weekly"},
        {{"top", "--page", "2", "--json"}, "GET /top.json?page=2"},
        {{"messages", "--json"}, "GET /topics/private-messages/demo.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        sandbox->reset();
        auto r = lm->run(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(sent(), std::vector<std::string>{c.request});
        const json page = json::parse(r.out);
        EXPECT_TRUE(page.contains("Topics") && page.contains("HasMore"));

        // Text: one `lm latest` line per topic of the same page.
        std::vector<std::string> text_args;
        for (const auto& a : c.args) {
            if (a != "--json") text_args.push_back(a);
        }
        auto text = lm->run(text_args);
        ASSERT_EQ(text.status, 0) << text.err;
        std::size_t lines = 0;
        for (char ch : text.out) lines += ch == '\n' ? 1 : 0;
        EXPECT_EQ(lines, page["Topics"].size());
        if (!page["Topics"].empty()) {
            const std::string id = std::to_string(page["Topics"][0]["id"].get<std::int64_t>());
            EXPECT_EQ(text.out.rfind(id + std::string(id.size() < 6 ? 6 - id.size() : 0, ' ') + " ", 0), 0u) << text.out;
            EXPECT_NE(text.out.find(" 回复 "), std::string::npos);
        }
    }
    EXPECT_EQ(ids({"messages", "--json"}), (std::vector<std::int64_t>{120, 131}));
}

TEST_F(TopicLists, UnreadAndNewFollowWhatTheUserRead) {
    loginDemo();
    const auto unread = ids({"unread", "--json"});
    ASSERT_EQ(unread.size(), 2u);
    const auto fresh = ids({"new-topics", "--json"});
    ASSERT_FALSE(fresh.empty());
    for (const auto id : unread) EXPECT_EQ(std::count(fresh.begin(), fresh.end(), id), 0);

    // Reading alone tells the forum nothing: both lists stay as they were.
    ASSERT_EQ(lm->run({"read", "--all", std::to_string(fresh[0])}).status, 0);
    ASSERT_EQ(lm->run({"read", "--all", std::to_string(unread[0])}).status, 0);
    EXPECT_EQ(ids({"unread", "--json"}), unread);
    EXPECT_EQ(ids({"new-topics", "--json"}), fresh);

    // Read to the end with --mark-read, a new topic leaves the new list, and an unread one the unread list.
    ASSERT_EQ(lm->run({"read", "--all", "--mark-read", std::to_string(fresh[0])}).status, 0);
    ASSERT_EQ(lm->run({"read", "--all", "--mark-read", std::to_string(unread[0])}).status, 0);
    const auto fresh_after = ids({"new-topics", "--json"});
    EXPECT_EQ(std::count(fresh_after.begin(), fresh_after.end(), fresh[0]), 0);
    EXPECT_EQ(ids({"unread", "--json"}), std::vector<std::int64_t>{unread[1]});
}

TEST_F(TopicLists, PersonalListsNeedALoginAndSaySo) {
    // No loginDemo here: the fresh configuration directory holds no session, which is the state
    // under test.
    for (const auto* list : {"unread", "new-topics", "messages"}) {
        SCOPED_TRACE(list);
        sandbox->reset();
        auto r = lm->run({list});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "需要登录：请先运行 lm login\n");
        // The inbox's path names the user: without one nothing is sent.
        if (std::string(list) == "messages") {
            // Only the inbox is held to this; the loop makes no claim about requests for the other
            // two lists.
            EXPECT_EQ(sandbox->requestCount(), 0u);
        }
    }
    // Top needs no login.
    EXPECT_EQ(lm->run({"top"}).status, 0);
}

TEST_F(TopicLists, AnUnknownPeriodIsRefusedBeforeAnyRequest) {
    auto r = lm->run({"top", "--period", "hourly"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "无效的 --period: hourly（可选 daily、weekly、monthly、quarterly、yearly、all）\n");
    // No reset is needed first, as nothing ran since freshStart. A zero count shows that the
    // period is checked locally, not by the forum.
    EXPECT_EQ(sandbox->requestCount(), 0u);
}

}  // namespace
}  // namespace lm::testing
