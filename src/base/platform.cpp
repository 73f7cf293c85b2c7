#include "base/platform.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

#if defined(__APPLE__)
#include <xlocale.h>
#endif

#if defined(__linux__)
#include <sys/random.h>
#endif

namespace lm {

bool OpenPipe(int fds[2]) {
#if defined(__linux__)
    return ::pipe2(fds, O_CLOEXEC) == 0;
#else
    // Another thread's fork between the two calls may inherit the ends: lm starts its children from
    // the thread that makes the pipe.
    if (::pipe(fds) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        if (::fcntl(fds[i], F_SETFD, FD_CLOEXEC) != 0) {
            const int err = errno;
            ::close(fds[0]);
            ::close(fds[1]);
            errno = err;
            return false;
        }
    }
    return true;
#endif
}

bool RandomBytes(void* out, std::size_t size) {
#if defined(__linux__)
    auto* at = static_cast<unsigned char*>(out);
    while (size > 0) {
        const ssize_t n = ::getrandom(at, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
#else
    ::arc4random_buf(out, size);
    return true;
#endif
}

std::from_chars_result ParseDouble(const char* first, const char* last, double& value) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    return std::from_chars(first, last, value);
#else
    // A copy of the decimal form only: strtod would read past `last`, and take forms (hex, inf) that
    // from_chars does not.
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    std::string text(first, last);
    text.resize(std::min(text.size(), text.find_first_not_of("0123456789+-.eE")));
    if (text.empty() || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) {
        return {first, std::errc::invalid_argument};
    }
    char* end = nullptr;
    errno = 0;
    const double parsed = ::strtod_l(text.c_str(), &end, c_locale);
    const auto used = static_cast<std::size_t>(end - text.c_str());
    if (used == 0) return {first, std::errc::invalid_argument};
    // ERANGE for a subnormal result too, which from_chars gives as a value.
    if (errno == ERANGE && (parsed == 0.0 || std::isinf(parsed))) return {first + used, std::errc::result_out_of_range};
    value = parsed;
    return {first + used, std::errc{}};
#endif
}

std::size_t PageSize() {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

void DiscardPages(void* begin, std::size_t size) {
#if defined(__linux__)
    // Private anonymous memory (the heap's or malloc's own mappings): the kernel drops the pages at once.
    (void)::madvise(begin, size, MADV_DONTNEED);
#else
    (void)::posix_madvise(begin, size, POSIX_MADV_DONTNEED);
#endif
}

}  // namespace lm
