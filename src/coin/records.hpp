/*
 * Gives the exchange's data plain value types, each paired further down with one specialization of
 * model::fields that ties JSON keys to members. Small records such as Market, Order and Pagination
 * nest inside the reply records whose names end in Response, and decodeRecord in codec.cpp turns a
 * whole reply body into one of those. A Market is also the input of PreviewOrder, whose result is
 * the OrderPreview record. The bodies of Market's methods are in preview.cpp, next to that
 * estimate.
 */
#pragma once
// The exchange's records: its JSON replies are decoded into them, and `--json` writes them back out in the
// order and under the keys of their field tables. Amounts, prices and quantities arrive as decimal texts and
// stay text; only OrderPreview, which the client computes itself, holds floating-point numbers.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/time.hpp"
#include "model/field.hpp"
#include "model/json_value.hpp"
#include "model/records.hpp"

namespace lm::coin {

using model::List;
// A text the exchange may send as null or leave out: nullopt then, written back as null.
using OptionalText = std::optional<std::string>;

// PreviewOrder reads only part of this record: the two symbols, FeeBps, PriceLMC and, through
// IsCrypto, AssetType and MarketCategory. MinQuantity, QuantityStep and IsTradable play no part in
// it, so a successful preview does not mean that the exchange will take the order.
struct Market {
    std::int64_t ID = 0;
    std::string Symbol;  // used in URLs and order bodies
    std::string DisplaySymbol;
    std::string Exchange;
    std::string Name;
    std::string Currency;
    std::string MarketCategory;
    std::string AssetType;
    // Basis points of the notional: PreviewOrder divides by 10000, so 10 on a notional of 2000
    // gives a fee of 2.
    std::int64_t FeeBps = 0;
    std::string MinQuantity;
    std::string QuantityStep;
    std::string MarketStatus;
    bool QuoteFresh = false;
    bool IsTradable = false;
    // Optional, so that a missing reason stays distinct from an empty text and goes back out as
    // null.
    OptionalText TradeDisabledReason;
    std::string Price;
    std::string DisplayPrice;
    std::string DisplayPriceCurrency;
    std::string PriceLMC;  // the basis of every local computation
    std::string DisplayPriceLMC;
    std::string DisplayPercentChange;
    std::string DisplaySource;
    Time DisplayPriceTime;
    Time UpdatedAt;

