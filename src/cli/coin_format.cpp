/*
 * Turns exchange words, JSON values and numbers into the text that reports and trading commands
 * print. The label functions each scan a small constant table and fall back to the input, so a
 * word the exchange adds later still shows. JSON values are walked recursively into one string,
 * with numbers going through the same formatter that callers can use directly. Nothing here strips
 * control characters: callers pass the results through SafeLine.
 */
#include "cli/coin_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "base/strings.hpp"
#include "coin/preview.hpp"

namespace lm::cli {
namespace {

using Labels = std::pair<std::string_view, std::string_view>;

// Linear scan where the first match wins; N is deduced from the array, so a table can grow without
// other edits.
template <std::size_t N>
std::string lookup(const Labels (&table)[N], std::string_view value) {
    for (const auto& [from, to] : table) {
        if (from == value) return std::string(to);
    }
    return std::string(value);
}

constexpr Labels kSides[] = {{"long", "多"}, {"short", "空"}};
constexpr Labels kRisks[] = {{"safe", "安全"}, {"warning", "预警"}, {"danger", "危险"}, {"liquidation", "强平线"}};
// Orders and positions need separate tables: "short" is 空 for a held position but 开空 for an order,
// and "sell" and "cover" occur as order sides.
constexpr Labels kOrderSides[] = {
    {"buy", "开多"}, {"long", "开多"}, {"sell", "平多"}, {"cover", "平空"}, {"short", "开空"}};
constexpr Labels kDirections[] = {{"debit", "出账"}, {"credit", "入账"}};

// Appends to one shared string so nesting needs no temporaries. Strings go in without quotes or
// escapes: {"b":[1,2],"a":null} becomes map[a:<nil> b:[1 2]].
void appendValue(std::string& out, const model::JsonValue& value) {
    using Kind = model::JsonValue::Kind;
    switch (value.kind()) {
        case Kind::Null:
            out += "<nil>";
            return;
        case Kind::Bool:
            out += *value.AsBool() ? "true" : "false";
            return;
        case Kind::Number:
            out += formatNumber(*value.AsNumber());
            return;
        case Kind::String:
            out += *value.AsString();
            return;
        case Kind::Array: {
            out += '[';
            bool first = true;
            for (const auto& item : *value.AsArray()) {
                if (!first) out += ' ';
                first = false;
                appendValue(out, item);
            }
            out += ']';
            return;
        }
        case Kind::Object: {
            out += "map[";
            bool first = true;
            for (const auto& [key, item] : *value.AsObject()) {  // keys are held sorted
                if (!first) out += ' ';
                first = false;
                out += key;
                out += ':';
                appendValue(out, item);
            }
            out += ']';
            return;
        }
    }
}

}  // namespace

std::string sideLabel(std::string_view side) { return lookup(kSides, side); }
std::string riskLabel(std::string_view level) { return lookup(kRisks, level); }
std::string orderSideLabel(std::string_view side) { return lookup(kOrderSides, side); }
std::string ledgerDirectionLabel(std::string_view dir) { return lookup(kDirections, dir); }

// Liquidation is tested first, so a liquidated order reads 强平 even when its type is stop_loss.
std::string orderStatus(const coin::Order& order) {
    if (order.Status == "liquidated") return "强平";
    if (order.OrderType == "take_profit") return "止盈成交";
    if (order.OrderType == "stop_loss") return "止损成交";
    if (order.Status == "filled") return "已成交";
    return order.Status;
}

// The order matters: a tradable market ignores the other fields, and a stated reason beats the
// bare status word. With no reason, "closed" gives 休市, while a blank status gives 未知.
std::string marketStatus(const coin::Market& market) {
    if (market.IsTradable) return "交易中";
    if (market.TradeDisabledReason && !market.TradeDisabledReason->empty()) return *market.TradeDisabledReason;
    if (market.MarketStatus == "closed") return "休市";
    if (!TrimSpace(market.MarketStatus).empty()) return market.MarketStatus;
    return "未知";
}

double parseCoinFloat(std::string_view text) { return coin::parseFloat(text); }

std::string formatNumber(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    // The shortest digits that read back to the same value decide the form: an exponent from 1e+06 up and
    // below 0.0001, plain decimals between.
    char buf[64];
    // Printed in scientific form first to learn the exponent: 1500000 gives 1.5e+06, exponent 6,
    // and stays that way; 0.25 gives 2.5e-01, exponent -1, and is printed again as 0.25.
    auto sci = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view scientific(buf, static_cast<std::size_t>(sci.ptr - buf));
    const auto e = scientific.find('e');
    const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
    if (value != 0 && (exponent < -4 || exponent >= 6)) return std::string(scientific);
    auto fixed = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return std::string(buf, static_cast<std::size_t>(fixed.ptr - buf));
}

std::string formatValue(const model::JsonValue& value) {
    std::string out;
    appendValue(out, value);
    return out;
}

}  // namespace lm::cli
