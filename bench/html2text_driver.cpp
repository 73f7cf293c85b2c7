// Reads HTML from the file named by the first argument, or from standard input, and
// writes HTMLToText's result and a line feed to standard output. For whole-process
// comparisons (scripts/bench-html); the output is not made terminal-safe.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "render/html_text.hpp"

namespace {

// The whole of fd. The buffer starts at the file's size (for regular files) and doubles
// when full, so a file is read with one allocation and no copy.
bool readAll(int fd, std::string& out) {
    struct stat st {};
    std::size_t capacity = 1 << 16;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        capacity = static_cast<std::size_t>(st.st_size) + 1;
    }
    out.resize(capacity);
    std::size_t used = 0;
    for (;;) {
        if (used == out.size()) out.resize(out.size() * 2);
        const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    out.resize(used);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int fd = 0;
    if (argc > 1) {
        fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "html2text_driver: cannot open %s\n", argv[1]);
            return 1;
        }
    }
    // A regular file (named, or redirected to standard input) is mapped, not copied.
    struct stat st {};
    std::string_view html;
    std::string buffer;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const auto size = static_cast<std::size_t>(st.st_size);
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (map != MAP_FAILED) html = std::string_view(static_cast<const char*>(map), size);
    }
    if (html.empty()) {
        if (!readAll(fd, buffer)) {
            std::fprintf(stderr, "html2text_driver: read error\n");
            return 1;
        }
        html = buffer;
    }
    std::string text = lm::render::HTMLToText(html);
    text.push_back('\n');
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) return 1;
    return std::fflush(stdout) == 0 ? 0 : 1;
}