    // Asset type "crypto" (any case), or else category "crypto" (any case).
    bool IsCrypto() const;
    // 10 for a market that is not crypto; 20 for crypto, 100 in high-risk mode (`--high-risk`, shown as 天台模式).
    std::int64_t MaxLeverage(bool high_risk) const;
    // PriceLMC as a number; 0 when blank or not a number.
    double LMCPrice() const;
};

// An open holding with the exchange's own figures. Margin, notional and liquidation price also
// occur in OrderPreview under the same keys, but there they are locally computed doubles and here
// they are texts, so code that handles both must not treat them alike.
struct Position {
    std::string Symbol;
    std::string DisplaySymbol;
    std::string Exchange;
    std::string Name;
    std::string MarketCategory;
    std::string AssetType;
    std::string Side;  // "long" or "short"
    std::string Quantity;
    std::string AveragePriceLMC;
    std::int64_t Leverage = 0;
    std::string MarginLMC;
    std::string NotionalLMC;
    std::string LastPriceLMC;
    std::string UnrealizedPnlLMC;
    std::string EquityLMC;
    std::string RiskRatio;  // percent
    std::string RiskLevel;  // "safe", "warning", "danger", "liquidation"
    std::string LiquidationPriceLMC;
    // These two levels can be missing, unlike the prices above: test for nullopt before reading
    // the text.
    OptionalText TakeProfitPriceLMC;
    OptionalText StopLossPriceLMC;
};

// Used both for the list of recent orders in MeResponse and for the single order in OrderResponse.
struct Order {
    // The default has to stay 0, because FilledOrder takes a 0 as the sign that no order was
    // filled in.
    std::int64_t ID = 0;  // 0: the reply carries no order
    std::string Symbol;
    std::string DisplaySymbol;
    std::string Exchange;
    std::string MarketCategory;
    std::string Side;  // "long", "short", "sell", "cover" or "buy"
    std::string PositionSide;
    std::int64_t Leverage = 0;
    std::string OrderType;  // "take_profit" and "stop_loss" mark those executions
    std::string Status;
    std::string Quantity;
    std::string ExecutedPriceLMC;
    std::string MarginLMC;
    std::string PnlLMC;
    std::string FeeLMC;
    std::int64_t FeeBps = 0;
    std::string TotalLMC;
    std::string ClientOrderID;
    Time CreatedAt;
    Time UpdatedAt;
};

// One line of the wallet ledger; LedgerResponse carries a page of them.
struct LedgerEntry {
    std::int64_t ID = 0;
    std::string Direction;  // "debit" or "credit"
    std::string Title;
    std::string Detail;
    // Text like the other amounts; use parseFloat for a number, which accepts a leading sign and
    // gives 0 for a blank.
    std::string SignedAmountLMC;
    Time CreatedAt;
};

// The exchange's view of the forum user.
struct User {
    std::int64_t DiscourseUserID = 0;
    std::string Username;
    bool IsVerified = false;
    bool IsAdmin = false;
};

struct Account {
    bool Created = false;
    // PreviewOrder does not see the balance, so its estimate says nothing about whether margin and
    // fee are covered.
    std::string BalanceLMC;  // available balance
};

struct Risk {
    // In the unit of PreviewOrder's maintenance_margin_bps parameter. Passing on the default 0 is
    // harmless there: values of 0 or below select 2500, which is 25 percent.
    std::int64_t MaintenanceMarginBps = 0;
    std::int64_t LiquidatedCount = 0;
};

struct Category {
    // A text, unlike the numeric ids of Market, Order and LedgerEntry.
    std::string ID;
    std::string Label;
    std::string CurrencyHint;
};

// Counts of markets, kept apart from Pagination::Total in the same reply.
struct Summary {
    std::int64_t TotalMarkets = 0;
    std::int64_t TradableMarkets = 0;
};

// Shared by the market list and the ledger. The client asks for page 1 when given anything below
// 1, so a Page of 0 is the default of an unfilled record and not a page it requests.
struct Pagination {
    std::int64_t Page = 0;
    std::int64_t Limit = 0;
    std::int64_t Total = 0;
    std::int64_t TotalPages = 0;
    bool HasPreviousPage = false;
    bool HasNextPage = false;
};

struct ChartPoint {
    // Written with its namespace because the member has the type's own name: inside the struct,
    // plain Time would then mean the member, and compilers may reject the declaration. The reply
    // records below qualify their types for the same reason.
    lm::Time Time;
    std::string PriceLMC;
};

struct Chart {
    std::string Symbol;
    std::string DisplaySymbol;
    std::string Range;
    // Keep the order when copying or filtering, and check for an empty list before taking the last
    // point.
    List<ChartPoint> Points;  // in the exchange's order; the last one is the latest
};

struct MeResponse {
    coin::User User;
    coin::Account Account;
    List<Position> Portfolio;
    List<Order> RecentOrders;
    // The maintenance margin arrives with this reply and not with a market, so an estimate that
    // uses the exchange's own value needs a MeResponse as well as a Market.
    coin::Risk Risk;
};

struct MarketsResponse {
    List<Category> Categories;
    // The order matters to ResolveMarket, which settles on the first hit that equals the input or,
    // failing that, the first that contains it.
    List<coin::Market> Markets;
    coin::Pagination Pagination;
    coin::Summary Summary;
};

// The reply to a lookup of one symbol: the full market record together with its price history for
// the requested range.
struct MarketDetailResponse {
    coin::Market Market;
    coin::Chart Chart;
};

// Holds one page only; Pagination tells whether another follows.
struct LedgerResponse {
    List<LedgerEntry> Entries;
    coin::Pagination Pagination;
};

// An ID of 0 must not be read as a refusal. The order was submitted all the same, and sending it
// again could place a second one. FilledOrder returns a copy, so changing the result leaves the
// reply as it was.
struct OrderResponse {
    coin::Order Order;

