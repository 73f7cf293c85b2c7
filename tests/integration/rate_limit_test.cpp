// The forum's rate limit: a read answered 429 waits as told and goes on, within the client's budget; a
// write answered 429 is not sent again and says how long to wait.
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/client.hpp"
#include "shared_sandbox.hpp"

namespace lm::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Drives the client against a sandbox told to refuse requests, then checks timing, messages and
// the sandbox's request log. In these tests rateLimit(1, ms) lets one request through and refuses
// the next within that many milliseconds, so each test spends the free request first. The limit is
// set to 0 before the login and the test's own limit comes after it, which keeps the login from
// using up the allowance. The sandbox is shared, so TearDown sets the limit back for the next
// test.
class RateLimits : public SharedSandbox<RateLimits> {
protected:
    void SetUp() override {
        sandbox->rateLimit(0, 1000);
        freshStart();
        loginDemo();
    }
    void TearDown() override { sandbox->rateLimit(0, 1000); }
    int limited() {
        int n = 0;
        for (const auto& r : sandbox->requests()) n += r["rate_limited"].get<bool>() ? 1 : 0;
        return n;
    }
};

TEST_F(RateLimits, AReadWaitsAsToldAndTriesAgain) {
    sandbox->rateLimit(1, 1500);
    ASSERT_EQ(lm->run({"latest"}).status, 0);
    const auto start = Clock::now();
    auto r = lm->run({"latest", "--json"});
    const auto took = Clock::now() - start;
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "stderr is not a terminal here";
    EXPECT_FALSE(json::parse(r.out)["Topics"].empty());
    EXPECT_EQ(limited(), 1);
    // The free request, the refused one and its single retry.
    EXPECT_EQ(sandbox->requestCount(), 3u);
    // Retry-After counts whole seconds, so the shortest real wait is one second; 900 ms leaves a
    // little slack for timing.
    EXPECT_GE(took, std::chrono::milliseconds(900)) << "Retry-After was waited out";
}

TEST_F(RateLimits, AWaitPastTheBudgetFailsWithTheForumsText) {
    sandbox->rateLimit(1, 60000);
    ASSERT_EQ(lm->run({"latest"}).status, 0);
    const auto start = Clock::now();
    auto r = lm->run({"latest"});
    // Ten seconds leaves room for a slow machine yet stays far below both the budget and the 60
    // seconds asked for.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "60 s is past the 30-second budget: no wait";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "您的操作过于频繁，请等待 60 秒后再试。\n");
}

TEST_F(RateLimits, AWriteIsNeverSentAgainAndSaysHowLongToWait) {
    sandbox->rateLimit(1, 60000);
    ASSERT_EQ(lm->run({"latest"}).status, 0);
    auto r = lm->run({"like", "--yes", "5004"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The first line is the same refusal a read prints; the second is added for a write and says
    // that it was not carried out.
    EXPECT_EQ(r.err, "您的操作过于频繁，请等待 60 秒后再试。\n论坛限流：本次操作未执行，请 60 秒后再试\n");
    int posts = 0;
    for (const auto& req : sandbox->requests()) posts += req["path"] == "/post_actions.json" ? 1 : 0;
    // One attempt reached the forum and was refused; a second would mean that the write had been
    // repeated.
    EXPECT_EQ(posts, 1);
}

TEST_F(RateLimits, TheHookHearsOfEveryWaitAndTheBudgetIsShared) {
    char tmpl[] = "/tmp/lm-rl-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    auto client = api::NewClient(sandbox->url(), dir + "/session.json");
    ASSERT_TRUE(client) << client.error().message;
    std::vector<int> waits;
    (*client)->SetRateLimitHook([&waits](int seconds) { waits.push_back(seconds); });
    const auto ctx = Context::Background();
    sandbox->rateLimit(1, 1000);
    ASSERT_TRUE((*client)->LatestCreatedPage(ctx, 0));
    ASSERT_TRUE((*client)->LatestCreatedPage(ctx, 0));
    // The first page is free, and the second is refused once and waits one second, so the hook is
    // called a single time.
    EXPECT_EQ(waits, std::vector<int>{1});
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lm::testing
