#pragma once
// The local estimate of an order before it is sent, and the number helpers of the exchange commands.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "coin/records.hpp"

namespace lm::coin {

inline constexpr std::int64_t kMaxLeverageOther = 10;
inline constexpr std::int64_t kMaxLeverageCrypto = 20;
inline constexpr std::int64_t kMaxLeverageRooftop = 100;
inline constexpr std::int64_t kDefaultMaintenanceMarginBps = 2500;

// Cost, margin and liquidation estimate; enforces the leverage limits. A quantity that is not a positive
// finite number is refused. Fails with "标的没有可用 LMC 价格",
// "数量必须大于 0", "杠杆超过上限: %dx" or "超过 20x 需要 --high-risk 开启天台模式", in that order of checks.
Result<OrderPreview> PreviewOrder(const Market& market, std::string_view side, std::string_view quantity,
                                  std::int64_t leverage, bool rooftop, std::int64_t maintenance_margin_bps);

// A quantity the user typed: a positive finite decimal (digits with an optional point and exponent,
// optionally signed "+"), surrounding white space allowed. Anything else, 0, nan and inf included,
// fails with "数量必须大于 0", the message of PreviewOrder.
Result<void> CheckQuantity(std::string_view quantity);

// A decimal text as a number: blank or not a number gives 0, too large an infinity of its sign.
double parseFloat(std::string_view text);

// 8 decimals, correctly rounded; "0" for zero; NaN, +Inf, -Inf.
std::string FormatFloat(double value);

}  // namespace lm::coin
