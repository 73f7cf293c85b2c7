#pragma once
// An instant with the UTC offset it was given in; JSON reads and writes it as RFC 3339.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace lm {

struct Time {
    // Seconds since 1970-01-01T00:00:00Z; the default is the zero time 0001-01-01T00:00:00Z.
    static constexpr std::int64_t kZeroSeconds = -62135596800;
    std::int64_t seconds = kZeroSeconds;
    std::int32_t nanos = 0;   // 0..999'999'999
    std::int32_t offset = 0;  // seconds east of UTC, as the text gave it

    bool IsZero() const { return seconds == kZeroSeconds && nanos == 0; }
    // Same instant, whatever the offsets.
    friend bool operator==(const Time& a, const Time& b) { return a.seconds == b.seconds && a.nanos == b.nanos; }

    static Time FromUnix(std::int64_t secs, std::int32_t nanos = 0) { return Time{secs, nanos, 0}; }
};

// RFC 3339 with optional fractional seconds ("2024-03-07T14:05:00.123+08:00", "…Z").
Result<Time> ParseRFC3339(std::string_view text);
// RFC 3339 in the time's own offset, with only the fraction digits needed; "Z" for offset 0.
std::string FormatRFC3339(const Time& t);

}  // namespace lm
