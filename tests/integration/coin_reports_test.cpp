// The exchange reports against the sandbox: tables, --json, and the requests they send.
#include <regex>

#include "coin_fixture.hpp"

namespace lm::testing {
namespace {

using nlohmann::json;
using CoinReports = CoinTest;

// The expected figures come from the sandbox's fixed account and agree across reports. The equity
// of 1318.66666667 is the three margins in the positions table, 1176.16666667, plus their profit
// of 142.5; the exposure is 50 + 640 + 2500 = 3190.
TEST_F(CoinReports, TextReports) {
    authorise();
    auto r = coin({"me"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "LMC 账户: demo\n"
              "可用 LMC: 8954.20958333\n"
              "仓位权益: 1318.66666667 LMC\n"
              "名义敞口: 3190.00000000 LMC\n"
              "当前持仓: 3 个\n");

    r = coin({"markets"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Columns are as wide as their widest cell plus two spaces, counted in characters and not in
    // terminal cells: 代码 counts as 2 and gets 8 spaces to reach the 10 that DOGE/USD sets. Names
    // longer than 24 characters are cut to 23 and an ellipsis.
    EXPECT_EQ(r.out,
              "代码        名称                        LMC       涨跌      状态   费率\n"
              "BTC/USD   Bitcoin                   100.00    1.25%   交易中  5 bps\n"
              "BTC       Bitcoin (spot index)      64000.00  -0.40%  交易中  5 bps\n"
              "ETH/USD   Ethereum                  2500.00   3.10%   交易中  5 bps\n"
              "AAPL      Apple Inc. Common Stock…  180.5     -1.05%  交易中  10 bps\n"
              "N225      日经 225 指数                 250.00    0.80%   交易中  6 bps\n"
              "DOGE/USD  Dogecoin                  0.12      -5.00%  交易中  5 bps\n"
              "SOL/USD   Solana (orders queue, n…  150.00    2.00%   交易中  5 bps\n"
              "第 1/1 页，共 7 个市场\n");

    // Nine markets at three a page make three pages, and page 2 holds the fourth to sixth. The
    // default category leaves out the two that cannot be traded, which is why the table above
    // counts seven; their status column shows a reason or the bare state.
    r = coin({"markets", "--category", "all", "--limit", "3", "--page", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "代码    名称                        LMC      涨跌      状态      费率\n"
              "AAPL  Apple Inc. Common Stock…  180.5    -1.05%  交易中     10 bps\n"
              "XAU   黄金                        2400.00  0.00%   行情源维护中  8 bps\n"
              "WTI   原油                        78.00    0.50%   halted  8 bps\n"
              "第 2/3 页，共 9 个市场\n");

    // Past the last page: no markets, but the exchange still counts them.
    r = coin({"markets", "--page", "9"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("没有市场\n第 9/")) << r.out;
    // Unlike the markets, an empty ledger page prints no page line after the message.
    r = coin({"ledger", "--page", "99"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "暂无账本记录\n");

    // Lower case is accepted, and an exact symbol wins over BTC/USD, which begins with the same
    // letters. The local price gets thousands separators, the LMC price does not.
    r = coin({"market", "btc"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "BTC  Larkmoor / Bitcoin (spot index)\n"
              "LMC 报价: 64000.00  涨跌: -0.40%  状态: 交易中\n"
              "本币报价: 64,000.00 USD  来源: sandbox\n"
              "最小数量: 0.0001  步进: 0.0001  费率: 5 bps\n"
              "杠杆上限: 普通 20x / 天台 100x\n"
              "走势: 1d 点数:6 最新:64000\n");
    r = coin({"market", "--range", "5d", "aap"});  // found by search, flags before the symbol
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("AAPL  NASDAQ / Apple Inc. Common Stock (sandbox listing)\n"
                                  "LMC 报价: 180.5  涨跌: -1.05%  状态: 交易中\n"))
        << r.out;
    // AAPL has no rooftop limit, so the leverage line ends after the ordinary one.
    EXPECT_NE(r.out.find("杠杆上限: 普通 10x\n走势: 5d "), std::string::npos) << r.out;
    r = coin({"market", "zzz"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "找不到标的: zzz\n");

    r = coin({"positions"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Trailing zeros are dropped here, unlike in the account summary. The liquidation prices fit
    // entry × (1 ∓ 0.75 / leverage): BTC/USD was entered at 95, as 2.5 profit on 0.5 means a rise
    // of 5 to 100, and 95 × 0.85 = 80.75.
    EXPECT_EQ(r.out,
              "标的       方向  数量    杠杆  保证金           现价     浮盈亏  风险     强平价\n"
              "BTC/USD  多   0.5   5x  9.5           100    2.5  安全 0%  80.75\n"
              "BTC      多   0.01  2x  300           64000  40   安全 0%  37500\n"
              "ETH/USD  空   1     3x  866.66666667  2500   100  安全 0%  3250\n");

    r = coin({"orders"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("ID    时间           标的       方向  数量    杠杆   成交价    盈亏     状态\n")) << r.out;
    // The date and time are matched by shape only. The leading newline ties the id to the start of
    // a row, and the last column tells how the order ended, here by forced liquidation.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n5003  \\d\\d-\\d\\d \\d\\d:\\d\\d  ETH/USD  平多  0.5   20x  "
                                                    "2300   -62.5  强平\n")))
        << r.out;
    EXPECT_NE(r.out.find("  止盈成交\n"), std::string::npos);

    r = coin({"wallet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "LMC 钱包: demo\n可用余额: 8954.20958333 LMC\n");

    r = coin({"ledger"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("ID    时间           方向  金额             标题          详情\n")) << r.out;
    // The amount is the ETH/USD margin of 866.66666667 plus a fee of 1.3, which is 5 bps of the
    // 2600 entry price, shown negative because it left the wallet.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n9025  \\d\\d-\\d\\d \\d\\d:\\d\\d  出账  -867.96666667  "
                                                    "开仓 ETH/USD  保证金与手续费\n")))
        << r.out;
    // 26 entries at the default 20 a page make two pages.
    EXPECT_TRUE(r.out.ends_with("\n第 1/2 页，共 26 条记录\n")) << r.out;

    // The plural is accepted as well as the singular used elsewhere. Numbers are printed with an
    // exponent when very large or small, and the note and breakdown fields that the JSON form
    // carries are left out.
    r = coin({"rewards", "today"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "今日奖励:\n  date: 2026-12-15\n  estimatedRewardLmc: 12.5\n  rawScore: 1.234567e+06\n"
              "  cappedScore: 5e-05\n  topicCount: 2\n  replyCount: 7\n  likesReceived: 11\n  likesGiven: 4\n"
              "  loginCount: 1\n  claimed: false\n");
}

TEST_F(CoinReports, RequestsSent) {
    authorise();
    // The token is read once, since none of the commands below may replace it.
    const std::string tok = token();
    struct Case {
        std::vector<std::string> args;
        std::string path;
        std::string query;
    };
    // Each query is compared as exact text, with its keys sorted. Page and limit values below 1
    // fall back to 1 and 20, a blank search is dropped, and a search word is trimmed. Positions
    // ask for fresh quotes unprompted, while me does so only with --refresh.
    const Case cases[] = {
        {{"me"}, "/api/lmc/exchange/me", ""},
        {{"me", "--refresh"}, "/api/lmc/exchange/me", "refreshQuotes=true"},
        {{"positions"}, "/api/lmc/exchange/me", "refreshQuotes=true"},
        {{"orders"}, "/api/lmc/exchange/me", ""},
        {{"markets", "--page", "0", "--limit", "0", "--query", "  "}, "/api/lmc/exchange/markets",
         "category=tradable&limit=20&page=1"},
        {{"markets", "--category", "crypto", "--query", " btc "}, "/api/lmc/exchange/markets",
         "category=crypto&limit=20&page=1&query=btc"},
        {{"ledger", "--page", "-5"}, "/api/lmc/wallet/me/ledger", "category=activity&limit=20&page=1"},
        {{"reward", "today"}, "/api/lmc/rewards/me/today", "refresh=true"},
        // Flags after the symbol are not parsed: the default range goes out.
        {{"market", "--json", "BTC", "--range", "5d"}, "/api/lmc/exchange/markets/BTC", "range=1d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // Empties the record, so the last request below belongs to this case.
        sandbox->resetExchange();
        auto r = coin(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const json reqs = sandbox->exchangeRequests();
        ASSERT_FALSE(reqs.empty());
        // Only the last request is compared, because market sends lookups before the one that
        // matters.
        const json& last = reqs.back();
        EXPECT_EQ(last["method"], "GET");
        EXPECT_EQ(last["path"], c.path);
        EXPECT_EQ(last["query"], c.query);
        EXPECT_EQ(last["headers"]["x-lmc-web-session"], tok);
        // The token travels in a header and must not show up in the report.
        EXPECT_EQ(r.out.find(tok), std::string::npos);
    }
    // `market` resolves first (a direct lookup), then asks for the chart of the exchange's symbol.
    sandbox->resetExchange();
    ASSERT_EQ(coin({"market", "eth/usd", "--range", "6mo"}).status, 0);
    const json reqs = sandbox->exchangeRequests();
    // An assertion and not an expectation, because the lines below index all three entries.
    ASSERT_EQ(reqs.size(), 3u) << reqs.dump(2);
    // The slash is escaped, so the name stays a single path segment. This lookup does not settle
    // the symbol, so a search over all categories follows, and its result, ETHUSD, is what the
    // chart request uses.
    EXPECT_EQ(reqs[0]["path"], "/api/lmc/exchange/markets/eth%2Fusd");
    EXPECT_EQ(reqs[1]["path"], "/api/lmc/exchange/markets");
    EXPECT_EQ(reqs[1]["query"], "category=all&limit=20&page=1&query=eth%2Fusd");
    EXPECT_EQ(reqs[2]["path"], "/api/lmc/exchange/markets/ETHUSD");
    EXPECT_EQ(reqs[2]["query"], "range=6mo");
}

TEST_F(CoinReports, JsonOutputs) {
    authorise();
    auto r = coin({"wallet", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // JSON output is indented by two spaces and keeps the exchange's key order: created comes
    // before balanceLmc, which sorting would reverse.
    EXPECT_EQ(r.out, "{\n  \"created\": true,\n  \"balanceLmc\": \"8954.20958333\"\n}\n");

    r = coin({"positions", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    json positions = json::parse(r.out);
    ASSERT_EQ(positions.size(), 3u);
    // Key order is checked on the raw text, here and below, because the parsed object sorts its
    // keys and would hide a change.
    EXPECT_TRUE(r.out.starts_with("[\n  {\n    \"symbol\": \"BTCUSD\",\n    \"displaySymbol\": \"BTC/USD\",\n")) << r.out;
    EXPECT_EQ(positions[0]["takeProfitPriceLmc"], "120");
    EXPECT_TRUE(positions[0]["stopLossPriceLmc"].is_null());  // null stays null
    EXPECT_EQ(positions[1]["stopLossPriceLmc"], "");          // empty stays empty

    r = coin({"orders", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    json orders = json::parse(r.out);
    ASSERT_EQ(orders.size(), 5u);
    EXPECT_TRUE(r.out.starts_with("[\n  {\n    \"id\": ")) << r.out;
    EXPECT_LT(r.out.find("\"clientOrderId\""), r.out.find("\"createdAt\""));

    r = coin({"markets", "--json", "--category", "all"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json markets = json::parse(r.out);
    EXPECT_LT(r.out.find("\"categories\""), r.out.find("\"markets\""));
    EXPECT_LT(r.out.find("\"markets\""), r.out.find("\"pagination\""));
    EXPECT_LT(r.out.find("\"pagination\""), r.out.find("\"summary\""));
    EXPECT_EQ(markets["markets"].size(), 9u);
    EXPECT_TRUE(markets["markets"][0]["tradeDisabledReason"].is_null());
    EXPECT_EQ(markets["pagination"]["total"], 9);

    r = coin({"market", "BTCUSD", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json detail = json::parse(r.out);
    EXPECT_EQ(detail["market"]["symbol"], "BTCUSD");
    EXPECT_EQ(detail["chart"]["range"], "1d");

    r = coin({"ledger", "--json", "--limit", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json ledger = json::parse(r.out);
    EXPECT_EQ(ledger["entries"].size(), 2u);
    // The same 26 entries as in the text report, now two a page: 26 / 2 = 13.
    EXPECT_EQ(ledger["pagination"]["totalPages"], 13);

    r = coin({"reward", "today", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json reward = json::parse(r.out);
    // The JSON form gives the plain number that the text report prints as 1.234567e+06.
    EXPECT_EQ(reward["reward"]["rawScore"], 1234567);
    EXPECT_TRUE(reward["reward"]["note"].is_null());
    EXPECT_EQ(reward["reward"]["breakdown"]["replies"][1], 2.5);

    r = coin({"me", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json me = json::parse(r.out);
    EXPECT_EQ(me["user"]["username"], "demo");
    EXPECT_EQ(me["portfolio"].size(), 3u);
    EXPECT_LT(r.out.find("\"recentOrders\""), r.out.find("\"risk\""));
}

}  // namespace
}  // namespace lm::testing
