#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "base/terminal_text.hpp"
#include "cli/run.hpp"

namespace {

// Everything lm writes is flushed, and every file it keeps was written and closed when it was saved:
// the process then ends without running the libraries' teardown (TLS, Kerberos, LDAP and the rest that
// libcurl loads), which would only page their code back in to free memory the system frees anyway.
// The sanitizer builds end normally, so that the leak check still runs.
[[noreturn]] void finish(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    std::exit(status);
#else
    std::_Exit(status);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    auto result = lm::cli::Run(lm::Context::Background(), args, std::cin, std::cout, std::cerr);
    std::cout.flush();
    if (!result) {
        // Error texts may carry the forum's own words: keep them from driving the terminal.
        std::cerr << lm::SafeText(result.error().message) << '\n';
        finish(1);
    }
    finish(0);
}
