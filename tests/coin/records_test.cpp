/*
 * Checks how the exchange's JSON records are decoded, written back and queried, with no network
 * involved. A test fills a record by hand or decodes a short JSON text with decodeRecord, then
 * looks at its fields, its small helper methods or the text EncodeJSON gives. Encoded text is
 * mostly searched for fragments, so key spelling, spacing and, where a fragment spans several
 * keys, their order are held fixed too. The tests share no state.
 */
#include <gtest/gtest.h>

#include "coin/codec.hpp"
#include "coin/records.hpp"
#include "model/encode.hpp"

namespace lm::coin {
namespace {

TEST(MarketTest, CryptoAndLeverageLimits) {
    struct Case {
        const char* asset;
        const char* category;
        bool crypto;
        std::int64_t normal, rooftop;
    };
    const Case cases[] = {
        {"CrYpTo", "stocks", true, 20, 100},  // asset type decides, whatever the category
        {"stock", "CRYPTO", true, 20, 100},   // else the category
        {"stock", "us_stock", false, 10, 10}, // neither: 10 with or without the flag
        {"", "", false, 10, 10},
    };
    for (const auto& c : cases) {
        Market m;
        m.AssetType = c.asset;
        m.MarketCategory = c.category;
        EXPECT_EQ(m.IsCrypto(), c.crypto) << c.asset << "/" << c.category;
        EXPECT_EQ(m.MaxLeverage(false), c.normal) << c.asset << "/" << c.category;
        EXPECT_EQ(m.MaxLeverage(true), c.rooftop) << c.asset << "/" << c.category;
    }
}

TEST(MarketTest, LMCPriceOfTextThatIsNoNumberIsZero) {
    // The last two are the telling inputs: strtod alone would read 12 and 16 from them, so the
    // whole text has to be a plain decimal number.
    for (const char* text : {"", "   ", "abc", "12abc", "0x10"}) {
        Market m;
        m.PriceLMC = text;
        EXPECT_EQ(m.LMCPrice(), 0) << text;
    }
    Market m;
    // Blanks around a number are ignored. 92.5 is exact in binary, so comparing with equality is
    // sound.
    m.PriceLMC = " 92.5 ";
    EXPECT_EQ(m.LMCPrice(), 92.5);
}

TEST(RecordsTest, PriceAsJSONNumberFailsTheWholeReply) {
    // Prices travel as JSON strings. One wrong element in the list must fail the decode as a
    // whole, and the message must name the key.
    auto bad = decodeRecord<MarketsResponse>(R"({"markets":[{"symbol":"BTC","priceLmc":100}]})");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message.find("priceLmc"), std::string::npos) << bad.error().message;
    auto bad_reason = decodeRecord<Market>(R"({"tradeDisabledReason":5})");
    EXPECT_FALSE(bad_reason);
}

TEST(RecordsTest, OptionalTextsKeepNullApartFromEmpty) {
    auto p = decodeRecord<Position>(R"({"symbol":"BTC","takeProfitPriceLmc":null,"stopLossPriceLmc":""})");
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_FALSE(p->TakeProfitPriceLMC.has_value());
    ASSERT_TRUE(p->StopLossPriceLMC.has_value());
    // Writing the record back must keep the difference as well: null stays null and "" stays "".
    auto out = model::EncodeJSON(*p);
    ASSERT_TRUE(out);
    EXPECT_NE(out->find("\"takeProfitPriceLmc\": null"), std::string::npos) << *out;
    EXPECT_NE(out->find("\"stopLossPriceLmc\": \"\""), std::string::npos) << *out;
    // Absent is null too.
    auto absent = decodeRecord<Market>(R"({"symbol":"X"})");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->TradeDisabledReason.has_value());
}

