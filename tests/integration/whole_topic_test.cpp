// Whole topics: `lm read --all` loads every post of a long topic, chunk by chunk, in stream order; without
// --all a topic shown in part says so on stderr.
#include <algorithm>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shared_sandbox.hpp"

namespace lm::testing {
namespace {

using nlohmann::json;

// The sandbox's long topic: 2,000 ids in its stream, gaps in its post numbers (every 97th number is
// gone), deleted posts still in the stream (every post number divisible by 150), and some ids far above
// their neighbours', so that the forum's own order (by id) is not the stream's.
constexpr const char* kLongTopic = "900001";

class WholeTopics : public SharedSandbox<WholeTopics> {
protected:
    void SetUp() override {
        sandbox->rateLimit(0, 1000);
        freshStart();
    }
    // The ids of the stream in order, from the forum's topic reply.
    static std::vector<std::int64_t> streamOf(const json& topic) {
        return topic["post_stream"]["stream"].get<std::vector<std::int64_t>>();
    }
};

// The numbers of the post header lines ("#N author  time"): the fourth line, and every line after a
// separator (a post's text may hold lines of its own that start with "#").
std::vector<std::int64_t> postNumbersIn(const std::string& text) {
    std::vector<std::int64_t> out;
    std::istringstream in(text);
    std::string previous;
    int index = 0;
    for (std::string line; std::getline(in, line); ++index) {
        const bool header = index == 3 || previous.starts_with("────");
        if (header && line.size() > 1 && line[0] == '#') out.push_back(std::stoll(line.substr(1)));
        previous = line;
    }
    return out;
}

// Two requests in flight at most, so two connections serve the whole topic: the topic request's own
// among them, and none opened for anything else on the way (the cookie jar's reads, the session saves).
TEST_F(WholeTopics, TwoConnectionsServeTheWholeTopic) {
    loginDemo();
    for (const bool as_json : {false, true}) {
        SCOPED_TRACE(as_json);
        sandbox->reset();
        std::vector<std::string> args{"read", "--all", kLongTopic};
        if (as_json) args.insert(args.begin() + 2, "--json");
        ASSERT_EQ(lm->run(args).status, 0);
        std::set<long long> ports;
        for (const auto& r : sandbox->requests()) ports.insert(r["peer_port"].get<long long>());
        EXPECT_GT(sandbox->requestCount(), 50u);
        EXPECT_LE(ports.size(), 2u);
    }
}

TEST_F(WholeTopics, AllPostsArriveInStreamOrderInChunksOfTwenty) {
    auto r = lm->run({"read", "--all", "--json", kLongTopic});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const json topic = json::parse(r.out);
    const auto stream = streamOf(topic);
    ASSERT_EQ(stream.size(), 2000u);

    // Every post the forum still serves, once, in stream order: the deleted ones are missing, the gaps
    // in the numbers stay gaps.
    std::vector<std::int64_t> ids, numbers;
    for (const auto& post : topic["post_stream"]["posts"]) {
        ids.push_back(post["id"]);
        numbers.push_back(post["post_number"]);
    }
    std::vector<std::int64_t> expected;
    for (const auto id : stream) {
        const std::int64_t number = (id - 9100000) % 500000;
        if (number % 150 != 0) expected.push_back(id);
    }
    EXPECT_EQ(ids, expected);
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    EXPECT_EQ(std::set<std::int64_t>(numbers.begin(), numbers.end()).size(), numbers.size());
    EXPECT_EQ(std::count_if(numbers.begin(), numbers.end(), [](std::int64_t n) { return n % 97 == 0; }), 0);

    // The topic once, then every id not already loaded exactly once, at most 20 a request.
    const auto requests = sandbox->requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0]["path"], "/t/topic/900001.json");
    std::vector<std::int64_t> asked;
    std::set<int> connections;
    for (std::size_t i = 1; i < requests.size(); ++i) {
        const auto& req = requests[i];
        EXPECT_EQ(req["path"], "/t/900001/posts.json");
        const auto values = req["query_params"]["post_ids[]"].get<std::vector<std::string>>();
        EXPECT_LE(values.size(), 20u);
        for (const auto& v : values) asked.push_back(std::stoll(v));
        connections.insert(req["peer_port"].get<int>());
    }
    connections.insert(requests[0]["peer_port"].get<int>());
    // Two requests run at once, so they may arrive in either order.
    std::sort(asked.begin(), asked.end());
    std::vector<std::int64_t> rest(stream.begin() + 20, stream.end());
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(asked, rest);
    EXPECT_LE(connections.size(), 2u) << "at most two requests in flight, on the pooled connections";
}

TEST_F(WholeTopics, TextOutputPrintsEveryPostOnceInOrder) {
    auto json_run = lm->run({"read", "--all", "--json", kLongTopic});
    ASSERT_EQ(json_run.status, 0) << json_run.err;
    std::vector<std::int64_t> want;
    const json topic = json::parse(json_run.out);
    for (const auto& post : topic["post_stream"]["posts"]) want.push_back(post["post_number"]);

    auto r = lm->run({"read", "--all", kLongTopic});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("两千楼的长帖：从第一楼读到最后一楼\n回复:1999 浏览:180044 点赞:", 0), 0u);
    EXPECT_EQ(postNumbersIn(r.out), want);
}

TEST_F(WholeTopics, APartialTopicSaysHowMuchWasShown) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {"long topic", {"read", kLongTopic}, "只显示了前 20 帖（共 2000 帖），加 --all 读取全部\n"},
        {"one post past the first chunk", {"read", "26"}, "只显示了前 20 帖（共 21 帖），加 --all 读取全部\n"},
        {"as JSON too", {"read", "--json", "26"}, "只显示了前 20 帖（共 21 帖），加 --all 读取全部\n"},
        {"a topic shown whole", {"read", "101"}, ""},
        {"--all of a short topic asks for nothing more", {"read", "--all", "101"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox->reset();
        auto r = lm->run(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
        if (c.err.empty()) {
            EXPECT_EQ(sandbox->requestCount(), 1u);
        }
    }
    // The part that was shown is printed as before: the --all run starts with it.
    auto part = lm->run({"read", "26"});
    auto whole = lm->run({"read", "--all", "26"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.out.rfind(part.out, 0), 0u);
    EXPECT_EQ(postNumbersIn(whole.out).size(), 21u);
}

TEST_F(WholeTopics, AFailingChunkFailsTheCommand) {
    sandbox->fault("kind=html500&path=/t/900001/posts.json&count=1");
    auto r = lm->run({"read", "--all", kLongTopic});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "HTTP 500: Oops - Error 500\n");
    sandbox->clearFault();
}

TEST_F(WholeTopics, CompletesUnderTheForumsRateLimit) {
    // 101 requests against 20 a second: the client waits as told (Retry-After) and goes on.
    sandbox->rateLimit(20, 1000);
    auto r = lm->run({"read", "--all", "--json", kLongTopic});
    sandbox->rateLimit(0, 1000);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json::parse(r.out)["post_stream"]["posts"].size(), 2000u - 13u);
    int limited = 0;
    for (const auto& req : sandbox->requests()) limited += req["rate_limited"].get<bool>() ? 1 : 0;
    EXPECT_GT(limited, 0);
}

}  // namespace
}  // namespace lm::testing
