// Previewing, opening and closing positions against the sandbox. Orders are money: every path is checked
// for the number of orders the exchange received.
#include <algorithm>
#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include "coin_fixture.hpp"

namespace lm::testing {
namespace {

using nlohmann::json;
using CoinTrading = CoinTest;

// Shared by the preview and confirmation tests. Two units at 100 make a notional of 200; at 10x
// the margin is 200 / 10 = 20, and the fee is 200 × 5 / 10000 = 0.1. The liquidation distance fits
// 0.75 / 10 = 7.5%, which puts a long at 92.5 and a short at 107.5.
const std::string kWorkedPreview =
    "订单预览: BTC/USD 开多\n"
    "数量: 2  价格: 100.00000000 LMC  名义: 200.00000000 LMC\n"
    "杠杆: 10x  保证金: 20.00000000 LMC  手续费: 0.10000000 LMC (5 bps)\n"
    "预计强平价: 92.50000000 LMC  反向距离: 7.5000%\n";

// The body with its client order id replaced by X, after checking the id's shape.
std::string bodyWithoutId(const json& request) {
    // The body is handled as text and not parsed, so callers can check key order and whether a
    // value is quoted. It needs a name of its own because the match results point into it.
    const std::string body = request["body"];
    std::smatch m;
    static const std::regex id("\"clientOrderId\":\"(cli-[0-9]+-[0-9a-f]{16})\"");
    // If the id has the wrong shape, the body comes back unchanged, so the caller's comparison
    // fails too.
    EXPECT_TRUE(std::regex_search(body, m, id)) << body;
    return std::regex_replace(body, id, "\"clientOrderId\":\"X\"");
}

TEST_F(CoinTrading, PreviewWorkedExampleSendsNoOrder) {
    authorise();
    auto r = coin({"order-preview", "BTCUSD", "--qty", "2", "--leverage", "10"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kWorkedPreview);
    // The short command name, flags before the symbol and the lower-case display name must all
    // lead to the same preview.
    EXPECT_EQ(coin({"preview", "--qty", "2", "--leverage", "10", "btc/usd"}).out, kWorkedPreview);

    // The side is trimmed and lower-cased before use. In JSON the quantity stays a string as
    // typed, while the computed figures are numbers; the short's liquidation price lies above the
    // entry, at 107.5.
    r = coin({"preview", "BTCUSD", "--side", " SHORT ", "--qty", "2", "--leverage", "10", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\n  \"symbol\": \"BTCUSD\",\n  \"displaySymbol\": \"BTC/USD\",\n  \"side\": \"short\",\n"
              "  \"quantity\": \"2\",\n  \"priceLmc\": 100,\n  \"notionalLmc\": 200,\n  \"leverage\": 10,\n"
              "  \"feeBps\": 5,\n  \"feeLmc\": 0.1,\n  \"marginLmc\": 20,\n  \"highRiskMode\": false,\n"
              "  \"maxLeverage\": 20,\n  \"liquidationPriceLmc\": 107.5,\n  \"liquidationDistancePct\": 7.5\n}\n");

    // Another side word gives a preview without margin and liquidation figures.
    r = coin({"preview", "BTCUSD", "--side", "sell", "--qty", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "订单预览: BTC/USD 平多\n数量: 2  价格: 100.00000000 LMC  名义: 200.00000000 LMC\n"
              "杠杆: 1x  保证金: 0 LMC  手续费: 0.10000000 LMC (5 bps)\n");
    EXPECT_EQ(orderCount(), 0u);
}

TEST_F(CoinTrading, LeverageLimitsAreCheckedBeforeAnyOrder) {
    authorise();
    struct Case {
        std::vector<std::string> args;
        std::string error;  // empty: accepted
        // Only whether this is empty matters: it says if the rooftop warning must appear or must
        // be absent.
        std::string warning;
    };
    const std::string rooftop_needed = "超过 20x 需要 --high-risk 开启天台模式";
    const std::string warning = "风险提示: 天台模式：高杠杆可能快速接近强平线\n";
    // BTCUSD allows 20x normally and 100x with --high-risk. From 21x to 100x the user is told
    // about the flag; at 101x the flag would not help, so the limit is reported instead. AAPL has
    // no rooftop mode, so the flag neither raises its 10x limit nor brings a warning. The quantity
    // is checked before the leverage, as the case with abc and 500 shows.
    const Case cases[] = {
        {{"BTCUSD", "--qty", "1", "--leverage", "20"}, "", ""},
        {{"BTCUSD", "--qty", "1", "--leverage", "21"}, rooftop_needed, ""},
        {{"BTCUSD", "--qty", "1", "--leverage", "100"}, rooftop_needed, ""},
        {{"BTCUSD", "--qty", "1", "--leverage", "101"}, "杠杆超过上限: 20x", ""},
        {{"BTCUSD", "--qty", "1", "--leverage", "101", "--high-risk"}, "杠杆超过上限: 100x", ""},
        {{"BTCUSD", "--qty", "1", "--leverage", "21", "--high-risk"}, "", warning},
        {{"BTCUSD", "--qty", "1", "--leverage", "100", "--high-risk"}, "", warning},
        {{"AAPL", "--qty", "1", "--leverage", "11"}, "杠杆超过上限: 10x", ""},
        {{"AAPL", "--qty", "1", "--leverage", "11", "--high-risk"}, "杠杆超过上限: 10x", ""},
        {{"AAPL", "--qty", "1", "--leverage", "10", "--high-risk"}, "", ""},
        {{"BTCUSD", "--qty", "0"}, "数量必须大于 0", ""},
        {{"BTCUSD", "--qty", "abc", "--leverage", "500"}, "数量必须大于 0", ""},
        {{"GOLD", "--qty", "1"}, "标的不可交易: 行情源维护中", ""},
        {{"OIL", "--qty", "1"}, "标的不可交易", ""},
    };
    for (const auto& c : cases) {
        // All three commands must apply the same rules, so a preview never accepts what an order
        // would refuse, or the reverse.
        for (const std::string command : {"order-preview", "long", "short"}) {
            std::vector<std::string> args{command};
            args.insert(args.end(), c.args.begin(), c.args.end());
            SCOPED_TRACE(::testing::PrintToString(args));
            // A confirmation that is declined keeps accepted orders from going out.
            auto r = coin(args, "n\n");
            if (c.error.empty()) {
                // The preview has nothing to confirm and succeeds, while long and short exit with
                // 1 because the prompt was declined.
                EXPECT_EQ(r.status, command == "order-preview" ? 0 : 1) << r.err;
                EXPECT_TRUE(r.out.starts_with("订单预览: ")) << r.out;
                // Comparing two booleans catches a missing warning as well as one that should not
                // be there.
                EXPECT_EQ(r.out.find(warning) != std::string::npos, !c.warning.empty()) << r.out;
            } else {
                EXPECT_EQ(r.status, 1);
                // A refused order prints no preview, so the checks run before anything is shown.
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.err, c.error + "\n");
            }
        }
    }
    EXPECT_EQ(orderCount(), 0u);
}

TEST_F(CoinTrading, ConfirmationsDecideWhetherTheOrderGoesOut) {
    authorise();
    const std::string prompt = "确认提交订单？ [y/N] ";
    // A bare Enter, a plain no, an incomplete yes and the end of the input all count as no.
    for (const std::string answer : {"\n", "n\n", "ye\n", ""}) {
        SCOPED_TRACE(answer);
        auto r = coin({"long", "BTCUSD", "--qty", "2", "--leverage", "10"}, answer);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kWorkedPreview + prompt);
        EXPECT_EQ(r.err, "已取消\n");
    }
    // Closing has its own prompt, which names the position, the quantity and the current profit
    // instead of showing an order preview.
    auto r = coin({"close", "BTCUSD", "--all"}, "no\n");
    EXPECT_EQ(r.out, "将平仓 BTC/USD 多 数量 0.5，当前浮盈亏 2.5 LMC\n确认平仓？ [y/N] ");
    EXPECT_EQ(r.err, "已取消\n");
    EXPECT_EQ(orderCount(), 0u);

    std::set<std::string> ids;
    // The answer is trimmed and its case ignored; y and yes are accepted.
    for (const std::string answer : {"y\n", "Y\n", " yes \n", "YES\n"}) {
        SCOPED_TRACE(answer);
        r = coin({"long", "BTCUSD", "--qty", "2", "--leverage", "10"}, answer);
        EXPECT_EQ(r.status, 0) << r.err;
        // This must hold before the next check, because substr throws when the output is shorter
        // than the part it skips.
        ASSERT_TRUE(r.out.starts_with(kWorkedPreview + prompt)) << r.out;
        EXPECT_TRUE(std::regex_match(r.out.substr(kWorkedPreview.size() + prompt.size()),
                                     std::regex("订单已成交: id=[0-9]+ BTC/USD 开多 数量=2 成交价=100 LMC "
                                                "盈亏=0 LMC 手续费=0.1 LMC\n")))
            << r.out;
    }
    const auto orders = exchangeRequestsTo(kOrdersPath);
    // The record is not emptied between rounds, so the four accepted orders are counted together.
    ASSERT_EQ(orders.size(), 4u);
    for (const auto& o : orders) ids.insert(json::parse(o["body"].get<std::string>())["clientOrderId"]);
    EXPECT_EQ(ids.size(), 4u);  // a fresh id for every order
}

TEST_F(CoinTrading, OrderBodiesAndResults) {
    authorise();
    // --yes: no preview, no prompt, only the result. Take-profit and stop-loss are trimmed; keys sorted.
    auto r = coin({"long", "btc/usd", "--qty", "2", "--leverage", "10", "--tp", " 120 ", "--sl", "95", "--yes"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex("订单已成交: id=[0-9]+ BTC/USD 开多 数量=2 成交价=100 LMC 盈亏=0 "
                                                   "LMC 手续费=0.1 LMC\n")))
        << r.out;
    auto orders = exchangeRequestsTo(kOrdersPath);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0]["method"], "POST");
    EXPECT_EQ(orders[0]["headers"]["content-type"], "application/json");
    // Leverage goes out as a number, but quantity and prices go out as strings, so their digits
    // are not reformatted. The high-risk key is absent because the flag was not given.
    EXPECT_EQ(bodyWithoutId(orders[0]),
              R"({"clientOrderId":"X","leverage":10,"quantity":"2","side":"long","stopLossPriceLmc":"95",)"
              R"("symbol":"BTCUSD","takeProfitPriceLmc":"120"})");