TEST(RecordsTest, OrderPreviewOmitsOnlyTheLiquidationKeysAndWarning) {
    OrderPreview p;
    p.Symbol = "BTCUSD";
    p.Side = "sell";
    p.Quantity = "2";
    p.PriceLMC = 100;
    p.NotionalLMC = 200;
    p.Leverage = 1;
    auto out = model::EncodeJSON(p);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->find("liquidationPriceLmc"), std::string::npos);
    EXPECT_EQ(out->find("liquidationDistancePct"), std::string::npos);
    EXPECT_EQ(out->find("warning"), std::string::npos);
    // The margin was never set and is still written as 0, unlike the three keys above.
    EXPECT_NE(out->find("\"marginLmc\": 0"), std::string::npos) << *out;
    // The comma pins the end of the number: 100.0 would not match.
    EXPECT_NE(out->find("\"priceLmc\": 100,"), std::string::npos) << *out;
    p.LiquidationPriceLMC = 92.5;
    p.LiquidationDistance = 7.5;
    p.Warning = "w";
    out = model::EncodeJSON(p);
    ASSERT_TRUE(out);
    // The fragment runs to the closing brace, so it fixes the order of the three keys and their
    // place at the end.
    EXPECT_NE(out->find("\"liquidationPriceLmc\": 92.5,\n  \"liquidationDistancePct\": 7.5,\n  \"warning\": \"w\"\n}"),
              std::string::npos)
        << *out;
}

TEST(RecordsTest, FilledOrderIsEmptyWithoutAnID) {
    for (const char* body : {R"({"order":{"id":0,"symbol":"BTC"}})", R"({})", R"({"order":null})"}) {
        auto r = decodeRecord<OrderResponse>(body);
        ASSERT_TRUE(r) << body;
        // The first body names a symbol, yet the result is an empty order, so callers need to test
        // only the ID.
        const Order o = r->FilledOrder();
        EXPECT_EQ(o.ID, 0) << body;
        EXPECT_TRUE(o.Symbol.empty()) << body;
    }
    auto r = decodeRecord<OrderResponse>(R"({"order":{"id":7,"symbol":"BTC"}})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->FilledOrder().Symbol, "BTC");
}

TEST(RecordsTest, AbsentListsAreWrittenAsNullAndRewardKeepsItsValues) {
    auto me = decodeRecord<MeResponse>(R"({"user":{"username":"demo"},"recentOrders":[]})");
    ASSERT_TRUE(me);
    auto out = model::EncodeJSON(*me);
    ASSERT_TRUE(out);
    // The reply had no portfolio key but did have an empty recentOrders list, and the two stay
    // distinct when written.
    EXPECT_NE(out->find("\"portfolio\": null"), std::string::npos) << *out;
    EXPECT_NE(out->find("\"recentOrders\": []"), std::string::npos) << *out;

    auto reward = decodeRecord<RewardResponse>(R"({"reward":{"b":[1,{"x":null}],"a":"t","c":true}})");
    ASSERT_TRUE(reward);
    ASSERT_TRUE(reward->Reward);
    EXPECT_EQ(reward->Reward->size(), 3u);
    EXPECT_EQ(*reward->Reward->at("a").AsString(), "t");
    auto none = decodeRecord<RewardResponse>("{}");
    ASSERT_TRUE(none);
    EXPECT_EQ(*model::EncodeJSON(*none), "{\n  \"reward\": null\n}");
}

TEST(RecordsTest, TimesDecodeAndMissingOnesAreZero) {
    auto o = decodeRecord<Order>(R"({"createdAt":"2025-03-07T14:05:09.5+08:00","updatedAt":null})");
    ASSERT_TRUE(o);
    // 14:05:09.5 at +08:00 is 06:05:09.5 UTC, and the half second becomes 500,000,000 nanoseconds.
    EXPECT_EQ(o->CreatedAt, Time::FromUnix(1741327509, 500'000'000));
    EXPECT_TRUE(o->UpdatedAt.IsZero());
}

}  // namespace
}  // namespace lm::coin
