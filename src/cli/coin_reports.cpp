// The read-only exchange reports: account, markets, one market, positions, orders, wallet, ledger, reward.
#include <cmath>

#include <fmt/format.h>

#include "base/strings.hpp"
#include "base/terminal_text.hpp"
#include "cli/coin_commands.hpp"
#include "cli/coin_format.hpp"
#include "cli/columns.hpp"
#include "cli/completion.hpp"
#include "cli/person.hpp"
#include "cli/person_printers.hpp"
#include "cli/flags.hpp"
#include "cli/helpers.hpp"
#include "coin/preview.hpp"

namespace lm::cli {
namespace {

// The display form when there is one, else the plain one; sanitised either way.
std::string shown(std::string_view display, std::string_view plain) {
    // A display text of nothing but white space counts as absent: display "  " with plain "1.5"
    // gives "1.5". If both are empty the result is empty too. Callers need no SafeLine of their
    // own around it.
    return SafeLine(TrimSpace(display).empty() ? plain : display);
}


}  // namespace

// Sets the pattern the other reports follow: flags are parsed before withCoinClient, so a mistyped
// flag fails without reading the session or contacting the exchange. With --json the decoded reply
// goes to writeJSON, whose result is returned; otherwise a printer writes the text form.
Result<void> runCoinMe(const Invocation& inv) {
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, inv); !parsed) return parsed;
    const bool refresh = flags.Switch("refresh");
    const bool json = flags.Switch("json");
    return withCoinClient(inv.ctx, [&](coin::Client& client) -> Result<void> {
        auto me = client.Me(inv.ctx, refresh);
        if (!me) return tl::unexpected(me.error());
        if (json) return writeJSON(inv.out, *me);
        printCoinMe(inv.out, me->User, me->Account, model::items(me->Portfolio));
        return {};
    });
}

void printCoinMe(std::ostream& out, const coin::User& user, const coin::Account& account,
                 const std::vector<coin::Position>& portfolio) {
    // The exchange sends decimals as text, and these totals are summed here as doubles, for
    // display only. A text that is no number adds 0: equities "10.5", "2" and "" total 12.5. The
    // balance below is shown as sent, not recomputed.
    double equity = 0, exposure = 0;
    for (const auto& p : portfolio) {
        equity += parseCoinFloat(p.EquityLMC);
        exposure += parseCoinFloat(p.NotionalLMC);
    }
    out << "LMC 账户: " << SafeLine(user.Username) << '\n'
        << "可用 LMC: " << SafeLine(account.BalanceLMC) << '\n'
        << "仓位权益: " << coin::FormatFloat(equity) << " LMC\n"
        << "名义敞口: " << coin::FormatFloat(exposure) << " LMC\n"
        << "当前持仓: " << portfolio.size() << " 个\n";
}

Result<void> runCoinMarkets(const Invocation& inv) {
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, inv); !parsed) return parsed;
    // The action captures these references, which is sound because withCoinClient runs it before
    // returning, while `flags` is still alive.
    const std::string& category = flags.Text("category");
    const std::string& query = flags.Text("query");
    const std::int64_t page = flags.Number("page");
    const std::int64_t limit = flags.Number("limit");
    const bool json = flags.Switch("json");
    return withCoinClient(inv.ctx, [&](coin::Client& client) -> Result<void> {
        auto markets = client.Markets(inv.ctx, category, query, page, limit);
        if (!markets) return tl::unexpected(markets.error());
        std::vector<std::string> symbols;
        for (const auto& m : model::items(markets->Markets)) symbols.push_back(m.Symbol);
        // Done before the --json branch, so both output forms refresh the words offered when
        // completing a market. The plain Symbol is stored, not the DisplaySymbol that the table
        // shows.
        saveCompletionWords(ArgValues::Markets, symbols);
        if (json) return writeJSON(inv.out, *markets);
        printCoinMarkets(inv.out, model::items(markets->Markets));
        const auto& pg = markets->Pagination;
        // Written here and not by the printer, so a page past the end prints 没有市场 followed by this
        // line, as long as the exchange reports a total above zero.
        if (pg.Total > 0) inv.out << fmt::format("第 {}/{} 页，共 {} 个市场\n", pg.Page, pg.TotalPages, pg.Total);
        return {};
    });
}

void printCoinMarkets(std::ostream& out, const std::vector<coin::Market>& markets) {
    if (markets.empty()) {
        out << "没有市场\n";
        return;
    }
    ColumnWriter table(out);
    table.SetFreeColumn(1);
    table.Write("代码\t名称\tLMC\t涨跌\t状态\t费率\n");
    for (const auto& m : markets) {
        // Tabs separate the cells and a line feed ends the row, so each text from the exchange
        // goes through SafeLine, which replaces both; a raw tab in a name would shift the columns
        // after it. Sanitising comes before truncate, so that the length is taken of the text
        // actually printed. marketStatus is wrapped too, because it can return the exchange's own
        // words.
        table.Write(fmt::format("{}\t{}\t{}\t{}%\t{}\t{} bps\n", SafeLine(m.DisplaySymbol), truncate(SafeLine(m.Name), 24),
                                shown(m.DisplayPriceLMC, m.PriceLMC), SafeLine(m.DisplayPercentChange),
                                SafeLine(marketStatus(m)), m.FeeBps));
    }
    table.Flush();
}

