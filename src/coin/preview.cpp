/*
 * Estimates the cost of an order from a market's price, fee and leverage limits, and holds the
 * number parsing and formatting this needs. PreviewOrder takes the price through Market::LMCPrice
 * and the limit through Market::MaxLeverage, and both price and quantity pass through parseFloat.
 * Since that function answers 0 for text it can't read, one test for a positive value covers
 * blank, malformed and zero input alike. CheckQuantity applies a stricter grammar to typed
 * quantities.
 */
#include "coin/preview.hpp"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include <fmt/format.h>

#include "base/strings.hpp"

namespace lm::coin {

bool Market::IsCrypto() const {
    if (ToLowerASCII(AssetType) == "crypto") return true;
    return ToLowerASCII(MarketCategory) == "crypto";
}

std::int64_t Market::MaxLeverage(bool high_risk) const {
    if (!IsCrypto()) return kMaxLeverageOther;
    return high_risk ? kMaxLeverageHighRisk : kMaxLeverageCrypto;
}

double Market::LMCPrice() const { return parseFloat(PriceLMC); }

double parseFloat(std::string_view text) {
    const std::string trimmed(TrimSpace(text));
    if (trimmed.empty()) return 0;
    // Decimal syntax only: no hexadecimal forms, and no leading space (strtod would skip it).
    if (trimmed.find_first_of("xX") != std::string::npos) return 0;
    // The C locale, whatever the process's: the exchange always writes a decimal point.
    static const locale_t kC = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    const double value = strtod_l(trimmed.c_str(), &end, kC);
    // strtod stops at the first byte it can't use, so anything short of the full length is
    // refused: "12abc" gives 0, not 12. The words "nan" and "inf" do get through, which is why
    // callers test the result for being finite.
    if (end != trimmed.c_str() + trimmed.size()) return 0;
    return value;  // overflow gives an infinity of the sign, underflow 0
}

// Walks the grammar by hand because parseFloat would accept "inf" and "nan", then uses parseFloat
// for the range. "+1.5e3" has two mantissa digits and one exponent digit and gives 1500; "." has
// no mantissa digit and fails. "1e999" fits the grammar but is infinite, so it fails too.
Result<void> CheckQuantity(std::string_view quantity) {
    const std::string_view t = TrimSpace(quantity);
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t start = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        return i - start;
    };
    if (i < t.size() && t[i] == '+') ++i;
    std::size_t mantissa = digits();
    if (i < t.size() && t[i] == '.') {
        ++i;
        mantissa += digits();
    }
    bool ok = mantissa > 0;
    if (ok && i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        ok = digits() > 0;
    }
    const double q = ok && i == t.size() ? parseFloat(t) : 0;
    if (!(q > 0) || !std::isfinite(q)) return fail("数量必须大于 0");
    return {};
}

std::string FormatFloat(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    // Also catches negative zero, which would otherwise print with a minus sign.
    if (value == 0) return "0";
    return fmt::format("{:.8f}", value);
}

Result<OrderPreview> PreviewOrder(const Market& market, std::string_view side, std::string_view quantity,
                                  std::int64_t leverage, bool high_risk, std::int64_t maintenance_margin_bps) {
    const std::string normalized = ToLowerASCII(TrimSpace(side));
    const double q = parseFloat(quantity);
    const double p = market.LMCPrice();
    // Written as !(x > 0) so that NaN is refused too.
    if (!(p > 0)) return fail("标的没有可用 LMC 价格");
    if (!(q > 0) || !std::isfinite(q)) return fail("数量必须大于 0");
    // A quantity whose value in LMC is past every number is no quantity either.
    if (!std::isfinite(q * p)) return fail("数量过大");
    const std::int64_t limit = market.MaxLeverage(high_risk);
    const std::int64_t n = leverage < 1 ? 1 : leverage;
    if (n > limit) {
        // The --high-risk hint is given when the switch would help: a crypto market, the switch
        // off, and n within the high-risk limit. Otherwise the message names the limit itself, as
        // for 11x on a non-crypto market, where it is 10x.
        if (!market.IsCrypto() || high_risk || n > kMaxLeverageHighRisk)
            return fail(fmt::format("杠杆超过上限: {}x", limit));
        return fail("超过 20x 需要 --high-risk 开启天台模式");
    }

    OrderPreview preview;
    preview.Symbol = market.Symbol;
    preview.DisplaySymbol = market.DisplaySymbol;
    preview.Side = normalized;
    preview.Quantity = std::string(quantity);
    preview.PriceLMC = p;
    preview.NotionalLMC = q * p;
    preview.Leverage = n;
    preview.FeeBps = market.FeeBps;
    preview.FeeLMC = static_cast<double>(market.FeeBps) * preview.NotionalLMC / 10000;
    preview.HighRiskMode = high_risk;
    preview.MaxLeverage = limit;
    if (normalized == "long" || normalized == "short") {
        preview.MarginLMC = preview.NotionalLMC / static_cast<double>(n);
        double m = static_cast<double>(maintenance_margin_bps > 0 ? maintenance_margin_bps
                                                                  : kDefaultMaintenanceMarginBps) /
                   10000;
        if (m > 1) m = 1;
        if (m < 0) m = 0;
        // d is the share of the price that may be lost before liquidation. With the default 2500
        // bps m is 0.25, so at 5x d is 0.75 / 5 = 0.15: at a price of 100 a long liquidates at 85,
        // a short at 115, and the distance is 15 percent. Capping m at 1 keeps d from turning
        // negative, which would put the liquidation price on the wrong side.
        const double d = (1 - m) / static_cast<double>(n);
        if (normalized == "short") {
            preview.LiquidationPriceLMC = (1 + d) * p;
        } else {
            const double liquidation = (1 - d) * p;
            preview.LiquidationPriceLMC = liquidation > 0 ? liquidation : 0;
        }
        preview.LiquidationDistance = 100 * d;
    }
    if (high_risk && n > kMaxLeverageCrypto) preview.Warning = "天台模式：高杠杆可能快速接近强平线";
    return preview;
}

}  // namespace lm::coin
