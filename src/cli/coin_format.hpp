#pragma once
// Labels and value forms shared by the exchange reports and trading commands. Values of the exchange are
// shown as it sent them; only the labels below are translated.
#include <string>
#include <string_view>

#include "coin/records.hpp"
#include "model/json_value.hpp"

namespace lm::cli {

// Exact, case-sensitive matches; any other value comes back unchanged.
std::string sideLabel(std::string_view side);            // long 多, short 空
std::string riskLabel(std::string_view level);           // safe 安全, warning 预警, danger 危险, liquidation 强平线
std::string orderSideLabel(std::string_view side);       // buy/long 开多, sell 平多, cover 平空, short 开空
std::string ledgerDirectionLabel(std::string_view dir);  // debit 出账, credit 入账

// 强平, 止盈成交, 止损成交, 已成交, else the status as sent.
std::string orderStatus(const coin::Order& order);
// 交易中, the disabled reason, 休市, the status word as sent, else 未知.
std::string marketStatus(const coin::Market& market);

// A decimal text of the exchange as a number; 0 when it is none.
double parseCoinFloat(std::string_view text);

// The default printed form of a decoded JSON value: text unchanged; numbers in their shortest form, with
// an exponent from 1e+06 up and below 0.0001; true, false; <nil> for null; objects as map[k:v ...] in key
// order and lists as [v ...].
std::string formatValue(const model::JsonValue& value);
std::string formatNumber(double value);

}  // namespace lm::cli
