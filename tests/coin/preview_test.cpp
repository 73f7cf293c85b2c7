/*
 * Fixes the arithmetic and the refusals of an order preview, together with the quantity check and
 * the number parsing and formatting that go with it. Each preview starts from a market built by
 * the helper and either yields figures or an error whose exact text is compared. Where several
 * inputs are bad at once, the tables also settle which check answers first. No network is
 * involved, so every expected number can be worked out by hand.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "coin/preview.hpp"

namespace lm::coin {
namespace {

// The price is text, as in the market record, so that missing and malformed prices can be tested
// too. The default fee of 5 is in basis points: 200 × 5 / 10000 = 0.1.
Market market(const char* price, const char* asset = "crypto", std::int64_t fee = 5) {
    Market m;
    m.Symbol = "BTCUSD";
    m.DisplaySymbol = "BTC/USD";
    m.AssetType = asset;
    m.PriceLMC = price;
    m.FeeBps = fee;
    return m;
}

TEST(PreviewOrderTest, WorkedExample) {
    auto p = PreviewOrder(market("100"), "long", "2", 10, false, 0);
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_DOUBLE_EQ(p->NotionalLMC, 200);
    EXPECT_DOUBLE_EQ(p->FeeLMC, 0.1);
    EXPECT_DOUBLE_EQ(p->MarginLMC, 20);
    // The distance to liquidation is 1/leverage × (1 − maintenance). The final argument 0 selects
    // the default of 2500 basis points, so 0.1 × 0.75 = 0.075, or 7.5 below an entry price of 100.
    // A short mirrors this upwards to 107.5.
    EXPECT_DOUBLE_EQ(p->LiquidationPriceLMC, 92.5);
    EXPECT_DOUBLE_EQ(p->LiquidationDistance, 7.5);
    EXPECT_EQ(p->MaxLeverage, 20);
    EXPECT_EQ(p->Quantity, "2");
    EXPECT_TRUE(p->Warning.empty());

    auto s = PreviewOrder(market("100"), "short", "2", 10, false, 0);
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->LiquidationPriceLMC, 107.5);

    // With 50 basis points the distance is 0.1 × 0.995 = 0.0995, hence 90.05.
    auto m50 = PreviewOrder(market("100"), "long", "2", 10, false, 50);
    ASSERT_TRUE(m50);
    EXPECT_DOUBLE_EQ(m50->LiquidationPriceLMC, 90.05);
    EXPECT_NEAR(m50->LiquidationDistance, 9.95, 1e-12);
}

TEST(PreviewOrderTest, LeverageLimits) {
    struct Case {
        const char* asset;
        std::int64_t leverage;
        bool rooftop;
        const char* error;  // nullptr: accepted
        bool warning;
    };
    // The flag lifts the crypto limit from 20x to 100x but leaves stocks at 10x. Without it,
    // crypto from 21x to 100x is told about the flag, while 101x is refused outright because the
    // flag would not help. The warning depends on leverage above 20x and not on the flag alone, so
    // a stock at 10x gets none.
    const Case cases[] = {
        {"crypto", 20, false, nullptr, false},
        {"crypto", 21, false, "超过 20x 需要 --high-risk 开启天台模式", false},
        {"crypto", 100, false, "超过 20x 需要 --high-risk 开启天台模式", false},
        {"crypto", 101, false, "杠杆超过上限: 20x", false},
        {"crypto", 101, true, "杠杆超过上限: 100x", false},
        {"crypto", 21, true, nullptr, true},
        {"crypto", 100, true, nullptr, true},
        {"stock", 11, false, "杠杆超过上限: 10x", false},
        {"stock", 11, true, "杠杆超过上限: 10x", false},
        {"stock", 10, true, nullptr, false},
    };
    for (const auto& c : cases) {
        auto p = PreviewOrder(market("100", c.asset), "long", "1", c.leverage, c.rooftop, 0);
        const std::string label = std::string(c.asset) + " " + std::to_string(c.leverage) + (c.rooftop ? " rooftop" : "");
        if (c.error) {
            ASSERT_FALSE(p) << label;
            EXPECT_EQ(p.error().message, c.error) << label;
            continue;
        }
        ASSERT_TRUE(p) << label << ": " << p.error().message;
        EXPECT_EQ(p->HighRiskMode, c.rooftop) << label;
        EXPECT_EQ(p->Warning.empty(), !c.warning) << label;
        if (c.warning) {
            EXPECT_EQ(p->Warning, "天台模式：高杠杆可能快速接近强平线");
        }
    }
}

TEST(PreviewOrderTest, ChecksPriceBeforeQuantity) {
    struct Case {
        const char* price;
        const char* quantity;
        const char* error;
    };
    // The first row is wrong in both fields and must report the price. "1e400" does not fit a
    // double and counts as an invalid quantity; "1e308" does fit, but times a price of 100 it
    // overflows, which gives the separate "too large" message.
    const Case cases[] = {
        {"", "0", "标的没有可用 LMC 价格"},  {"0", "1", "标的没有可用 LMC 价格"},
        {"nan", "1", "标的没有可用 LMC 价格"}, {"100", "abc", "数量必须大于 0"},
        {"100", "-1", "数量必须大于 0"},      {"100", "", "数量必须大于 0"},
        {"100", "inf", "数量必须大于 0"},     {"100", "nan", "数量必须大于 0"},
        {"100", "1e400", "数量必须大于 0"},   {"100", "1e308", "数量过大"},
    };
    for (const auto& c : cases) {
        auto p = PreviewOrder(market(c.price), "long", c.quantity, 1, false, 0);
        ASSERT_FALSE(p) << c.price << " " << c.quantity;
        EXPECT_EQ(p.error().message, c.error) << c.price << " " << c.quantity;
    }
}

TEST(PreviewOrderTest, SidesLeverageFloorAndMaintenanceBounds) {
    // The side is trimmed and lower-cased, and a leverage below 1 is raised to 1, so the margin
    // equals the full notional of 200.
    auto low = PreviewOrder(market("100"), "  LONG ", "2", -3, false, 0);
    ASSERT_TRUE(low);
    EXPECT_EQ(low->Side, "long");
    EXPECT_EQ(low->Leverage, 1);
    EXPECT_DOUBLE_EQ(low->MarginLMC, 200);
    EXPECT_DOUBLE_EQ(low->LiquidationDistance, 75);  // default 2500 bps: d = 0.75
    EXPECT_DOUBLE_EQ(low->LiquidationPriceLMC, 25);

    // A sell needs no margin and has no liquidation price, so those stay zero although leverage 5
    // was passed; notional and fee are still worked out.
    auto sell = PreviewOrder(market("100"), "sell", "2", 5, false, 0);
    ASSERT_TRUE(sell);
    EXPECT_EQ(sell->MarginLMC, 0);
    EXPECT_EQ(sell->LiquidationPriceLMC, 0);
    EXPECT_EQ(sell->LiquidationDistance, 0);
    EXPECT_DOUBLE_EQ(sell->NotionalLMC, 200);
    EXPECT_DOUBLE_EQ(sell->FeeLMC, 0.1);

    for (const char* side : {"long", "short"}) {
        // 20000 basis points is more than the whole margin. The distance stops at zero instead of
        // going negative, so liquidation sits at the entry price for both sides.
        auto full = PreviewOrder(market("100"), side, "1", 5, false, 20000);
        ASSERT_TRUE(full);
        EXPECT_DOUBLE_EQ(full->LiquidationPriceLMC, 100) << side;
        EXPECT_EQ(full->LiquidationDistance, 0) << side;
    }
    // The quantity is kept exactly as typed.
    auto spaced = PreviewOrder(market("100"), "long", " 2 ", 1, false, 0);
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->Quantity, " 2 ");
}

TEST(CheckQuantityTest, OnlyPositiveFiniteDecimals) {
    const char* valid[] = {"1", "0.01", " 0.5 ", "+2", ".5", "5.", "1e-3", "2E+2", "007"};
    for (const char* q : valid) EXPECT_TRUE(CheckQuantity(q)) << q;
    // "1e-400" underflows to zero and is refused like zero; hexadecimal, a doubled sign, inner
    // blanks and a decimal comma are refused as well.
    const char* invalid[] = {"",    " ",    "0",   "0.000", "-5",   "-0.1", "nan",  "NaN", "inf",  "-inf",
                             "abc", "1abc", "0x1", "1e",    "1e400", "1e-400", "++1", ".",   "1 2", "1,5"};
    for (const char* q : invalid) {
        auto r = CheckQuantity(q);
        ASSERT_FALSE(r) << q;
        EXPECT_EQ(r.error().message, "数量必须大于 0") << q;
    }
}

TEST(FormatFloatTest, Table) {
    const double inf = std::numeric_limits<double>::infinity();
    // Only a true zero, of either sign, prints as "0". A tiny value that rounds to zero keeps its
    // eight decimals and its sign, so it can be told from nothing at all.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1e-9, "0.00000000"},
        {-1e-9, "-0.00000000"},
        {-2.5, "-2.50000000"},
        {2.123456789, "2.12345679"},
        {92.5, "92.50000000"},
        {0.1, "0.10000000"},
        {1e21, "1000000000000000000000.00000000"},
        {0.000000005, "0.00000001"},  // correctly rounded: 5e-9 is a hair above the midpoint
        {std::nan(""), "NaN"},
        {inf, "+Inf"},
        {-inf, "-Inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.value), c.text) << c.text;
}

TEST(ParseFloatTest, Table) {
    // Malformed text gives 0 just as a real zero does, so a caller cannot tell the two apart from
    // the result. Overflow gives a signed infinity, and underflow gives 0.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"", 0},       {"  ", 0},        {"1.5", 1.5},     {" -2e3 ", -2000}, {"+7", 7},   {".5", 0.5},
        {"1,5", 0},    {"1_000", 0},     {"0x10", 0},      {"12abc", 0},      {"1e-400", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(parseFloat(c.text), c.value) << c.text;
    EXPECT_EQ(parseFloat("1e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(parseFloat("-1e400"), -std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace lm::coin
