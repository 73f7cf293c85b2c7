#pragma once
// The whole-request time limits of the HTTP clients (25 seconds, 30 for the exchange sign-in) and the
// forum client's 30-second rate-limit deadline are the program's only timers. The test suite, which has to wait them out, may shorten them for a process;
// they are never lengthened.
#include <chrono>

namespace lm {

// From now on no limit is longer than `cap` (a cap of zero or less is ignored). Set once at start,
// before any client is built.
void CapRequestTimeouts(std::chrono::milliseconds cap);

// `limit`, or the cap when that is shorter.
std::chrono::milliseconds CappedTimeout(std::chrono::milliseconds limit);

}  // namespace lm
