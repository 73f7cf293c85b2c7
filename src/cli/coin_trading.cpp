// Previewing, opening and closing positions. Orders are money: every check runs before the one request
// that places the order, a declined confirmation sends nothing, and no order is ever sent again.
#include <fmt/format.h>

#include "base/strings.hpp"
#include "base/terminal_text.hpp"
#include "cli/coin_commands.hpp"
#include "cli/coin_format.hpp"
#include "cli/flags.hpp"
#include "cli/helpers.hpp"
#include "coin/preview.hpp"
#include "text/case.hpp"

namespace lm::cli {
namespace {

// Sends the order once and prints what became of it. When the order went out and no usable reply came
// back, the account's recent orders are asked once for its client order id: the user must not be told
// that an order failed which the exchange took, nor retry one whose fate nobody knows.
Result<void> placeOrder(const Invocation& inv, coin::Client& client, const coin::OrderRequest& order, bool json) {
    // This is the one send, and no path below repeats it. The caller fixed the client order id
    // before this call, and that is what makes the later lookup possible.
    auto placed = client.Orders(inv.ctx, order);
    if (placed) {
        if (json) return writeJSON(inv.out, *placed);
        printOrderResult(inv.out, placed->FilledOrder());
        return {};
    }
    const Error& lost = placed.error();
    // An error whose outcome is known is final, so it goes back at once, reworded by mapCoinError
    // where a rule fits. Only an unknown outcome goes on to the lookup.
    if (!lost.OutcomeUnknown()) return tl::unexpected(mapCoinError(lost));
    // If this lookup fails, or the id is not among the recent orders, nothing is proved either
    // way, and control falls through to the unknown-outcome error at the end.
    if (auto me = client.Me(inv.ctx, false)) {
        for (const auto& recent : model::items(me->RecentOrders)) {
            if (recent.ClientOrderID != order.ClientOrderID) continue;
            inv.ctx.Warn(fmt::format("未收到订单回复，但交易所已有此订单（client order id {}）", order.ClientOrderID));
            // The found order is wrapped in an OrderResponse so that JSON and text output have the
            // same shape as after a normal reply. The command then succeeds with a warning.
            coin::OrderResponse found;
            found.Order = recent;
            if (json) return writeJSON(inv.out, found);
            printOrderResult(inv.out, found.FilledOrder());
            return {};
        }
    }
    // The lost error leads the text and stays attached as the cause. The id is printed because
    // running the command again would make a new one, so the user needs this one to recognise the
    // order in the list.
    return tl::unexpected(Error{
        fmt::format("{}\n订单结果未知（client order id {}），请先用 `lm coin orders` 确认，再决定是否重试", lost.message,
                    order.ClientOrderID),
        std::make_shared<const Error>(lost), {}});
}


}  // namespace

// Shared by the preview command and runCoinOpen; it places no order. Tradability is tested before
// the account is asked for, so a disabled market ends here without that request. The maintenance
// margin comes from the account's risk data, not from the market, so there is no preview without a
// readable account.
Result<coin::OrderPreview> previewCoinOrder(const Context& ctx, coin::Client& client, std::string_view symbol,
                                            std::string_view side, std::string_view quantity, std::int64_t leverage,
                                            bool high_risk) {
    auto market = coin::ResolveMarket(ctx, client, symbol);
    if (!market) return tl::unexpected(market.error());
    if (!market->IsTradable) {
        if (market->TradeDisabledReason) return fail("标的不可交易: " + SafeLine(*market->TradeDisabledReason));
        return fail("标的不可交易");
    }
    auto me = client.Me(ctx, false);
    if (!me) return tl::unexpected(me.error());
    return coin::PreviewOrder(*market, side, quantity, leverage, high_risk, me->Risk.MaintenanceMarginBps);
}

// Arguments are checked before a client is requested, so a usage mistake never gets as far as the
// exchange. The symbol may come from the leading word or from the flags, since coinSymbol is given
// both.
Result<void> runCoinOrderPreview(const Invocation& inv) {
    auto [leading, rest] = takeLeadingArg(inv.args);
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, rest, inv.err); !parsed) return parsed;
    const std::string& side = flags.Text("side");
    const std::string& qty = flags.Text("qty");
    const std::int64_t leverage = flags.Number("leverage");
    const bool high_risk = flags.Switch("high-risk");
    const bool json = flags.Switch("json");
    const std::string symbol = coinSymbol(leading, flags);
    // Trimming makes a quantity of blanks count as missing, so it gets the usage line.
    if (symbol.empty() || TrimSpace(qty).empty())
        return fail("用法: lm coin order-preview <symbol> --side long|short --qty QTY");

    return withCoinClient(inv.ctx, [&](coin::Client& client) -> Result<void> {
        // The side is not checked: another word gives a preview without margin and liquidation figures.
        auto preview = previewCoinOrder(inv.ctx, client, symbol, side, qty, leverage, high_risk);
        if (!preview) return tl::unexpected(preview.error());
        if (json) return writeJSON(inv.out, *preview);
        printCoinPreview(inv.out, *preview);
        return {};
    });
}

