// An exchange that answers with what no exchange should: controls that reorder the terminal's text,
// cells a million characters wide, fields of megabytes, quantities that are no quantity.
#include <filesystem>

#include "coin_fixture.hpp"

namespace lm::testing {
namespace {

using nlohmann::json;

// The right-to-left override. It is both planted in replies and searched for in the output.
const std::string kRLO = "\u202E";

// The tests here take a genuine reply, spoil one field and serve it back, so that field alone
// decides the outcome.
class HostileReplies : public CoinTest {
protected:
    // The exchange answers every request to `path` with `reply`.
    void serve(const std::string& path, const json& reply) {
        // The reply's path climbs out of the configuration directory with "..", which resolves
        // only if that directory exists.
        std::filesystem::create_directories(lm->configDir());
        // Numbered names keep a later reply from overwriting an earlier one within the same test.
        const std::string file = lm->configDir() + "/../reply-" + std::to_string(served_++) + ".json";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the fault names it.
        std::ofstream(file, std::ios::binary) << reply.dump();
        sandbox->exchangeFault("kind=file&count=-1&path=" + path + "&file=" + file);
    }
    // The account as the exchange reports it now.
    json me() {
        // Call this before serving a reply for the account endpoint; afterwards it would return
        // the altered account.
        auto r = coin({"me", "--json"});
        EXPECT_EQ(r.status, 0) << r.err;
        return json::parse(r.out);
    }
    int served_ = 0;
};

TEST_F(HostileReplies, BidirectionalControlsNeverReachTheTerminal) {
    authorise();
    json account = me();
    ASSERT_FALSE(account["portfolio"].empty());
    for (auto& p : account["portfolio"]) {
        // An override, an isolate and a line separator. In text output each becomes one U+FFFD, so
        // the name keeps its length.
        if (p["symbol"] == "BTCUSD") p["displaySymbol"] = "BTC" + kRLO + "/USD\u2066\u2028";
    }
    serve("/api/lmc/exchange/me", account);

    // Without --yes the position's name appears in the prompt, and declining keeps the order from
    // going out.
    auto r = coin({"close", "BTCUSD", "--qty", "0.1"}, "n\n");
    EXPECT_EQ(r.err, "已取消\n");
    EXPECT_TRUE(r.out.starts_with("将平仓 BTC\uFFFD/USD\uFFFD\uFFFD 多 数量 0.1，")) << r.out;
    for (const auto& args : {std::vector<std::string>{"positions"}, std::vector<std::string>{"close", "BTCUSD", "--qty", "0.1"}}) {
        r = coin(args, "n\n");
        for (const char* control : {"\u202E", "\u2066", "\u2028"}) EXPECT_EQ(r.out.find(control), std::string::npos) << r.out;
    }
    // JSON keeps the text, escaped.
    r = coin({"positions", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(R"("BTC\u202e/USD\u2066\u2028")"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(kRLO), std::string::npos);
    bool found = false;
    // Parsing undoes the escapes, which shows that the original characters survive for programs
    // reading the JSON.
    for (const auto& p : json::parse(r.out)) found = found || p["displaySymbol"] == "BTC" + kRLO + "/USD\u2066\u2028";
    EXPECT_TRUE(found);
    EXPECT_EQ(orderCount(), 0u);
}

TEST_F(HostileReplies, AHugeCellDoesNotWidenEveryRow) {
    authorise();
    json markets = json::array();
    for (int i = 0; i < 3000; ++i) {
        markets.push_back({{"symbol", "S" + std::to_string(i)}, {"displaySymbol", "S" + std::to_string(i)},
                           {"name", "market"}, {"priceLmc", "1"}, {"isTradable", true}, {"feeBps", 5}});
    }
    // Only the first of 3000 rows is huge. Padding the others to match would cost a million
    // characters each.
    markets[0]["displaySymbol"] = std::string(1'000'000, 'X');
    serve("/api/lmc/exchange/markets", json{{"markets", markets}});
    auto r = coin({"markets"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The limit allows about 133 bytes a row, enough for a 40-character first column and the short
    // cells after it.
    EXPECT_LT(r.out.size(), 400'000u);  // 3 GB before the cut
    // The cell is cut to 39 characters plus the ellipsis, 40 in all, followed by the usual
    // two-space gap.
    EXPECT_TRUE(r.out.find("\n" + std::string(39, 'X') + "…  market") != std::string::npos) << r.out.substr(0, 200);
}

TEST_F(HostileReplies, DecodeErrorsQuoteABoundedText) {
    authorise();
    json account = me();
    ASSERT_FALSE(account["recentOrders"].empty());
    // Five million digits are no timestamp, so decoding fails, and the error must not quote the
    // value whole.
    account["recentOrders"][0]["createdAt"] = std::string(5'000'000, '9');
    serve("/api/lmc/exchange/me", account);
    auto r = coin({"orders"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("decode /api/lmc/exchange/me: ")) << r.err.substr(0, 200);
    EXPECT_TRUE(exactlyOneLine(r.err));
    EXPECT_LT(r.err.size(), 1500u);
}

TEST_F(HostileReplies, APositionQuantityThatIsNoQuantityIsNeverSent) {
    authorise();
    const json account = me();
    // With --all the quantity comes from the exchange rather than the user, so it has to pass the
    // same check as a typed one.
    for (const char* quantity : {"-5", "nan", "inf", "0", "abc", ""}) {
        SCOPED_TRACE(quantity);
        json changed = account;
        for (auto& p : changed["portfolio"]) {
            if (p["symbol"] == "BTCUSD") p["quantity"] = quantity;
        }
        // Drops the previous round's reply before the next one is served.
        sandbox->clearExchangeFault();
        serve("/api/lmc/exchange/me", changed);
        auto r = coin({"close", "BTCUSD", "--all"}, "y\n");
        EXPECT_EQ(r.status, 1);
        // Empty stdout shows that the check comes before the confirmation prompt, so the piped yes
        // is never used.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "数量必须大于 0\n");
    }
    EXPECT_EQ(orderCount(), 0u);
}

}  // namespace
}  // namespace lm::testing
