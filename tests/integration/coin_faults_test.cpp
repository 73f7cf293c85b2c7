// Every exchange command under every injected fault: one line on stderr, exit status 1, nothing on
// stdout, and neither session file touched.
#include "coin_fixture.hpp"

namespace lm::testing {
namespace {

using CoinFaults = CoinTest;

TEST_F(CoinFaults, EachFaultOnEachCommandFailsCleanly) {
    // The session files are read after the login and compared after each run, so a failed command,
    // auth login included, must keep the credentials it started with.
    authorise();
    const std::string coin_before = lm->readCoinSession();
    const std::string forum_before = lm->readSession();
    ASSERT_FALSE(coin_before.empty());
    const std::vector<std::vector<std::string>> commands = {
        {"me"},
        {"markets"},
        {"market", "BTC"},
        {"positions"},
        {"orders"},
        {"wallet"},
        {"ledger"},
        {"reward", "today"},
        {"order-preview", "BTCUSD", "--qty", "1"},
        {"long", "BTCUSD", "--qty", "1", "--yes"},
        {"short", "AAPL", "--qty", "1"},
        {"close", "BTCUSD", "--all", "--yes"},
        {"auth", "login"},
    };
    const char* faults[] = {"kind=html500", "kind=empty502", "kind=badjson", "kind=drop"};
    for (const char* fault : faults) {
        for (const auto& args : commands) {
            SCOPED_TRACE(std::string(fault) + " " + ::testing::PrintToString(args));
            // The fault stays in force for the whole command, so a repeated request could not slip
            // past it.
            sandbox->exchangeFault(std::string(fault) + "&count=-1");
            // The piped answer serves short, the one order here without --yes; it must fail before
            // the prompt, since stdout stays empty.
            auto r = coin(args, "y\n");
            sandbox->clearExchangeFault();
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_TRUE(exactlyOneLine(r.err)) << r.err;
            // The token must not leak into the error. An empty token would be found at position 0,
            // so this also requires a stored one.
            EXPECT_EQ(r.err.find(token()), std::string::npos);
            EXPECT_EQ(lm->readCoinSession(), coin_before);
            EXPECT_EQ(lm->readSession(), forum_before);
        }
    }
    EXPECT_EQ(orderCount(), 0u);  // every fault struck before an order could be placed
}

TEST_F(CoinFaults, SlowExchangeRunsIntoTheTimeLimit) {
    authorise();
    const std::string coin_before = lm->readCoinSession();
    // The client's limit of 1500 lies well below the 4000 ms delay, so it gives up before the
    // reply comes.
    lm->shortenTimeLimits(1500);
    sandbox->exchangeFault("kind=slow&delay_ms=4000&count=1");
    auto r = coin({"wallet"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(exactlyOneLine(r.err)) << r.err;
    // The wallet report reads the account endpoint, so that is the address the error names.
    EXPECT_TRUE(r.err.starts_with("Get \"" + sandbox->exchangeUrl() + "/api/lmc/exchange/me\": ")) << r.err;
    EXPECT_EQ(lm->readCoinSession(), coin_before);
}

}  // namespace
}  // namespace lm::testing
