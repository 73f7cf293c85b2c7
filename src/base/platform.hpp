#pragma once
// The few system calls that differ between Linux and the other POSIX systems lm builds on (macOS):
// each takes the Linux call where there is one and the plain POSIX form elsewhere. Nothing else in the
// tree uses a Linux-only call.
#include <charconv>
#include <cstddef>

namespace lm {

// pipe(2) with both ends close-on-exec. False (errno set) when the system has no pipe to give.
bool OpenPipe(int fds[2]);

// Fills `out` with `size` bytes from the system's random source. False when it has none to give.
bool RandomBytes(void* out, std::size_t size);

// std::from_chars for a double, in the C locale whatever the process's own: the runtime's where it has
// one (libstdc++), strtod_l on a copy of the text elsewhere (libc++ before version 17).
std::from_chars_result ParseDouble(const char* first, const char* last, double& value);

// The system's memory page size.
std::size_t PageSize();
// Gives the pages of [begin, begin + size) back to the system; they read as zeros afterwards (or keep
// their bytes where the system takes this as a hint only). Both ends must be page-aligned, inside memory
// the caller owns and will not read again.
void DiscardPages(void* begin, std::size_t size);

}  // namespace lm
