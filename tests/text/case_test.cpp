#include <gtest/gtest.h>

#include <string>

#include "text/case.hpp"

namespace lm::text {
namespace {

TEST(FoldCase, OneRuleForEqualityAndContainment) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    const Case cases[] = {
        {"btcUSD", "BTCusd", true},
        {"Straße", "STRASSE", false},  // simple folding keeps the number of code points
        {"ΣΊΣΥΦΟΣ", "σίσυφος", true},     // final and medial sigma agree
        {"\u212A", "k", true},           // the Kelvin sign
        {"Ǆ", "ǅ", true},                // title case
        {"ÉCOLE", "école", true},
        {"abc", "abcd", false},
        {"\xff", "\xef\xbf\xbd", true},  // an invalid byte stands for U+FFFD
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(EqualFold(c.a, c.b), c.equal);
        EXPECT_EQ(EqualFold(c.b, c.a), c.equal);
    }
    EXPECT_TRUE(ContainsFold("Ether/USD", "er/u"));
    EXPECT_TRUE(ContainsFold("abc", ""));
    EXPECT_FALSE(ContainsFold("BTC", "btcusd"));
}

TEST(CaseMapping, DisplayFormsKeepInvalidBytesVisible) {
    EXPECT_EQ(ToUpper("btc-é"), "BTC-É");
    EXPECT_EQ(ToLower("LONG"), "long");
    EXPECT_EQ(ToUpper("a\xff"), "A\xef\xbf\xbd");
}

}  // namespace
}  // namespace lm::text