// The side comes from the caller, not from a flag. It goes into the preview, the order and the
// usage line, where it stands as the command word: "long" prints `lm coin long <symbol>`.
Result<void> runCoinOpen(const Invocation& inv, std::string_view side) {
    auto [leading, rest] = takeLeadingArg(inv.args);
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, rest, inv.err); !parsed) return parsed;
    const std::string& qty = flags.Text("qty");
    const std::int64_t leverage = flags.Number("leverage");
    const bool high_risk = flags.Switch("high-risk");
    const std::string& take_profit = flags.Text("tp");
    const std::string& stop_loss = flags.Text("sl");
    const bool yes = flags.Switch("yes");
    const bool json = flags.Switch("json");
    const std::string symbol = coinSymbol(leading, flags);
    if (symbol.empty() || TrimSpace(qty).empty())
        return fail(fmt::format("用法: lm coin {} <symbol> --qty QTY [--leverage N]", side));
    // A malformed quantity ends the command here, before a client or a market lookup is needed.
    if (auto checked = coin::CheckQuantity(qty); !checked) return checked;

    return withCoinClient(inv.ctx, [&](coin::Client& client) -> Result<void> {
        // Turns what the user typed into one market. Its exact Symbol then goes into both the
        // preview and the order, so the two cannot name different markets.
        auto market = coin::ResolveMarket(inv.ctx, client, symbol);
        if (!market) return tl::unexpected(market.error());
        // Looked up again by its exact symbol; the tradability check runs on that fresh reply.
        auto preview = previewCoinOrder(inv.ctx, client, market->Symbol, side, qty, leverage, high_risk);
        if (!preview) return tl::unexpected(preview.error());
        // --yes skips the printout and the question but not the checks: the preview is computed
        // either way, and its failure has already ended the command.
        if (!yes) {
            printCoinPreview(inv.out, *preview);
            if (!confirm(inv.in, inv.out, "确认提交订单？")) return fail("已取消");
        }

        coin::OrderRequest order;
        order.Symbol = market->Symbol;
        order.Side = std::string(side);
        order.Quantity = qty;  // as typed: the exchange reads the decimal text itself
        // Made once, after the confirmation. placeOrder compares recent orders with this value
        // when the reply is lost, so it must not change after sending.
        order.ClientOrderID = coin::NewClientOrderID();
        // Taken from the preview rather than from the flag, so the order carries the leverage that
        // the user was shown.
        order.Leverage = preview->Leverage;
        order.HighRiskMode = high_risk;
        order.TakeProfitPriceLMC = take_profit;
        order.StopLossPriceLMC = stop_loss;
        return placeOrder(inv, client, order, json);
    });
}

