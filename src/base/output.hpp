#pragma once
// A stream buffer over a file descriptor that remembers why writing failed, so that a command whose
// output went nowhere (a full disk, a closed descriptor, an I/O error) can say so instead of ending as
// though it had been written.
#include <cstddef>
#include <streambuf>
#include <vector>

namespace lm {

class FdOutput : public std::streambuf {
public:
    explicit FdOutput(int fd, std::size_t buffer = 64 * 1024);
    FdOutput(const FdOutput&) = delete;
    FdOutput& operator=(const FdOutput&) = delete;
    ~FdOutput() override;

    // The errno of the first write that failed, 0 while none has. After a failure nothing more is
    // written and the stream using this buffer goes bad.
    int Error() const { return error_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    bool writeAll(const char* data, std::size_t size);
    bool drain();

    int fd_;
    std::vector<char> buffer_;
    int error_ = 0;
};

}  // namespace lm
