/*
 * Exercises the coin commands from two sides. Whole argument lists go through Run with in-memory
 * streams, and the lookup, error-translation and printing helpers are called directly on
 * hand-built values. The two fixtures steer the commands through environment variables: one makes
 * the configuration fail to load, so that failure marks how far a command got, and the other
 * points it at a fresh directory where a session file can be planted. Those variables belong to
 * the whole process, so tests sharing a process must run one after another.
 */
#include "cli/coin_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/run.hpp"
#include "coin/preview.hpp"

namespace lm::cli {
namespace {

// On success `error` is the empty string, so a test can compare the message without looking at
// `ok` first.
struct Outcome {
    bool ok;
    std::string out;
    std::string error;
};

// Failures are expected back in the result and not on the error stream, so each call also checks
// that nothing was written there. With the default empty input, a command that reads its input
// meets end of file at once.
Outcome run(const Args& args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    auto r = Run(Context::Background(), args, in, out, err);
    EXPECT_EQ(err.str(), "");
    return {bool(r), out.str(), r ? "" : r.error().message};
}

// A configuration that cannot load: whatever answers under it never read the configuration.
class NoConfig : public ::testing::Test {
protected:
    // Both variables have to go: the other fixture shows that LM_CONFIG_DIR alone is enough to
    // locate the configuration. The value of HOME is copied into a string before unsetenv, because
    // the pointer from getenv need not stay valid afterwards.
    void SetUp() override {
        if (const char* home = std::getenv("HOME")) home_ = home;
        unsetenv("HOME");
        unsetenv("LM_CONFIG_DIR");
    }
    // An empty `home_` means HOME was absent or empty at the start, and then it stays unset.
    void TearDown() override {
        if (!home_.empty()) setenv("HOME", home_.c_str(), 1);
    }
    std::string home_;
};

TEST_F(NoConfig, HelpAndUnknownWords) {
    const auto usage = run({"coin"});
    ASSERT_TRUE(usage.ok);
    EXPECT_TRUE(usage.out.starts_with("Larkmoor Coin CLI\n\n用法:\n  lm coin auth login|status|logout\n"));
    EXPECT_TRUE(usage.out.ends_with("  交易写操作默认会确认；脚本或 agent 明确授权后可加 --yes。\n"));
    // The text "preview <" also occurs inside "order-preview <", six characters in, after
    // "order-". Finding its first occurrence exactly there shows that no earlier line offers plain
    // preview. Were both texts missing, npos + 6 would wrap round to 5 and the comparison would
    // still fail.
    EXPECT_EQ(usage.out.find("preview <"), usage.out.find("order-preview <") + 6);  // the alias is not listed
    // The trailing "x" shows that words after a help word are ignored.
    for (const std::string word : {"-h", "help", "--help"}) EXPECT_EQ(run({"coin", word, "x"}).out, usage.out);
    // Command words match exactly: case is not folded, so "Long" is not `long`, and a single dash
    // before "help" is not a help word here. The empty word is reported as unknown too, unlike a
    // missing word, which prints the usage.
    for (const std::string word : {"HELP", "", "-help", "Long"}) {
        const auto r = run({"coin", word});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.error, "未知 coin 命令: " + word + "\n运行 `lm coin help` 查看用法");
    }
}

TEST_F(NoConfig, ArgumentsAreCheckedBeforeTheConfiguration) {
    struct Case {
        Args args;
        std::string error;
    };
    const std::string preview_usage = "用法: lm coin order-preview <symbol> --side long|short --qty QTY";
    const std::string close_usage = "用法: lm coin close <symbol> --all|--qty QTY [--side long|short]";
    // Each row stops at the first check that fails. In `market --range 5d` the flag consumes "5d",
    // so no symbol is left and the usage appears. A quantity of only spaces or tabs counts as
    // missing, `--all=false` counts as not asking for all, and `reward` wants "today" ahead of its
    // flags.
    const Case cases[] = {
        {{"auth"}, "用法: lm coin auth login|status|logout"},
        {{"auth", "whoami"}, "$HOME is not defined"},  // the configuration is read before the word is judged
        {{"market"}, "用法: lm coin market <symbol-or-query>"},
        {{"market", "--range", "5d"}, "用法: lm coin market <symbol-or-query>"},
        {{"market", "--bogus", "BTC"}, "flag provided but not defined: -bogus"},
        {{"markets", "-h"}, "flag: help requested"},
        {{"markets", "--page", "x"}, "invalid value \"x\" for flag -page: parse error"},
        {{"me", "--json=maybe"}, "invalid boolean value \"maybe\" for -json: parse error"},
        {{"reward"}, "用法: lm coin reward today [--json]"},
        {{"reward", "yesterday"}, "用法: lm coin reward today [--json]"},
        {{"rewards", "--json"}, "用法: lm coin reward today [--json]"},
        {{"reward", "today", "--yes"}, "flag provided but not defined: -yes"},
        {{"order-preview", "BTC"}, preview_usage},
        {{"preview", "--qty", "1"}, preview_usage},
        {{"preview", "BTC", "--qty", "  "}, preview_usage},
        {{"long", "BTC"}, "用法: lm coin long <symbol> --qty QTY [--leverage N]"},
        {{"long", "BTC", "--qty", " \t"}, "用法: lm coin long <symbol> --qty QTY [--leverage N]"},
        {{"short", "--qty", "1"}, "用法: lm coin short <symbol> --qty QTY [--leverage N]"},
        {{"short", "BTC", "--qty", "1", "--leverage", "2x"}, "invalid value \"2x\" for flag -leverage: parse error"},
        {{"close", "BTC"}, close_usage},
        {{"close", "BTC", "--qty", " "}, close_usage},
        {{"close", "--all"}, close_usage},
        {{"close", "BTC", "--all=false", "--side", "long"}, close_usage},
    };
    for (const auto& c : cases) {
        Args args{"coin"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Adds the argument list to a failure message, since all rows share the same assertions.
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto r = run(args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.error, c.error);
    }
    // Complete arguments reach the configuration, which fails here: proof the checks above came first.
    for (const Args& args : {Args{"coin", "long", "BTC", "--qty", "1"}, Args{"coin", "close", "--all", "BTC"},
                             Args{"coin", "preview", "--qty", "1", "BTC"}, Args{"coin", "rewards", "today"},
                             Args{"coin", "market", "--range", "5d", "BTC"}, Args{"coin", "me"}}) {
        // The symbol may stand before or after the flags: `long BTC --qty 1` and `preview --qty 1
        // BTC` both count as complete. `me` needs no argument at all, so it gets here with the
        // bare word.
        EXPECT_EQ(run(args).error, "$HOME is not defined") << ::testing::PrintToString(args);
    }
}

// Gives each test its own empty configuration directory, so a test starts without a coin session
// or a forum login.
class CoinSessionDir : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the template must be a writable
        // array and not a string literal. It returns a pointer into that array, which `dir_`
        // copies before the array goes out of scope.
        char tmpl[] = "/tmp/lm-coin-cli-XXXXXX";
        dir_ = mkdtemp(tmpl);
        setenv("LM_CONFIG_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("LM_CONFIG_DIR");
        std::filesystem::remove_all(dir_);
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next command reads it. Opening it truncates the file, so each call replaces the previous
    // session.
    void writeSession(const std::string& text) { std::ofstream(dir_ + "/coin-session.json") << text; }
    std::string dir_;
};

// The steps share one session file and depend on their order: the file is absent, then rewritten
// several times, then deleted, and the last checks rely on it being gone.
TEST_F(CoinSessionDir, StatusAndLogout) {
    EXPECT_EQ(run({"coin", "auth", "status"}).out, "未授权 LMC 交易所\n");
    // The username is present but the token is empty, and the status is still "not authorised":
    // the token decides.
    writeSession(R"({"base_url": "https://coin.example", "username": "alice", "token": "", "expires_at": "0001-01-01T00:00:00Z"})");
    EXPECT_EQ(run({"coin", "auth", "status"}).out, "未授权 LMC 交易所\n");
    // No expiry in the token: only the first line; the token itself is never shown.
    writeSession(R"({"base_url": "https://coin.example", "username": "alice", "token": "SECRET-TOKEN", "expires_at": "0001-01-01T00:00:00Z"})");
    // The surplus word "extra" is ignored. The year 1 timestamp stands for no expiry, which is why
    // the second line is left out.
    auto r = run({"coin", "auth", "status", "extra"});
    EXPECT_EQ(r.out, "已授权: alice  base=https://coin.example\n");
    // An expired session still reports as authorised, with its expiry in local time.
    setenv("TZ", "UTC", 1);
    writeSession(R"({"base_url": "https://coin.example", "username": "a\u001b[2Jb", "token": "SECRET-TOKEN", "expires_at": "2025-01-01T08:00:00+08:00"})");
    r = run({"coin", "auth", "status"});
    EXPECT_EQ(r.out, "已授权: a\uFFFD[2Jb  base=https://coin.example\ntoken 过期时间: 2025-01-01 00:00:00\n");
    EXPECT_EQ(r.out.find("SECRET"), std::string::npos);
    unsetenv("TZ");

    // The second round finds no file to delete and must still succeed with the same message.
    for (int i = 0; i < 2; ++i) {
        r = run({"coin", "auth", "logout"});
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.out, "已删除 LMC 交易所授权\n");
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/coin-session.json"));
    // The configuration loads here, so the unknown word itself is reported; without a
    // configuration the same kind of word ends in the $HOME error.
    EXPECT_EQ(run({"coin", "auth", "nope"}).error, "未知 auth 命令: nope");
    EXPECT_EQ(run({"coin", "me"}).error, "未登录 LMC 交易所，请先运行 `lm coin auth login`");
    // A failed login leaves no session behind.
    r = run({"coin", "auth", "login"});
    // The coin login builds on a forum login, and this directory holds none, so the command stops
    // with that hint.
    EXPECT_EQ(r.error, "没有论坛登录态，请先运行 `lm login`");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/coin-session.json"));
}

// Sets just the three fields that the lookup tests search or compare; other fields keep their
// defaults until a test fills them.
coin::Position position(std::string symbol, std::string display, std::string side) {
    coin::Position p;
    p.Symbol = std::move(symbol);
    p.DisplaySymbol = std::move(display);
    p.Side = std::move(side);
    return p;
}

TEST(FindPosition, ExactMatchWinsOnlyWhenUnique) {
    // The entries are chosen to collide: BTC is contained in BTCUSD, ETHUSD is held on both sides,
    // and "sol" is an exact display symbol while SOLX merely contains it.
    const std::vector<coin::Position> held = {
        position("BTC", "BTC", "long"),      position("BTCUSD", "BTC/USD", "long"),
        position("ETHUSD", "ETH/USD", "long"), position("ETHUSD", "ETH/USD", "short"),
        position("SOL-1", "sol", "short"),    position("SOLX", "SOLX", "short"),
    };
    const std::string ambiguous = "匹配到多个持仓，请加 --side long|short";
    struct Case {
        const char* name;
        std::string symbol, side;
        std::string want_symbol;  // empty: an error
        std::string want_side;
        std::string error;
    };
    // Input is trimmed and compared without regard to case, and the error repeats it in capitals,
    // so "doge" comes back as DOGE. "TCU" lies in BTCUSD alone and is accepted, while "BT" lies in
    // BTC and BTCUSD and is ambiguous. Blank input becomes an empty string, which every symbol
    // contains, yet it must be reported as not found.
    const Case cases[] = {
        {"exact symbol beats a longer one holding it", "btc", "", "BTC", "long", ""},
        {"the longer one by its own name", " btcusd ", "", "BTCUSD", "long", ""},
        {"by display symbol, any case", "Btc/Usd", "", "BTCUSD", "long", ""},
        {"exact display symbol wins", "SOL", "", "SOL-1", "short", ""},
        {"part of one symbol only", "TCU", "", "BTCUSD", "long", ""},
        {"part of two symbols stays ambiguous", "BT", "", "", "", ambiguous},
        {"two exact matches stay ambiguous", "ethusd", "", "", "", ambiguous},
        {"the side settles it, in capitals", "ethusd", " SHORT ", "ETHUSD", "short", ""},
        {"exact match must also match the side", "btc", "short", "", "", "没有找到持仓: BTC"},
        {"unknown", "doge", "", "", "", "没有找到持仓: DOGE"},
        {"blank input", "   ", "", "", "", "没有找到持仓: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = findPosition(held, c.symbol, c.side);
        if (c.want_symbol.empty()) {
            // ASSERT ends the test here, so `error()` is not read from a result that holds a
            // position.
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message, c.error);
        } else {
            ASSERT_TRUE(got) << got.error().message;
            EXPECT_EQ(got->Symbol, c.want_symbol);
            EXPECT_EQ(got->Side, c.want_side);
        }
    }
    // Same symbol held on both sides plus one containing it: the side picks the exact one.
    const std::vector<coin::Position> both = {position("BTC", "BTC", "long"), position("BTC", "BTC", "short"),
                                              position("BTCUSD", "BTCUSD", "short")};
    // Two exact matches remain without a side, and the partial match on BTCUSD does not matter.
    EXPECT_EQ(findPosition(both, "BTC", "").error().message, ambiguous);
    // Filtering by short leaves BTC and BTCUSD, and then the exact name wins over the one
    // containing it.
    EXPECT_EQ(findPosition(both, "BTC", "short")->Symbol, "BTC");
    // Containment works in one direction: the held symbol must contain the input. The long BTC is
    // therefore no match for "BTCUSD", and the BTCUSD position is on the other side.
    EXPECT_EQ(findPosition(both, "BTCUSD", "long").error().message, "没有找到持仓: BTCUSD");
}

TEST(MapCoinError, TranslatesOnlyTheExchangesRefusalByItsCodeThenMessage) {
    // Builds a refusal as the exchange client would report it: the text comes from the APIError,
    // which is also attached so that `Exchange()` finds it. That text is the message, or the code
    // when the message is empty, or "HTTP 400" when both are.
    auto api = [](std::string code, std::string message) {
        return Error{APIError{400, code, message}.ErrorMessage(), nullptr, APIError{400, code, message}};
    };
    struct Case {
        const char* name;
        Error in;
        std::string want;
    };
    // A known code is tried first and then the message, without regard to case. "closed" alone is
    // left as it is because that rule also needs "market". The last two rows contain words that
    // would match a rule, but carry no APIError, so their text must pass through untouched.
    const Case cases[] = {
        {"insufficient in capitals", api("", "INSUFFICIENT balance"), "LMC 余额不足，请减少数量或补充余额"},
        {"minimum quantity", api("", "Quantity is below minimum quantity 0.01"), "数量低于该标的最小交易数量"},
        {"step", api("", "quantity must use step 0.001"), "数量不符合该标的步进要求"},
        {"market closed", api("", "MARKET is Closed now"), "当前市场休市，暂时不能下单"},
        {"only closed", api("", "closed"), "closed"},
        {"stale quote", api("", "quote is stale"), "报价已过期，请刷新后再试"},
        {"opposite position", api("", "You hold an opposite position"), "已有反方向仓位，请先平仓再反手"},
        {"code alone is the text", api("stop_loss_beyond_liquidation", ""), "止损价必须位于强平价之前，否则会先触发强平"},
        {"the code before the message", api("stop_loss_beyond_liquidation", "insufficient margin"),
         "止损价必须位于强平价之前，否则会先触发强平"},
        {"a code outside the table leaves the message", api("E42", "MARKET closed"), "当前市场休市，暂时不能下单"},
        {"nothing matches", api("", ""), "HTTP 400"},
        {"first rule wins", api("", "insufficient balance; market closed"), "LMC 余额不足，请减少数量或补充余额"},
        {"a transport error passes whole", Error{"Post \"http://market.closed/x\": timeout", nullptr, {}},
         "Post \"http://market.closed/x\": timeout"},
        {"so does a decode error", Error{"decode /orders: insufficient input", nullptr, {}},
         "decode /orders: insufficient input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Error got = mapCoinError(c.in);
        EXPECT_EQ(got.message, c.want);
        // A translation carries no status; an untranslated error keeps its own.
        EXPECT_EQ(got.Exchange() != nullptr, c.want == c.in.message && c.in.Exchange() != nullptr);
    }
}

// The price of 100 and the fee of 5 bps keep the expected figures easy to work out by hand. Each
// call returns a new value, so a test may change its copy freely.
coin::Market crypto() {
    coin::Market m;
    m.Symbol = "BTCUSDT";
    m.DisplaySymbol = "BTC/USDT";
    m.AssetType = "crypto";
    m.PriceLMC = "100";
    m.FeeBps = 5;
    m.IsTradable = true;
    return m;
}

TEST(PrintCoinPreview, WorkedExampleAndWarnings) {
    // Two units at 100 give a notional of 200. Margin is 200 / 10 = 20, and the fee is 200 * 5 /
    // 10000 = 0.10. The liquidation price of 92.5 lies 7.5 below 100, hence the distance of
    // 7.5000%.
    auto preview = coin::PreviewOrder(crypto(), "long", "2", 10, false, 0);
    // The preview is dereferenced below, so a failed one must end the test here.
    ASSERT_TRUE(preview);
    std::ostringstream out;
    printCoinPreview(out, *preview);
    EXPECT_EQ(out.str(),
              "订单预览: BTC/USDT 开多\n"
              "数量: 2  价格: 100.00000000 LMC  名义: 200.00000000 LMC\n"
              "杠杆: 10x  保证金: 20.00000000 LMC  手续费: 0.10000000 LMC (5 bps)\n"
              "预计强平价: 92.50000000 LMC  反向距离: 7.5000%\n");

    // Selling closes a long, so no margin is taken and the liquidation line disappears. The fee is
    // still charged on the full notional of 200.
    preview = coin::PreviewOrder(crypto(), "sell", "2", 10, false, 0);
    out.str("");
    printCoinPreview(out, *preview);
    EXPECT_EQ(out.str(),
              "订单预览: BTC/USDT 平多\n"
              "数量: 2  价格: 100.00000000 LMC  名义: 200.00000000 LMC\n"
              "杠杆: 10x  保证金: 0 LMC  手续费: 0.10000000 LMC (5 bps)\n");

    preview = coin::PreviewOrder(crypto(), "short", "1", 50, true, 0);
    out.str("");
    printCoinPreview(out, *preview);
    // Just the ending is compared, which also fixes the risk warning as the last line of the
    // preview.
    EXPECT_TRUE(out.str().ends_with("风险提示: 天台模式：高杠杆可能快速接近强平线\n")) << out.str();
}

TEST(PrintOrderResult, FilledOrSubmitted) {
    std::ostringstream out;
    // A default response holds no filled order, and that absence selects the "submitted" wording.
    printOrderResult(out, coin::OrderResponse{}.FilledOrder());
    EXPECT_EQ(out.str(), "订单已提交\n");
    coin::Order o;
    o.ID = 42;
    o.DisplaySymbol = "BTC/USDT";
    o.Side = "long";
    // The amounts are strings and are printed exactly as given: "100" stays "100", without the
    // eight decimals of the preview.
    o.Quantity = "0.5";
    o.ExecutedPriceLMC = "100";
    o.PnlLMC = "0";
    o.FeeLMC = "0.025";
    out.str("");
    printOrderResult(out, o);
    EXPECT_EQ(out.str(), "订单已成交: id=42 BTC/USDT 开多 数量=0.5 成交价=100 LMC 盈亏=0 LMC 手续费=0.025 LMC\n");
}

TEST(PrintCoinReports, TablesSumsAndRewards) {
    std::ostringstream out;
    // With no positions the two sums print as a plain "0", not as a number with eight decimals.
    printCoinMe(out, coin::User{1, "alice", true, false}, coin::Account{true, "1000"}, {});
    EXPECT_EQ(out.str(), "LMC 账户: alice\n可用 LMC: 1000\n仓位权益: 0 LMC\n名义敞口: 0 LMC\n当前持仓: 0 个\n");
    // The equities add up to 10 + 2.5 = 12.50000000. For the notional, " 100 " is trimmed and
    // "n/a" adds nothing, giving 100.00000000, while both positions still count in the total of 2.
    coin::Position a, b;
    a.EquityLMC = "10";
    a.NotionalLMC = " 100 ";
    b.EquityLMC = "2.5";
    b.NotionalLMC = "n/a";
    out.str("");
    printCoinMe(out, coin::User{}, coin::Account{}, {a, b});
    EXPECT_NE(out.str().find("仓位权益: 12.50000000 LMC\n名义敞口: 100.00000000 LMC\n当前持仓: 2 个\n"), std::string::npos);

    coin::Market m = crypto();
    // Names are limited to 24 characters: 25 are cut to 23 plus an ellipsis, and the 24 of the
    // second market fit whole. A blank display price falls back to PriceLMC, here 100.
    m.Name = std::string(25, 'n');
    m.DisplayPriceLMC = " ";
    m.DisplayPercentChange = "-1.5";
    coin::Market other;
    // The escape byte becomes one U+FFFD, which makes this the widest code at 11 characters; with
    // two spaces of padding the column takes 13. The market has no percent change, so its cell is
    // a bare "%".
    other.DisplaySymbol = "7203.T\x1b]0;x";
    other.Name = std::string(24, 'm');
    other.DisplayPriceLMC = "1,234";
    other.MarketStatus = "closed";
    out.str("");
    printCoinMarkets(out, {m, other});
    EXPECT_EQ(out.str(),
              "代码           名称                        LMC    涨跌     状态   费率\n"
              "BTC/USDT     " + std::string(23, 'n') + "…  100    -1.5%  交易中  5 bps\n"
              "7203.T\uFFFD]0;x  " + std::string(24, 'm') + "  1,234  %      休市   0 bps\n");
    out.str("");
    printCoinMarkets(out, {});
    EXPECT_EQ(out.str(), "没有市场\n");

    coin::Position p = position("BTC", "BTC", "short");
    p.Quantity = "1";
    p.Leverage = 5;
    // The risk cell joins the translated level and the ratio, with a percent sign added.
    p.RiskLevel = "liquidation";
    p.RiskRatio = "97.5";
    out.str("");
    printCoinPositions(out, {p});
    EXPECT_EQ(out.str(),
              "标的   方向  数量  杠杆  保证金  现价  浮盈亏  风险         强平价\n"
              "BTC  空   1   5x                强平线 97.5%  \n");  // empty cells padded as wide as their header

    // The pagination describes a non-empty ledger, yet with no rows to show just the empty message
    // is printed, without a page line.
    coin::Pagination pg{3, 20, 41, 3, true, false};
    out.str("");
    printCoinLedger(out, {}, pg);
    EXPECT_EQ(out.str(), "暂无账本记录\n");

    // Known keys are printed in a fixed order that follows neither this list nor the alphabet, and
    // a key outside that set, such as "secret", is dropped. A null value still gets its line, as
    // <nil>.
    model::JsonObject reward{{"claimed", false},      {"date", "2025-03-07"}, {"rawScore", 1500000.0},
                             {"likesGiven", nullptr}, {"secret", "hidden"},  {"estimatedRewardLmc", 12.5}};
    out.str("");
    printCoinReward(out, reward);
    EXPECT_EQ(out.str(),
              "今日奖励:\n  date: 2025-03-07\n  estimatedRewardLmc: 12.5\n  rawScore: 1.5e+06\n"
              "  likesGiven: <nil>\n  claimed: false\n");
    out.str("");
    // An empty object and an absent one give the same message.
    printCoinReward(out, model::JsonObject{});
    printCoinReward(out, std::nullopt);
    EXPECT_EQ(out.str(), "今日暂无奖励信息\n今日暂无奖励信息\n");
}

}  // namespace
}  // namespace lm::cli
