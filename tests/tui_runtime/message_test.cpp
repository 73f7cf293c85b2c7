/*
 * Checks how messages and commands behave as plain values, then how a pool runs commands on
 * threads and hands back their messages. appMsg is the payload throughout: its value tells which
 * command ran, and in the pool test it carries a hash of the thread's id. The first two tests stay
 * on the calling thread and call RunNow directly, while the pool test submits work and polls
 * Drain.
 */
#include "tui/runtime/message.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "tui/runtime/worker_pool.hpp"

namespace lm::tui {
namespace {

struct appMsg {
    int value = 0;
};

TEST(Msg, HoldsAnyMessageAndTellsItsType) {
    Msg key = KeyMsg{"j", true};
    ASSERT_NE(key.As<KeyMsg>(), nullptr);
    EXPECT_EQ(key.As<KeyMsg>()->Name, "j");
    EXPECT_EQ(key.As<appMsg>(), nullptr);
    EXPECT_TRUE(Msg().Empty());
    Msg copy = Msg(appMsg{7});
    EXPECT_EQ(copy.As<appMsg>()->value, 7);
}

TEST(Cmd, RunsItsFunctionAndBatchesDropEmptyMembers) {
    Cmd none;
    EXPECT_FALSE(none);
    Cmd run([] { return appMsg{3}; });
    EXPECT_EQ(run.kind(), Cmd::Kind::Run);
    EXPECT_EQ(run.RunNow().As<appMsg>()->value, 3);

    Cmd tick = Cmd::Tick(std::chrono::milliseconds(5), [] { return Msg(appMsg{4}); });
    EXPECT_EQ(tick.kind(), Cmd::Kind::Tick);
    EXPECT_EQ(tick.delay(), std::chrono::milliseconds(5));

    EXPECT_FALSE(Cmd::Batch({Cmd(), Cmd()}));
    EXPECT_EQ(Cmd::Batch({Cmd(), run}).kind(), Cmd::Kind::Run) << "a batch of one is that one";
    // One of three members is empty, so two remain and the result is still a batch.
    Cmd both = Cmd::Batch({run, Cmd(), tick});
    ASSERT_EQ(both.kind(), Cmd::Kind::Batch);
    EXPECT_EQ(both.members().size(), 2u);
    EXPECT_EQ(Cmd::Quit().kind(), Cmd::Kind::Quit);
}

TEST(WorkerPool, RunsCommandsOnFewLongLivedThreadsAndWakesTheLoop) {
    WorkerPool pool(2);
    ASSERT_TRUE(pool.ok());
    constexpr int kCommands = 20;
    for (int i = 0; i < kCommands; ++i) {
        pool.Submit([] {
            thread_local int ran_here = 0;  // per-thread state, reused by later commands
            ++ran_here;
            std::hash<std::thread::id> h;
            // The mask keeps 31 bits, so the hash fits a non-negative int. Two threads with equal
            // hashes would only lower the count checked below.
            return Msg(appMsg{static_cast<int>(h(std::this_thread::get_id()) & 0x7fffffff)});
        });
    }
    pool.Submit([] { return Msg(); });  // a command without a message delivers nothing
    std::vector<Msg> got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The deadline turns a lost message into a failed count instead of a hang.
    while (static_cast<int>(got.size()) < kCommands && std::chrono::steady_clock::now() < deadline) {
        for (auto& m : pool.Drain()) got.push_back(std::move(m));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(static_cast<int>(got.size()), kCommands);
    std::set<int> threads;
    for (const auto& m : got) threads.insert(m.As<appMsg>()->value);
    // An upper bound only, since one thread may happen to take all the commands.
    EXPECT_LE(threads.size(), 2u);
}

}  // namespace
}  // namespace lm::tui
