#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "base/output.hpp"
#include "base/terminal_text.hpp"
#include "cli/run.hpp"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    // Standard output through a buffer that keeps the reason a write failed: output that could not be
    // written is a failed command, not a quiet success.
    lm::FdOutput stdout_buffer(STDOUT_FILENO);
    std::streambuf* const plain = std::cout.rdbuf(&stdout_buffer);
    std::vector<std::string> args(argv + 1, argv + argc);
    auto result = lm::cli::Run(lm::Context::Background(), args, std::cin, std::cout, std::cerr);
    std::cout.flush();
    std::cout.rdbuf(plain);
    // A failed write comes first: the command's own error, if any, is then most likely its echo.
    if (const int err = stdout_buffer.Error(); err != 0) {
        // A reader that closed the pipe has what it wanted (the write says EPIPE while SIGPIPE is ignored).
        if (err == EPIPE) return 0;
        std::cerr << "写入输出失败: " << std::strerror(err) << '\n';
        return 1;
    }
    if (!result) {
        // Error texts may carry the forum's own words: keep them from driving the terminal.
        std::cerr << lm::SafeText(result.error().message) << '\n';
        return 1;
    }
    return 0;
}