Result<void> runCoinMarket(const Invocation& inv) {
    // The symbol is lifted off first so that flags may follow it, as in `lm coin market BTC
    // --range 5d`; only `rest` is parsed for flags.
    auto [leading, rest] = takeLeadingArg(inv.args);
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, rest, inv.err); !parsed) return parsed;
    const std::string& range = flags.Text("range");
    const bool json = flags.Switch("json");
    const std::string symbol = coinSymbol(leading, flags);
    // Checked before the client is built, so a missing symbol gives the usage line even when no
    // exchange session is stored.
    if (symbol.empty()) return fail("用法: lm coin market <symbol-or-query>");
    return withCoinClient(inv.ctx, [&](coin::Client& client) -> Result<void> {
        // Two steps, because the user may type a query instead of a symbol: ResolveMarket finds
        // the market, and the detail request then uses that market's exact Symbol.
        auto resolved = coin::ResolveMarket(inv.ctx, client, symbol);
        if (!resolved) return tl::unexpected(resolved.error());
        auto detail = client.Market(inv.ctx, resolved->Symbol, range);
        if (!detail) return tl::unexpected(detail.error());
        if (json) return writeJSON(inv.out, *detail);
        printCoinMarket(inv.out, detail->Market);
        const auto& points = model::items(detail->Chart.Points);
        // back() on an empty list is undefined, hence the test. The last point is taken as the
        // latest price, which relies on the exchange sending points in time order.
        if (!points.empty()) {
            inv.out << fmt::format("走势: {} 点数:{} 最新:{}\n", SafeLine(detail->Chart.Range), points.size(),
                                   SafeLine(points.back().PriceLMC));
        }
        return {};
    });
}

void printCoinMarket(std::ostream& out, const coin::Market& m) {
    out << fmt::format("{}  {} / {}\n", SafeLine(m.DisplaySymbol), SafeLine(m.Exchange), SafeLine(m.Name));
    out << fmt::format("LMC 报价: {}  涨跌: {}%  状态: {}\n", shown(m.DisplayPriceLMC, m.PriceLMC),
                       SafeLine(m.DisplayPercentChange), SafeLine(marketStatus(m)));
    // The price in the market's own currency, next to the LMC quote above; each falls back to its
    // plain field separately when its display form is blank.
    out << fmt::format("本币报价: {} {}  来源: {}\n", shown(m.DisplayPrice, m.Price), SafeLine(m.DisplayPriceCurrency),
                       SafeLine(m.DisplaySource));
    out << fmt::format("最小数量: {}  步进: {}  费率: {} bps\n", SafeLine(m.MinQuantity), SafeLine(m.QuantityStep),
                       m.FeeBps);
    out << fmt::format("杠杆上限: 普通 {}x", m.MaxLeverage(false));
    // The second ceiling is shown for crypto markets only; for other markets the line ends after
    // the normal one.
    if (m.IsCrypto()) out << fmt::format(" / 天台 {}x", m.MaxLeverage(true));
    out << '\n';
}

Result<void> runCoinPositions(const Invocation& inv) {
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, inv); !parsed) return parsed;
    const bool json = flags.Switch("json");
    return withCoinClient(inv.ctx, [&](coin::Client& client) -> Result<void> {
        // Always asks for a refresh, unlike orders and wallet, because the last price, unrealised
        // profit and risk shown here depend on current quotes. There is no flag to turn it off.
        auto me = client.Me(inv.ctx, true);
        if (!me) return tl::unexpected(me.error());
        // Only the portfolio part of the account reply is written, not the whole reply that `lm
        // coin me --json` gives.
        if (json) return writeJSON(inv.out, me->Portfolio);
        printCoinPositions(inv.out, model::items(me->Portfolio));
        return {};
    });
}