    // The reply's order when its id is not 0, else the empty order (submitted, no fill reported).
    coin::Order FilledOrder() const { return Order.ID != 0 ? Order : coin::Order{}; }
};

struct RewardResponse {
    // Kept as a generic JSON object, not as a record with named members, so keys this client does
    // not know can still be shown.
    std::optional<model::JsonObject> Reward;  // as decoded; nullopt when absent
};

// The client's own estimate of an order before it is sent (PreviewOrder).
struct OrderPreview {
    std::string Symbol;
    std::string DisplaySymbol;
    std::string Side;      // trimmed, lower case
    std::string Quantity;  // exactly as the user gave it
    // The number PreviewOrder parsed from Market::PriceLMC; greater than 0 in every preview it
    // returns.
    double PriceLMC = 0;
    double NotionalLMC = 0;
    // The leverage used in the computation: a request below 1 is shown as 1.
    std::int64_t Leverage = 0;
    std::int64_t FeeBps = 0;
    double FeeLMC = 0;
    // Notional divided by leverage, filled for "long" and "short" only. For any other side it
    // stays 0, as do the two liquidation members.
    double MarginLMC = 0;
    bool HighRiskMode = false;
    // The limit that applied to this market and mode, that is 10, 20 or 100, and not the highest
    // the market could allow.
    std::int64_t MaxLeverage = 0;
    double LiquidationPriceLMC = 0;
    // How far the price may move against the position, as a share of PriceLMC: 7.5 means that a
    // long entered at 100 is liquidated at 92.5.
    double LiquidationDistance = 0;  // percent
    // Empty unless high-risk mode is on and the leverage is above 20.
    std::string Warning;
};

}  // namespace lm::coin