// The position is looked up first because the order is built from it: its Symbol, the side that
// closes it and, with --all, its whole quantity. The typed symbol serves only to find it.
Result<void> runCoinClose(const Invocation& inv) {
    auto [leading, rest] = takeLeadingArg(inv.args);
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, rest, inv.err); !parsed) return parsed;
    const std::string& qty = flags.Text("qty");
    const bool all = flags.Switch("all");
    const std::string& side = flags.Text("side");
    const bool yes = flags.Switch("yes");
    const bool json = flags.Switch("json");
    const std::string symbol = coinSymbol(leading, flags);
    // Either --all or a quantity is required. When both are given --all wins, and the typed
    // quantity is neither checked nor used.
    if (symbol.empty() || (!all && TrimSpace(qty).empty()))
        return fail("用法: lm coin close <symbol> --all|--qty QTY [--side long|short]");
    if (!all) {
        if (auto checked = coin::CheckQuantity(qty); !checked) return checked;
    }

    return withCoinClient(inv.ctx, [&](coin::Client& client) -> Result<void> {
        auto me = client.Me(inv.ctx, true);
        if (!me) return tl::unexpected(me.error());
        auto position = findPosition(model::items(me->Portfolio), symbol, side);
        if (!position) return tl::unexpected(position.error());

        const std::string quantity = all ? position->Quantity : std::string(TrimSpace(qty));
        // What the exchange reported is checked like what the user typed: it goes out as the order.
        if (auto checked = coin::CheckQuantity(quantity); !checked) return checked;
        // A position is closed by the opposite trade: "short" is bought back with "cover", and any
        // other side is sold.
        const std::string order_side = position->Side == "short" ? "cover" : "sell";
        if (!yes) {
            inv.out << fmt::format("将平仓 {} {} 数量 {}，当前浮盈亏 {} LMC\n", SafeLine(position->DisplaySymbol),
                                   SafeLine(sideLabel(position->Side)), SafeLine(quantity),
                                   SafeLine(position->UnrealizedPnlLMC));
            if (!confirm(inv.in, inv.out, "确认平仓？")) return fail("已取消");
        }

        coin::OrderRequest order;
        order.Symbol = position->Symbol;
        order.Side = order_side;
        order.Quantity = quantity;
        order.ClientOrderID = coin::NewClientOrderID();
        order.Leverage = 1;
        return placeOrder(inv, client, order, json);
    });
}

// Picks the one position that the typed symbol and optional side mean, and returns a copy of it.
// It never guesses between several: no match and an unresolved choice are separate errors, so a
// close cannot hit an arbitrary position.
Result<coin::Position> findPosition(std::span<const coin::Position> positions, std::string_view symbol,
                                    std::string_view side) {
    const std::string wanted = text::ToUpper(TrimSpace(symbol));
    const std::string wanted_side = text::ToLower(TrimSpace(side));
    // Every exact match is also put in matches, so exact is a subset and an empty matches means
    // that nothing fitted at all.
    std::vector<const coin::Position*> matches, exact;
    if (!wanted.empty()) {
        for (const auto& p : positions) {
            // Only the typed side is lowercased; the position's side is compared as it stands. An
            // empty side filters nothing.
            if (!wanted_side.empty() && p.Side != wanted_side) continue;
            const bool equal = text::EqualFold(p.Symbol, wanted) || text::EqualFold(p.DisplaySymbol, wanted);
            if (equal) exact.push_back(&p);
            if (equal || text::ContainsFold(p.Symbol, wanted) || text::ContainsFold(p.DisplaySymbol, wanted))
                matches.push_back(&p);
        }
    }
    if (matches.empty()) return fail(fmt::format("没有找到持仓: {}", wanted));
    // A single match is enough even if it is partial: "bt" finds BTCUSD when no other held symbol
    // contains it.
    if (matches.size() == 1) return *matches.front();
    // Holding BTC and BTCUSD, "btc" means BTC: one exact match wins over symbols that merely contain it.
    if (exact.size() == 1) return *exact.front();
    // Reached with two or more matches and either no exact one or several. Holding BTC both long
    // and short gives two exact matches, and --side then leaves one.
    return fail("匹配到多个持仓，请加 --side long|short");
}

