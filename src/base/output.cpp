/*
 * Buffers stream output for a descriptor and keeps the first write error. Small pieces collect in
 * the buffer, and drain empties it when it fills, on sync and on destruction. Once error_ is set,
 * writeAll refuses further data.
 */
#include "base/output.hpp"

#include <unistd.h>

#include <cerrno>

namespace lm {

// At least one byte, so overflow has room for its character after draining.
FdOutput::FdOutput(int fd, std::size_t buffer) : fd_(fd), buffer_(buffer > 0 ? buffer : 1) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

FdOutput::~FdOutput() { (void)drain(); }

bool FdOutput::writeAll(const char* data, std::size_t size) {
    if (error_ != 0) return false;
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A zero return sets no errno, so EIO keeps error_ nonzero.
            error_ = n < 0 ? errno : EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool FdOutput::drain() {
    const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
    // Reset before writing, so bytes whose write fails are dropped, not retried.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return pending == 0 ? error_ == 0 : writeAll(buffer_.data(), pending);
}

FdOutput::int_type FdOutput::overflow(int_type c) {
    if (!drain()) return traits_type::eof();
    // Called with eof, this only flushes, and must return something other than eof to signal
    // success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize FdOutput::xsputn(const char* s, std::streamsize n) {
    const auto size = static_cast<std::size_t>(n);
    if (size <= static_cast<std::size_t>(epptr() - pptr())) {
        traits_type::copy(pptr(), s, size);
        pbump(static_cast<int>(n));
        return n;
    }
    // Larger than the room left: what is buffered goes first, then the piece itself unbuffered.
    if (!drain() || !writeAll(s, size)) return 0;
    return n;
}

int FdOutput::sync() { return drain() ? 0 : -1; }

}  // namespace lm