namespace lm::model {

// The key texts are a contract with the exchange and with readers of `--json`, so renaming a
// member is free but changing a key is not. The table has to be kept in step with the struct by
// hand: nothing here makes the compiler notice a member that has no entry.
template <>
constexpr auto fields<coin::Market>() {
    using coin::Market;
    return std::tuple{field("id", &Market::ID),
                      field("symbol", &Market::Symbol),
                      field("displaySymbol", &Market::DisplaySymbol),
                      field("exchange", &Market::Exchange),
                      field("name", &Market::Name),
                      field("currency", &Market::Currency),
                      field("marketCategory", &Market::MarketCategory),
                      field("assetType", &Market::AssetType),
                      field("feeBps", &Market::FeeBps),
                      field("minQuantity", &Market::MinQuantity),
                      field("quantityStep", &Market::QuantityStep),
                      field("marketStatus", &Market::MarketStatus),
                      field("quoteFresh", &Market::QuoteFresh),
                      field("isTradable", &Market::IsTradable),
                      field("tradeDisabledReason", &Market::TradeDisabledReason),
                      field("price", &Market::Price),
                      field("displayPrice", &Market::DisplayPrice),
                      field("displayPriceCurrency", &Market::DisplayPriceCurrency),
                      field("priceLmc", &Market::PriceLMC),
                      field("displayPriceLmc", &Market::DisplayPriceLMC),
                      field("displayPercentChange", &Market::DisplayPercentChange),
                      field("displaySource", &Market::DisplaySource),
                      field("displayPriceTime", &Market::DisplayPriceTime),
                      field("updatedAt", &Market::UpdatedAt)};
}

// The keys spell "Lmc" where the members spell "LMC"; a key typed in the member's spelling would
// be a different key.
template <>
constexpr auto fields<coin::Position>() {
    using coin::Position;
    return std::tuple{field("symbol", &Position::Symbol),
                      field("displaySymbol", &Position::DisplaySymbol),
                      field("exchange", &Position::Exchange),
                      field("name", &Position::Name),
                      field("marketCategory", &Position::MarketCategory),
                      field("assetType", &Position::AssetType),
                      field("side", &Position::Side),
                      field("quantity", &Position::Quantity),
                      field("averagePriceLmc", &Position::AveragePriceLMC),
                      field("leverage", &Position::Leverage),
                      field("marginLmc", &Position::MarginLMC),
                      field("notionalLmc", &Position::NotionalLMC),
                      field("lastPriceLmc", &Position::LastPriceLMC),
                      field("unrealizedPnlLmc", &Position::UnrealizedPnlLMC),
                      field("equityLmc", &Position::EquityLMC),
                      field("riskRatio", &Position::RiskRatio),
                      field("riskLevel", &Position::RiskLevel),
                      field("liquidationPriceLmc", &Position::LiquidationPriceLMC),
                      field("takeProfitPriceLmc", &Position::TakeProfitPriceLMC),
                      field("stopLossPriceLmc", &Position::StopLossPriceLMC)};
}

// One table serves the order wherever it is nested, so a change here affects both the account
// reply and the order reply.
template <>
constexpr auto fields<coin::Order>() {
    using coin::Order;
    return std::tuple{field("id", &Order::ID),
                      field("symbol", &Order::Symbol),
                      field("displaySymbol", &Order::DisplaySymbol),
                      field("exchange", &Order::Exchange),
                      field("marketCategory", &Order::MarketCategory),
                      field("side", &Order::Side),
                      field("positionSide", &Order::PositionSide),
                      field("leverage", &Order::Leverage),
                      field("orderType", &Order::OrderType),
                      field("status", &Order::Status),
                      field("quantity", &Order::Quantity),
                      field("executedPriceLmc", &Order::ExecutedPriceLMC),
                      field("marginLmc", &Order::MarginLMC),
                      field("pnlLmc", &Order::PnlLMC),
                      field("feeLmc", &Order::FeeLMC),
                      field("feeBps", &Order::FeeBps),
                      field("totalLmc", &Order::TotalLMC),
                      field("clientOrderId", &Order::ClientOrderID),
                      field("createdAt", &Order::CreatedAt),
                      field("updatedAt", &Order::UpdatedAt)};
}

template <>
constexpr auto fields<coin::LedgerEntry>() {
    using coin::LedgerEntry;
    return std::tuple{field("id", &LedgerEntry::ID),
                      field("direction", &LedgerEntry::Direction),
                      field("title", &LedgerEntry::Title),
                      field("detail", &LedgerEntry::Detail),
                      field("signedAmountLmc", &LedgerEntry::SignedAmountLMC),
                      field("createdAt", &LedgerEntry::CreatedAt)};
}

template <>
constexpr auto fields<coin::User>() {
    using coin::User;
    return std::tuple{field("discourseUserId", &User::DiscourseUserID), field("username", &User::Username),
                      field("isVerified", &User::IsVerified), field("isAdmin", &User::IsAdmin)};
}

template <>
constexpr auto fields<coin::Account>() {
    return std::tuple{field("created", &coin::Account::Created), field("balanceLmc", &coin::Account::BalanceLMC)};
}

template <>
constexpr auto fields<coin::Risk>() {
    return std::tuple{field("maintenanceMarginBps", &coin::Risk::MaintenanceMarginBps),
                      field("liquidatedCount", &coin::Risk::LiquidatedCount)};
}

template <>
constexpr auto fields<coin::Category>() {
    using coin::Category;
    return std::tuple{field("id", &Category::ID), field("label", &Category::Label),
                      field("currencyHint", &Category::CurrencyHint)};
}

template <>
constexpr auto fields<coin::Summary>() {
    return std::tuple{field("totalMarkets", &coin::Summary::TotalMarkets),
                      field("tradableMarkets", &coin::Summary::TradableMarkets)};
}

// One table for both paged replies: the market list and the ledger have to use the same paging
// keys.
template <>
constexpr auto fields<coin::Pagination>() {
    using coin::Pagination;
    return std::tuple{field("page", &Pagination::Page),
                      field("limit", &Pagination::Limit),
                      field("total", &Pagination::Total),
                      field("totalPages", &Pagination::TotalPages),
                      field("hasPreviousPage", &Pagination::HasPreviousPage),
                      field("hasNextPage", &Pagination::HasNextPage)};
}

template <>
constexpr auto fields<coin::ChartPoint>() {
    return std::tuple{field("time", &coin::ChartPoint::Time), field("priceLmc", &coin::ChartPoint::PriceLMC)};
}

template <>
constexpr auto fields<coin::Chart>() {
    using coin::Chart;
    return std::tuple{field("symbol", &Chart::Symbol), field("displaySymbol", &Chart::DisplaySymbol),
                      field("range", &Chart::Range), field("points", &Chart::Points)};
}

// Names the outer keys only; the nested records and list elements have tables of their own above.
template <>
constexpr auto fields<coin::MeResponse>() {
    using coin::MeResponse;
    return std::tuple{field("user", &MeResponse::User), field("account", &MeResponse::Account),
                      field("portfolio", &MeResponse::Portfolio), field("recentOrders", &MeResponse::RecentOrders),
                      field("risk", &MeResponse::Risk)};
}

template <>
constexpr auto fields<coin::MarketsResponse>() {
    using coin::MarketsResponse;
    return std::tuple{field("categories", &MarketsResponse::Categories), field("markets", &MarketsResponse::Markets),
                      field("pagination", &MarketsResponse::Pagination), field("summary", &MarketsResponse::Summary)};
}

template <>
constexpr auto fields<coin::MarketDetailResponse>() {
    return std::tuple{field("market", &coin::MarketDetailResponse::Market),
                      field("chart", &coin::MarketDetailResponse::Chart)};
}

template <>
constexpr auto fields<coin::LedgerResponse>() {
    return std::tuple{field("entries", &coin::LedgerResponse::Entries),
                      field("pagination", &coin::LedgerResponse::Pagination)};
}

// "order" is the only key of the reply that has a place in the record.
template <>
constexpr auto fields<coin::OrderResponse>() {
    return std::tuple{field("order", &coin::OrderResponse::Order)};
}

template <>
constexpr auto fields<coin::RewardResponse>() {
    return std::tuple{field("reward", &coin::RewardResponse::Reward)};
}

// The only table here for a record that the client fills itself, so its keys are for output.
// "liquidationDistancePct" adds the unit, which the member's name lacks. The three kOmitEmpty
// entries are those PreviewOrder leaves zero or empty for some orders; marginLmc can be 0 as well
// but does not carry the flag.
template <>
constexpr auto fields<coin::OrderPreview>() {
    using coin::OrderPreview;
    return std::tuple{field("symbol", &OrderPreview::Symbol),
                      field("displaySymbol", &OrderPreview::DisplaySymbol),
                      field("side", &OrderPreview::Side),
                      field("quantity", &OrderPreview::Quantity),
                      field("priceLmc", &OrderPreview::PriceLMC),
                      field("notionalLmc", &OrderPreview::NotionalLMC),
                      field("leverage", &OrderPreview::Leverage),
                      field("feeBps", &OrderPreview::FeeBps),
                      field("feeLmc", &OrderPreview::FeeLMC),
                      field("marginLmc", &OrderPreview::MarginLMC),
                      field("highRiskMode", &OrderPreview::HighRiskMode),
                      field("maxLeverage", &OrderPreview::MaxLeverage),
                      field("liquidationPriceLmc", &OrderPreview::LiquidationPriceLMC, kOmitEmpty),
                      field("liquidationDistancePct", &OrderPreview::LiquidationDistance, kOmitEmpty),
                      field("warning", &OrderPreview::Warning, kOmitEmpty)};
}

}  // namespace lm::model