void printCoinPreview(std::ostream& out, const coin::OrderPreview& p) {
    out << fmt::format("订单预览: {} {}\n", SafeLine(p.DisplaySymbol), SafeLine(orderSideLabel(p.Side)));
    out << fmt::format("数量: {}  价格: {} LMC  名义: {} LMC\n", SafeLine(p.Quantity), coin::FormatFloat(p.PriceLMC),
                       coin::FormatFloat(p.NotionalLMC));
    out << fmt::format("杠杆: {}x  保证金: {} LMC  手续费: {} LMC ({} bps)\n", p.Leverage,
                       coin::FormatFloat(p.MarginLMC), coin::FormatFloat(p.FeeLMC), p.FeeBps);
    // A price of zero or less means there is no liquidation figure, so the whole line is left out
    // rather than printed as 0.
    if (p.LiquidationPriceLMC > 0) {
        // The distance is already in percent and is not scaled here: 12.5 prints as 12.5000%.
        out << fmt::format("预计强平价: {} LMC  反向距离: {:.4f}%\n", coin::FormatFloat(p.LiquidationPriceLMC),
                           p.LiquidationDistance);
    }
    if (!p.Warning.empty()) out << "风险提示: " << SafeLine(p.Warning) << '\n';
}

void printOrderResult(std::ostream& out, const coin::Order& o) {
    // An id of 0 means the reply holds no filled order to describe, so only the submission is
    // reported.
    if (o.ID == 0) {
        out << "订单已提交\n";
        return;
    }
    out << fmt::format("订单已成交: id={} {} {} 数量={} 成交价={} LMC 盈亏={} LMC 手续费={} LMC\n", o.ID,
                       SafeLine(o.DisplaySymbol), SafeLine(orderSideLabel(o.Side)), SafeLine(o.Quantity),
                       SafeLine(o.ExecutedPriceLMC), SafeLine(o.PnlLMC), SafeLine(o.FeeLMC));
}

// Replaces known refusals with a message the user can act on, and returns every other error
// unchanged. A replaced error keeps neither the original text nor a cause.
Error mapCoinError(const Error& err) {
    struct Rule {
        // Looked for as a substring of lowercased text, so it must itself be written in lower
        // case.
        const char* first;
        const char* second;  // also required when set
        const char* message;
    };
    // Tried from top to bottom, and the first rule that fits wins.
    static constexpr Rule kRules[] = {
        {"insufficient", nullptr, "LMC 余额不足，请减少数量或补充余额"},
        {"minimum quantity", nullptr, "数量低于该标的最小交易数量"},
        {"must use step", nullptr, "数量不符合该标的步进要求"},
        {"market", "closed", "当前市场休市，暂时不能下单"},
        {"stale", "quote", "报价已过期，请刷新后再试"},
        {"opposite position", nullptr, "已有反方向仓位，请先平仓再反手"},
        {"stop_loss_beyond_liquidation", nullptr, "止损价必须位于强平价之前，否则会先触发强平"},
    };
    // Only the exchange's own refusal is read: a transport error's text holds the URL, whose host or path
    // may say anything. The code is the exchange's word for the refusal; its message comes second.
    const APIError* refusal = err.Exchange();
    if (!refusal) return err;
    // All rules are tried on the code before the message is read, so a code that fits decides
    // alone. For example, "MARKET_CLOSED" becomes "market_closed", holds both "market" and
    // "closed", and gives the closed-market text.
    for (const std::string* said : {&refusal->Code, &refusal->Message}) {
        const std::string text = ToLowerASCII(*said);
        for (const auto& rule : kRules) {
            if (text.find(rule.first) == std::string::npos) continue;
            // Both words must occur, in any order. "market not found" has "market" but not
            // "closed", so it goes on to the later rules.
            if (rule.second && text.find(rule.second) == std::string::npos) continue;
            return Error{rule.message, nullptr, {}};
        }
    }
    return err;
}

}  // namespace lm::cli