void printCoinPositions(std::ostream& out, const std::vector<coin::Position>& positions) {
    if (positions.empty()) {
        out << "暂无持仓\n";
        return;
    }
    ColumnWriter table(out);
    table.Write("标的\t方向\t数量\t杠杆\t保证金\t现价\t浮盈亏\t风险\t强平价\n");
    for (const auto& p : positions) {
        // The label functions return unknown values unchanged, so their results are sanitised like
        // raw text. Risk label and ratio share one cell: level "safe" with ratio "12" prints as 安全
        // 12%.
        table.Write(fmt::format("{}\t{}\t{}\t{}x\t{}\t{}\t{}\t{} {}%\t{}\n", SafeLine(p.DisplaySymbol),
                                SafeLine(sideLabel(p.Side)), SafeLine(p.Quantity), p.Leverage, SafeLine(p.MarginLMC),
                                SafeLine(p.LastPriceLMC), SafeLine(p.UnrealizedPnlLMC), SafeLine(riskLabel(p.RiskLevel)),
                                SafeLine(p.RiskRatio), SafeLine(p.LiquidationPriceLMC)));
    }
    table.Flush();
}

Result<void> runCoinOrders(const Invocation& inv) {
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, inv); !parsed) return parsed;
    const bool json = flags.Switch("json");
    return withCoinClient(inv.ctx, [&](coin::Client& client) -> Result<void> {
        // Orders come with the same account reply as the portfolio, and no quote refresh is
        // requested for them. The list is the reply's RecentOrders, so it is not a paged history.
        auto me = client.Me(inv.ctx, false);
        if (!me) return tl::unexpected(me.error());
        if (json) return writeJSON(inv.out, me->RecentOrders);
        printCoinOrders(inv.out, model::items(me->RecentOrders));
        return {};
    });
}

void printCoinOrders(std::ostream& out, const std::vector<coin::Order>& orders) {
    if (orders.empty()) {
        out << "暂无订单\n";
        return;
    }
    ColumnWriter table(out);
    table.Write("ID\t时间\t标的\t方向\t数量\t杠杆\t成交价\t盈亏\t状态\n");
    for (const auto& o : orders) {
        // orderSideLabel is used here and not sideLabel: an order can also be a sell or a cover,
        // which close a long or a short, while a position is only long or short.
        table.Write(fmt::format("{}\t{}\t{}\t{}\t{}\t{}x\t{}\t{}\t{}\n", o.ID, formatTime(o.CreatedAt),
                                SafeLine(o.DisplaySymbol), SafeLine(orderSideLabel(o.Side)), SafeLine(o.Quantity),
                                o.Leverage, SafeLine(o.ExecutedPriceLMC), SafeLine(o.PnlLMC),
                                SafeLine(orderStatus(o))));
    }
    table.Flush();
}

Result<void> runCoinWallet(const Invocation& inv) {
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, inv); !parsed) return parsed;
    const bool json = flags.Switch("json");
    return withCoinClient(inv.ctx, [&](coin::Client& client) -> Result<void> {
        auto me = client.Me(inv.ctx, false);
        if (!me) return tl::unexpected(me.error());
        // JSON output holds the account alone; the user name printed in the text form is not part
        // of it.
        if (json) return writeJSON(inv.out, me->Account);
        inv.out << "LMC 钱包: " << SafeLine(me->User.Username) << '\n'
                << "可用余额: " << SafeLine(me->Account.BalanceLMC) << " LMC\n";
        return {};
    });
}

Result<void> runCoinLedger(const Invocation& inv) {
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, inv); !parsed) return parsed;
    const std::string& category = flags.Text("category");
    const std::int64_t page = flags.Number("page");
    const std::int64_t limit = flags.Number("limit");
    const bool json = flags.Switch("json");
    return withCoinClient(inv.ctx, [&](coin::Client& client) -> Result<void> {
        // Category, page and limit go to the exchange as parsed, and their defaults (activity, 1,
        // 20) come from kLedgerFlags, not from this function.
        auto ledger = client.WalletLedger(inv.ctx, category, page, limit);
        if (!ledger) return tl::unexpected(ledger.error());
        if (json) return writeJSON(inv.out, *ledger);
        printCoinLedger(inv.out, model::items(ledger->Entries), ledger->Pagination);
        return {};
    });
}

void printCoinLedger(std::ostream& out, const std::vector<coin::LedgerEntry>& entries,
                     const coin::Pagination& pagination) {
    // Returns before the page line as well, so an empty page of a longer ledger prints only this
    // message, without the total.
    if (entries.empty()) {
        out << "暂无账本记录\n";
        return;
    }
    ColumnWriter table(out);
    table.SetFreeColumn(5);
    table.Write("ID\t时间\t方向\t金额\t标题\t详情\n");
    for (const auto& e : entries) {
        // Title and detail are cut to 18 and 30 after sanitising, which also keeps a multi-line
        // detail on its one row. An unknown direction is shown as sent.
        table.Write(fmt::format("{}\t{}\t{}\t{}\t{}\t{}\n", e.ID, formatTime(e.CreatedAt),
                                SafeLine(ledgerDirectionLabel(e.Direction)), SafeLine(e.SignedAmountLMC),
                                truncate(SafeLine(e.Title), 18), truncate(SafeLine(e.Detail), 30)));
    }
    table.Flush();
    // A total of zero or less leaves the page line out.
    if (pagination.Total > 0) {
        out << fmt::format("第 {}/{} 页，共 {} 条记录\n", pagination.Page, pagination.TotalPages, pagination.Total);
    }
}

