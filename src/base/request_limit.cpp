/*
 * Keeps one process-wide cap in an atomic, where 0 means no cap, and shortens a given time limit
 * to it when the cap is smaller.
 */
#include "base/request_limit.hpp"

#include <atomic>

namespace lm {
namespace {

std::atomic<std::chrono::milliseconds::rep> cap_ms{0};

}  // namespace

void CapRequestTimeouts(std::chrono::milliseconds cap) {
    if (cap.count() > 0) cap_ms.store(cap.count());
}

std::chrono::milliseconds CappedTimeout(std::chrono::milliseconds limit) {
    const auto cap = cap_ms.load();
    return cap > 0 && cap < limit.count() ? std::chrono::milliseconds(cap) : limit;
}

}  // namespace lm
