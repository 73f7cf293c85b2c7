// The forum's rate limit: a read answered 429 waits as told and goes on, within the client's budget; a
// write answered 429 is not sent again and says how long to wait.
#include <chrono>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/client.hpp"
#include "raw_server.hpp"
#include "shared_sandbox.hpp"

namespace lm::testing {
namespace {

using nlohmann::json;
using lm::testing::RawConnection;
using lm::testing::RawReply;
using lm::testing::RawRequest;
using lm::testing::RawServer;
using Clock = std::chrono::steady_clock;

class RateLimits : public SharedSandbox<RateLimits> {
protected:
    void SetUp() override {
        // The limit is lifted before the login, so that a setting left on the shared sandbox
        // cannot refuse the login's own requests.
        sandbox->rateLimit(0, 1000);
        freshStart();
        loginDemo();
    }
    // The sandbox outlives the test, and its limit would too.
    void TearDown() override { sandbox->rateLimit(0, 1000); }
    // Counts the requests in the sandbox's log that it refused; refused requests are logged like
    // the others.
    int limited() {
        int n = 0;
        for (const auto& r : sandbox->requests()) n += r["rate_limited"].get<bool>() ? 1 : 0;
        return n;
    }
};

TEST_F(RateLimits, AReadWaitsAsToldAndTriesAgain) {
    // One request is allowed per 1500 ms. The first `latest` uses it up, so the second is refused,
    // waits and asks again: three requests in all, one of them limited.
    sandbox->rateLimit(1, 1500);
    ASSERT_EQ(lm->run({"latest"}).status, 0);
    const auto start = Clock::now();
    auto r = lm->run({"latest", "--json"});
    const auto took = Clock::now() - start;
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "stderr is not a terminal here";
    EXPECT_FALSE(json::parse(r.out)["Topics"].empty());
    EXPECT_EQ(limited(), 1);
    EXPECT_EQ(sandbox->requestCount(), 3u);
    // Retry-After counts whole seconds, so the shortest real wait is 1 s; 900 ms leaves a little
    // slack below it.
    EXPECT_GE(took, std::chrono::milliseconds(900)) << "Retry-After was waited out";
}

TEST_F(RateLimits, AWaitPastTheBudgetFailsWithTheForumsText) {
    sandbox->rateLimit(1, 60000);
    ASSERT_EQ(lm->run({"latest"}).status, 0);
    const auto start = Clock::now();
    auto r = lm->run({"latest"});
    // The 10-second bound lies well under the 30-second budget, so a command that waited until the
    // budget ran out would fail here too.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "60 s is past the 30-second budget: no wait";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "您的操作过于频繁，请等待 60 秒后再试。\n");
}

TEST_F(RateLimits, AWriteIsNeverSentAgainAndSaysHowLongToWait) {
    sandbox->rateLimit(1, 60000);
    // This read spends the single allowed request, so that the `like` below is the one refused.
    ASSERT_EQ(lm->run({"latest"}).status, 0);
    auto r = lm->run({"like", "--yes", "5004"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "您的操作过于频繁，请等待 60 秒后再试。\n论坛限流：本次操作未执行，请 60 秒后再试\n");
    int posts = 0;
    // Counting by path leaves out the read above; the one post expected is the refused one.
    for (const auto& req : sandbox->requests()) posts += req["path"] == "/post_actions.json" ? 1 : 0;
    EXPECT_EQ(posts, 1);
}

// A wait well within the budget, and still a write is not sent again: the refusal is the answer.
TEST_F(RateLimits, AWriteAnswered429IsNotRetriedEvenWhenTheWaitIsShort) {
    // The window is shorter than the 1500 ms that the read test waits out, so the length of the
    // wait cannot be what stops the retry.
    sandbox->rateLimit(1, 1000);
    ASSERT_EQ(lm->run({"latest"}).status, 0);
    auto r = lm->run({"like", "--yes", "5004"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("论坛限流：本次操作未执行"), std::string::npos) << r.err;
    int posts = 0;
    for (const auto& req : sandbox->requests()) posts += req["path"] == "/post_actions.json" ? 1 : 0;
    EXPECT_EQ(posts, 1);
}

// A forum of our own making: every request answered 429 with `retry_after`, each reply `delay` late.
struct SlowLimiter {
    // With `then_ok_after` negative every request is refused. Otherwise that many are refused and
    // later ones get a 200: with 1, the first request makes `answered` 1, not above 1, and gets
    // 429; the second makes it 2 and succeeds. The handler copies the parameters because it runs
    // after the constructor has returned.
    explicit SlowLimiter(std::string retry_after, std::chrono::milliseconds delay = {}, int then_ok_after = -1)
        : server([this, retry_after, delay, then_ok_after](RawConnection& conn, const RawRequest&) {
              std::this_thread::sleep_for(delay);
              if (then_ok_after >= 0 && ++answered > then_ok_after) {
                  conn.send(RawReply(200, R"({"current_user":{"id":1,"username":"demo"}})"));
                  return;
              }
              conn.send(RawReply(429, R"({"errors":["slow down"]})", "Retry-After: " + retry_after + "\r\n"));
          }) {}
    // Declared before `server`, so the counter exists before the handler can run and is destroyed
    // after the server.
    std::atomic<int> answered{0};
    RawServer server;
};

// Formats in GMT, as HTTP dates require, and drops the fraction of a second, so the date may lie
// up to a second earlier than `when`.
std::string httpDate(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

// The budget is a deadline from the first request: 429 replies that come slowly do not stretch it. With
// the time limits shortened to 3 s (the budget with them), each reply 1 s late and asking for 1 s, the
// command stops retrying at the deadline and ends within it plus one request's limit.
TEST(RateLimitDeadline, SlowRefusalsDoNotStretchTheBudget) {
    SlowLimiter forum("1", std::chrono::milliseconds(1000));
    ASSERT_TRUE(forum.server.ok());
    Sandbox unused_sandbox;
    LmEnv env(unused_sandbox);
    // The command talks to the forum above; the sandbox is there only because LmEnv needs one.
    env.env["LM_BASE_URL"] = forum.server.url();
    env.shortenTimeLimits(3000);
    const auto start = Clock::now();
    auto r = env.run({"me"});
    const auto took = Clock::now() - start;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "slow down\n");
    // The first refusal arrives at about 1 s, the wait ends at 2 s and the second refusal arrives
    // at 3 s, which is the deadline, so there is no third request.
    EXPECT_LE(forum.server.requests().size(), 2u);
    // 3 s of budget plus 3 s for one request's own limit.
    EXPECT_LT(took, std::chrono::milliseconds(6000));
}

TEST(RateLimitDeadline, RetryAfterAsADateIsHonouredAndAnyOverlongValueFailsAtOnce) {
    Sandbox unused_sandbox;
    {
        // Two seconds ahead, because httpDate drops the fraction: 10.9 s plus 2 s is sent as 12,
        // which leaves a wait of 1.1 s, still above the 900 ms checked below.
        SlowLimiter forum(httpDate(std::chrono::system_clock::now() + std::chrono::seconds(2)), {}, 1);
        LmEnv env(unused_sandbox);
        env.env["LM_BASE_URL"] = forum.server.url();
        const auto start = Clock::now();
        auto r = env.run({"me"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(forum.server.requests().size(), 2u);
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900)) << "the date was waited for";
    }
    // A date far past the budget, then two numbers too large for 64 bits (the second is 10 to the
    // 20th). A parser that let them overflow could take them for a short wait and retry.
    for (const std::string& value : {httpDate(std::chrono::system_clock::now() + std::chrono::hours(1)),
                                    std::string(40, '9'), std::string("1") + std::string(20, '0')}) {
        SCOPED_TRACE(value);
        SlowLimiter forum(value);
        LmEnv env(unused_sandbox);
        env.env["LM_BASE_URL"] = forum.server.url();
        const auto start = Clock::now();
        auto r = env.run({"me"});
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(900)) << "no wait";
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "slow down\n");
        EXPECT_EQ(forum.server.requests().size(), 1u);
    }
}

TEST_F(RateLimits, TheHookHearsOfEveryWaitAndTheBudgetIsShared) {
    char tmpl[] = "/tmp/lm-rl-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    // Calls the client in this process and not through the command, since the hook can only be
    // observed from code. The session file goes into the temporary directory.
    auto client = api::NewClient(sandbox->url(), dir + "/session.json");
    ASSERT_TRUE(client) << client.error().message;
    std::vector<int> waits;
    (*client)->SetRateLimitHook([&waits](int seconds) { waits.push_back(seconds); });
    const auto ctx = Context::Background();
    sandbox->rateLimit(1, 1000);
    ASSERT_TRUE((*client)->LatestCreatedPage(ctx, 0));
    // The first page used up the allowance, so this call is refused, reports a wait of 1 s to the
    // hook and still succeeds on the retry.
    ASSERT_TRUE((*client)->LatestCreatedPage(ctx, 0));
    EXPECT_EQ(waits, std::vector<int>{1});
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lm::testing