    // short accepts the same flags; high-risk goes out only when set; --json --yes is pure JSON.
    sandbox->resetExchange();
    // A leverage of 0 is sent as 1. The high-risk flag goes out even at that leverage and for a
    // market without a rooftop mode.
    r = coin({"short", "AAPL", "--qty", "1", "--leverage", "0", "--high-risk", "--yes", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json reply = json::parse(r.out);
    EXPECT_EQ(reply["order"]["side"], "short");
    EXPECT_TRUE(r.out.starts_with("{\n  \"order\": {\n    \"id\": ")) << r.out;
    orders = exchangeRequestsTo(kOrdersPath);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(bodyWithoutId(orders[0]),
              R"({"clientOrderId":"X","highRiskMode":true,"leverage":1,"quantity":"1","side":"short","symbol":"AAPL"})");

    // --json without --yes: the preview and prompt come first.
    r = coin({"short", "AAPL", "--qty", "1", "--json"}, "y\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("订单预览: AAPL 开空\n")) << r.out;
    EXPECT_NE(r.out.find("确认提交订单？ [y/N] {\n  \"order\": {"), std::string::npos) << r.out;

    // An order the exchange queues without reporting a fill.
    r = coin({"long", "SOLUSD", "--qty", "1", "--yes"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "订单已提交\n");
}

TEST_F(CoinTrading, ClosePicksThePositionAndTheSide) {
    authorise();
    // Holding BTC and BTC/USD (BTCUSD), "btc" names BTC exactly.
    auto r = coin({"close", "btc", "--qty", " 0.005 "}, "y\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("将平仓 BTC 多 数量 0.005，当前浮盈亏 40 LMC\n确认平仓？ [y/N] 订单已成交: id=")) << r.out;
    EXPECT_NE(r.out.find(" BTC 平多 数量=0.005 成交价=64000 LMC 盈亏=20 LMC "), std::string::npos) << r.out;
    auto orders = exchangeRequestsTo(kOrdersPath);
    ASSERT_EQ(orders.size(), 1u);
    // A long is closed with sell. The body has no leverage, since the position already exists.
    EXPECT_EQ(bodyWithoutId(orders[0]), R"({"clientOrderId":"X","quantity":"0.005","side":"sell","symbol":"BTC"})");
    // Quotes are refreshed before closing.
    const auto me = exchangeRequestsTo("/api/lmc/exchange/me");
    // One account request supplies the position, its profit and the quotes; no second one is made
    // after the confirmation.
    ASSERT_EQ(me.size(), 1u);
    EXPECT_EQ(me[0]["query"], "refreshQuotes=true");

    // A short closes with "cover"; --all wins over --qty.
    sandbox->resetExchange();
    // The name eth is no exact symbol, but it fits just one holding, so no side is needed.
    r = coin({"close", "eth", "--all", "--qty", "0.1"}, "y\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("将平仓 ETH/USD 空 数量 1，当前浮盈亏 100 LMC\n")) << r.out;
    EXPECT_NE(r.out.find(" ETH/USD 平空 数量=1 "), std::string::npos) << r.out;
    orders = exchangeRequestsTo(kOrdersPath);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(bodyWithoutId(orders[0]), R"({"clientOrderId":"X","quantity":"1","side":"cover","symbol":"ETHUSD"})");

    // Ambiguous and missing positions send nothing.
    sandbox->resetExchange();
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // With --yes no prompt could stop a wrong guess, so an ambiguous name must fail. A side
    // filters the holdings: the BTC position is long, so asking for a short finds nothing. The
    // error shows the symbol in upper case.
    const Case cases[] = {
        {{"close", "BT", "--all", "--yes"}, "匹配到多个持仓，请加 --side long|short"},
        {{"close", "BTC", "--side", "short", "--all", "--yes"}, "没有找到持仓: BTC"},
        {{"close", "doge", "--all", "--yes"}, "没有找到持仓: DOGE"},
    };
    for (const auto& c : cases) {
        r = coin(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.error + "\n");
    }
    EXPECT_EQ(orderCount(), 0u);

    r = coin({"close", "BTCUSD", "--all", "--yes", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // With --all the order carries the position's whole quantity.
    EXPECT_EQ(json::parse(r.out)["order"]["quantity"], "0.5");
}

TEST_F(CoinTrading, RefusalsAreTranslatedAndSentOnce) {
    authorise();
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // These orders pass the client's own checks and are turned down by the exchange. One BTC at 1x
    // needs 64000 LMC against a balance of about 8954. The long on ETHUSD meets the short already
    // held. A stop at 90 lies below the 10x liquidation price of 92.5, so a falling price would
    // reach the liquidation first.
    const Case cases[] = {
        {{"long", "BTC", "--qty", "1"}, "LMC 余额不足，请减少数量或补充余额"},
        {{"long", "BTCUSD", "--qty", "0.0001"}, "数量低于该标的最小交易数量"},
        {{"long", "BTCUSD", "--qty", "0.0015"}, "数量不符合该标的步进要求"},
        {{"short", "N225", "--qty", "1"}, "当前市场休市，暂时不能下单"},
        {{"long", "DOGEUSD", "--qty", "1"}, "报价已过期，请刷新后再试"},
        {{"long", "ETHUSD", "--qty", "1"}, "已有反方向仓位，请先平仓再反手"},
        {{"long", "BTCUSD", "--qty", "1", "--leverage", "10", "--sl", "90"}, "止损价必须位于强平价之前，否则会先触发强平"},
        // Untranslated refusals keep the exchange's words.
        {{"close", "BTCUSD", "--qty", "7"}, "Quantity exceeds the open position of 0.5"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // Without a preview or prompt, stdout has to stay empty when the order is refused.
        args.push_back("--yes");
        SCOPED_TRACE(::testing::PrintToString(args));
        sandbox->resetExchange();
        auto r = coin(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.error + "\n");
        // Exactly one: the order did reach the exchange, and the refusal was not answered with a
        // second attempt.
        EXPECT_EQ(orderCount(), 1u);
    }
}

// The last line of an order whose fate the client could not learn.
std::string unknownOutcomeLine(const std::string& err) {
    // The pattern is tied to the end of the text, so the notice has to come last, after the line
    // with the actual error. Without a match the result is empty.
    static const std::regex line("订单结果未知（client order id cli-[0-9]+-[0-9a-f]{16}），请先用 `lm coin orders` "
                                 "确认，再决定是否重试\n$");
    std::smatch m;
    return std::regex_search(err, m, line) ? m.str() : "";
}

TEST_F(CoinTrading, FailedOrderRequestsAreNeverRepeated) {
    authorise();
    lm->shortenTimeLimits(1500);
    const std::string before = lm->readCoinSession();
    const std::string forum_before = lm->readSession();
    struct Case {
        const char* fault;
        std::string want_start;
    };
    const Case cases[] = {
        // A server error after the order was sent says nothing of what became of it.
        {"kind=html500", "HTTP 500\n"},
        {"kind=empty502", "HTTP 502\n"},
        {"kind=redirect&status=302&location=/api/lmc/exchange/gone", "HTTP 302\n"},
        {"kind=badjson", "decode /api/lmc/exchange/orders: "},
        {"kind=drop", "Post \""},
        // The request reached the exchange, then the client's time limit ran out: still exactly one order.
        {"kind=slow&delay_ms=4000", "Post \""},
    };
    for (const auto& c : cases) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"long", "BTCUSD", "--qty", "1", "--yes"},
              std::vector<std::string>{"close", "BTCUSD", "--qty", "0.1"}}) {
            SCOPED_TRACE(std::string(c.fault) + " " + ::testing::PrintToString(args));
            sandbox->resetExchange();
            sandbox->exchangeFault(std::string(c.fault) + "&path=" + kOrdersPath + "&count=1");
            auto r = coin(args, "y\n");
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.err.starts_with(c.want_start)) << r.err;
            // The exchange had not placed it when asked (these faults strike before it does): the user
            // learns that its fate is unknown, on a second line.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
            EXPECT_NE(unknownOutcomeLine(r.err), "") << r.err;
            if (args[0] == "long") {
                EXPECT_EQ(r.out, "");
            }
            EXPECT_EQ(orderCount(), 1u);
            EXPECT_EQ(lm->readCoinSession(), before);
            EXPECT_EQ(lm->readSession(), forum_before);
            sandbox->clearExchangeFault();
        }
    }
    // The slow fault's orders are placed once its delay is over: let them land before the next test.
    std::this_thread::sleep_for(std::chrono::seconds(3));
}

// The order reached the exchange and was placed; its reply was lost on the way back. One look at the
// account finds it by its client order id: the command succeeds as if the reply had come.
TEST_F(CoinTrading, AnOrderWhoseReplyWasLostIsFoundOnTheExchange) {
    authorise();
    lm->shortenTimeLimits(1500);
    const char* faults[] = {"kind=slow&delay_ms=4000", "kind=drop", "kind=badjson"};
    for (const char* fault : faults) {
        for (const bool as_json : {false, true}) {
            SCOPED_TRACE(std::string(fault) + (as_json ? " --json" : ""));
            sandbox->resetExchange();
            // The setting after=1 makes the fault strike once the order has been placed, unlike in
            // the test above. With count=1 the client's look at the account is not disturbed.
            sandbox->exchangeFault(std::string(fault) + "&after=1&path=" + kOrdersPath + "&count=1");
            std::vector<std::string> args{"long", "BTCUSD", "--qty", "0.01", "--yes"};
            if (as_json) args.push_back("--json");
            auto r = coin(args);
            sandbox->clearExchangeFault();
            // Success, because a failure status here could lead a script to send the order again.
            EXPECT_EQ(r.status, 0) << r.err;
            const auto orders = exchangeRequestsTo(kOrdersPath);
            ASSERT_EQ(orders.size(), 1u);
            const std::string id = json::parse(orders[0]["body"].get<std::string>())["clientOrderId"];
            // The notice goes to stderr, so stdout holds only the usual result and remains valid
            // JSON with --json.
            EXPECT_EQ(r.err, "未收到订单回复，但交易所已有此订单（client order id " + id + "）\n");
            if (as_json) {
                const auto shown = json::parse(r.out);
                EXPECT_EQ(shown["order"]["clientOrderId"], id);
                EXPECT_EQ(shown["order"]["quantity"], "0.01");
            } else {
                EXPECT_TRUE(r.out.starts_with("订单已成交: id=")) << r.out;
                EXPECT_NE(r.out.find(" BTC/USD 开多 数量=0.01 "), std::string::npos) << r.out;
            }
            // Exactly one order on the exchange with that id.
            auto listed = coin({"orders", "--json"});
            ASSERT_EQ(listed.status, 0) << listed.err;
            int placed = 0;
            // The listing may hold other orders, among them those of earlier rounds, so only this
            // round's id is counted.
            for (const auto& o : json::parse(listed.out)) placed += o["clientOrderId"] == id ? 1 : 0;
            EXPECT_EQ(placed, 1);
        }
    }
}

TEST_F(CoinTrading, QuantitiesThatCanNeverBeValidAreRefusedBeforeAnything) {
    authorise();
    // The words nan and inf can pass for numbers in common parsers, and 1e999 overflows a double
    // to infinity. 0x10 would be 16 if hexadecimal were accepted.
    const char* quantities[] = {"-5", "nan", "inf", "0", "abc", " 1e999 ", "0x10"};
    for (const char* qty : quantities) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"long", "BTCUSD", "--qty", qty, "--yes"},
              std::vector<std::string>{"short", "BTCUSD", "--qty", qty},
              std::vector<std::string>{"close", "BTCUSD", "--qty", qty}}) {
            SCOPED_TRACE(::testing::PrintToString(args));
            auto r = coin(args, "y\n");
            EXPECT_EQ(r.status, 1);
            // The commands without --yes print neither a preview nor a prompt, so the piped yes
            // goes unused.
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "数量必须大于 0\n");
        }
    }
    // Not even a market lookup or an account request was sent. This covers every round above, so
    // the loop must not empty the record.
    EXPECT_TRUE(sandbox->exchangeRequests().empty());
    // With --all the position's own quantity goes out; a --qty beside it is not looked at.
    auto r = coin({"close", "BTCUSD", "--all", "--qty", "abc", "--yes"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(orderCount(), 1u);
    // A valid quantity still goes out exactly as typed.
    sandbox->resetExchange();
    r = coin({"long", "BTCUSD", "--qty", "0.010", "--yes"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto orders = exchangeRequestsTo(kOrdersPath);
    ASSERT_EQ(orders.size(), 1u);
    // Turning the text into a number and back would lose the final zero.
    EXPECT_EQ(json::parse(orders[0]["body"].get<std::string>())["quantity"], "0.010");
}

}  // namespace
}  // namespace lm::testing
