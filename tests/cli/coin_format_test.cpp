/*
 * Pins down how decoded JSON values and exchange status words become text for the terminal. Values
 * are formatted recursively, so lists and maps reuse the rules for their elements, while the label
 * functions replace known words and pass unknown ones through. The tests are tables of inputs and
 * exact outputs and share no state.
 */
#include "cli/coin_format.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace lm::cli {
namespace {

using model::JsonArray;
using model::JsonObject;
using model::JsonValue;

TEST(FormatValue, PrintsDecodedJsonInItsDefaultForm) {
    struct Case {
        const char* name;
        JsonValue in;
        std::string want;
    };
    // Numbers use the fewest digits that read back as the same double, so 0.1 + 0.2 shows all 17.
    // Exponent form starts at 1e+06 and below 0.0001: 999999.5 and 0.0001 are still plain, 1e6 and
    // 0.00001 are not. Map keys come out sorted, so b, a, c prints as a, b, c.
    const Case cases[] = {
        {"text unchanged", JsonValue("2025-03-07 今日"), "2025-03-07 今日"},
        {"integral number", JsonValue(123456.0), "123456"},
        {"exponent from 1e+06", JsonValue(1500000.0), "1.5e+06"},
        {"exactly 1e+06", JsonValue(1e6), "1e+06"},
        {"just below 1e+06", JsonValue(999999.5), "999999.5"},
        {"0.0001 stays plain", JsonValue(0.0001), "0.0001"},
        {"below 0.0001", JsonValue(0.00001), "1e-05"},
        {"small with digits", JsonValue(0.000123), "0.000123"},
        {"shortest digits", JsonValue(0.1 + 0.2), "0.30000000000000004"},
        {"fraction", JsonValue(12.5), "12.5"},
        {"zero", JsonValue(0.0), "0"},
        {"negative", JsonValue(-3.0), "-3"},
        {"large", JsonValue(1e21), "1e+21"},
        {"negative exponent form", JsonValue(-2.5e-7), "-2.5e-07"},
        {"true", JsonValue(true), "true"},
        {"false", JsonValue(false), "false"},
        {"null", JsonValue(nullptr), "<nil>"},
        {"list", JsonValue(JsonArray{1, "a", nullptr, 2e6}), "[1 a <nil> 2e+06]"},
        {"empty list", JsonValue(JsonArray{}), "[]"},
        {"map in key order, nested", JsonValue(JsonObject{{"b", 1}, {"a", JsonArray{true}}, {"c", JsonObject{}}}),
         "map[a:[true] b:1 c:map[]]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatValue(c.in), c.want);
    }
    // JSON has no infinity or NaN, so these go straight to `formatNumber` instead of through a
    // decoded value.
    EXPECT_EQ(formatNumber(std::numeric_limits<double>::infinity()), "+Inf");
    EXPECT_EQ(formatNumber(-std::numeric_limits<double>::infinity()), "-Inf");
    EXPECT_EQ(formatNumber(std::numeric_limits<double>::quiet_NaN()), "NaN");
}

TEST(CoinLabels, MarketStatusFirstRuleWins) {
    struct Case {
        const char* name;
        bool tradable;
        std::optional<std::string> reason;
        std::string status;
        std::string want;
    };
    // The checks run in order: tradable, then a non-empty reason, then the status word. An empty
    // reason is treated like a missing one. A blank status becomes "unknown", but " halted " keeps
    // its spaces, so any trimming serves the blank check alone and not the output.
    const Case cases[] = {
        {"tradable beats everything", true, "维护中", "closed", "交易中"},
        {"reason", false, "维护中", "closed", "维护中"},
        {"empty reason, closed", false, "", "closed", "休市"},
        {"no reason, closed", false, std::nullopt, "closed", "休市"},
        {"closed is exact", false, std::nullopt, "Closed", "Closed"},
        {"other word unchanged", false, std::nullopt, " halted ", " halted "},
        {"blank status", false, std::nullopt, "  ", "未知"},
        {"empty status", false, std::nullopt, "", "未知"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        coin::Market m;
        m.IsTradable = c.tradable;
        m.TradeDisabledReason = c.reason;
        m.MarketStatus = c.status;
        EXPECT_EQ(marketStatus(m), c.want);
    }
}

TEST(CoinLabels, OrderStatusAndSideLabels) {
    struct Case {
        std::string status, type, want;
    };
    // Liquidation is decided before the order type, so a liquidated take-profit order shows as
    // liquidated. The type matters for filled orders, and "Filled" with a capital is not
    // recognised.
    const Case cases[] = {{"liquidated", "take_profit", "强平"}, {"filled", "take_profit", "止盈成交"},
                          {"filled", "stop_loss", "止损成交"},    {"filled", "market", "已成交"},
                          {"pending", "limit", "pending"},       {"Filled", "", "Filled"}};
    for (const auto& c : cases) {
        coin::Order o;
        o.Status = c.status;
        o.OrderType = c.type;
        EXPECT_EQ(orderStatus(o), c.want) << c.status << "/" << c.type;
    }
    // Two vocabularies meet here: "buy" and "long" both open a long, while "sell" closes a long
    // and "cover" closes a short.
    EXPECT_EQ(orderSideLabel("buy"), "开多");
    EXPECT_EQ(orderSideLabel("long"), "开多");
    EXPECT_EQ(orderSideLabel("sell"), "平多");
    EXPECT_EQ(orderSideLabel("cover"), "平空");
    EXPECT_EQ(orderSideLabel("short"), "开空");
    // Matching is case-sensitive, and an unknown word is shown unchanged instead of being hidden.
    EXPECT_EQ(orderSideLabel("Long"), "Long");
    EXPECT_EQ(sideLabel("short"), "空");
    EXPECT_EQ(riskLabel("liquidation"), "强平线");
    EXPECT_EQ(riskLabel("extreme"), "extreme");
    EXPECT_EQ(ledgerDirectionLabel("credit"), "入账");
}

}  // namespace
}  // namespace lm::cli