Result<void> runCoinReward(const Invocation& inv) {
    // "today" has to be the first word: `lm coin reward --json today` is refused with this usage.
    // The emptiness test must precede args[0].
    if (inv.args.empty() || inv.args[0] != "today") return fail("用法: lm coin reward today [--json]");
    FlagSet flags(inv);
    // "today" is skipped here, so that it is not left over as a positional argument.
    if (auto parsed = parseFlags(flags, Args(inv.args.begin() + 1, inv.args.end()), inv.err); !parsed) return parsed;
    const bool json = flags.Switch("json");
    return withCoinClient(inv.ctx, [&](coin::Client& client) -> Result<void> {
        auto reward = client.TodayReward(inv.ctx);
        if (!reward) return tl::unexpected(reward.error());
        if (json) return writeJSON(inv.out, *reward);
        printCoinReward(inv.out, reward->Reward);
        return {};
    });
}

namespace {

// A number as people write it: no exponent, at most six decimals, no trailing zeros.
std::string plainNumber(const model::JsonValue& value) {
    const auto number = value.AsNumber();
    // The presence test comes first because the others dereference. Non-numbers, NaN, infinities
    // and magnitudes from 1e15 up keep formatValue's form, so a very large figure still shows an
    // exponent.
    if (!number || !std::isfinite(*number) || std::fabs(*number) >= 1e15) return formatValue(value);
    // Six fixed decimals always leave a point in the text, and the loop below stops there: 1200
    // becomes "1200.000000", then "1200.", and the zeros before the point survive.
    std::string text = fmt::format("{:.6f}", *number);
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    // A tiny negative value rounds to "-0.000000" and is stripped to "-0"; the sign is dropped so
    // that it reads as zero.
    return text == "-0" ? "0" : text;
}

// The reward's figures under Chinese labels, aligned.
void printCoinRewardForPerson(std::ostream& out, const model::JsonObject& reward) {
    // Rows appear in this order, not in that of the reply. The keys are the same as in kKeys of
    // printCoinReward, so a new figure has to be added to both lists; a key found in neither is
    // not printed.
    static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
        {"date", "日期"},           {"estimatedRewardLmc", "预计奖励 (LMC)"}, {"rawScore", "原始积分"},
        {"cappedScore", "计入积分"}, {"topicCount", "发帖数"},                 {"replyCount", "回复数"},
        {"likesReceived", "获赞数"}, {"likesGiven", "点赞数"},                 {"loginCount", "登录次数"},
        {"claimed", "已领取"}};
    std::vector<std::vector<std::string>> rows;
    for (const auto& [key, label] : kLabels) {
        const auto it = reward.find(key);
        // A figure the exchange left out gets no row, rather than an empty or zero one.
        if (it == reward.end()) continue;
        std::string value;
        // The condition tests whether the value is a boolean, not whether it is true; the value
        // itself is read by *flag. So `claimed: false` prints 否 instead of falling through.
        if (const auto flag = it->second.AsBool()) value = *flag ? "是" : "否";
        else if (it->second.AsNumber()) value = plainNumber(it->second);
        else value = formatValue(it->second);
        // The indent is part of the label cell, which keeps it inside the width the table layout
        // measures.
        rows.push_back({"  " + std::string(label), SafeLine(value)});
    }
    out << "今日奖励:\n" << layoutTable(rows, {.free = 1, .rightAligned = {}, .gap = 2}, TerminalColumns());
}

}  // namespace

void printCoinReward(std::ostream& out, const std::optional<model::JsonObject>& reward) {
    // No reward object and an empty one are treated alike. With --json this point is not reached,
    // and the reply is written as it came.
    if (!reward || reward->empty()) {
        out << "今日暂无奖励信息\n";
        return;
    }
    static constexpr const char* kKeys[] = {"date",         "estimatedRewardLmc", "rawScore",   "cappedScore",
                                            "topicCount",   "replyCount",         "likesReceived", "likesGiven",
                                            "loginCount",   "claimed"};
    // The two forms differ in values as well as labels: 1500000 prints as 1500000 for a person but
    // as 1.5e+06 below, and true as 是 there but as true here.
    if (ForPerson()) return printCoinRewardForPerson(out, *reward);
    out << "今日奖励:\n";
    for (const char* key : kKeys) {
        const auto it = reward->find(std::string_view(key));
        // Missing keys are skipped, so a reward with none of the listed keys prints the heading
        // alone. formatValue can return text from the exchange unchanged, hence SafeLine.
        if (it != reward->end()) out << "  " << key << ": " << SafeLine(formatValue(it->second)) << '\n';
    }
}

}  // namespace lm::cli
