/*
 * Builds Time values that carry the local zone's offset: nowLocal splits the system clock into
 * seconds and nanoseconds and hands them to localTime.
 */
#pragma once
#include <chrono>
#include <cstdint>
#include <ctime>

#include "base/time.hpp"

namespace lm::coin {

// The instant in the local time zone's offset at that instant.
inline Time localTime(std::int64_t unix_seconds, std::int32_t nanos) {
    Time t = Time::FromUnix(unix_seconds, nanos);
    const std::time_t when = static_cast<std::time_t>(unix_seconds);
    std::tm local{};
    // If the lookup fails, the offset stays as FromUnix set it.
    if (localtime_r(&when, &local)) t.offset = static_cast<std::int32_t>(local.tm_gmtoff);
    return t;
}

inline Time nowLocal() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // Rounds down, not towards zero, so the nanoseconds never go negative: ns = -1 gives secs = -1
    // and 999999999.
    const std::int64_t secs = ns >= 0 ? ns / 1'000'000'000 : (ns - 999'999'999) / 1'000'000'000;
    return localTime(secs, static_cast<std::int32_t>(ns - secs * 1'000'000'000));
}

}  // namespace lm::coin
