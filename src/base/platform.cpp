#include "base/platform.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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
