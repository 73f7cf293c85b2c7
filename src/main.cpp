#include <iostream>
#include <string>
#include <vector>

#include "base/terminal_text.hpp"
#include "cli/run.hpp"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    auto result = lm::cli::Run(lm::Context::Background(), args, std::cin, std::cout, std::cerr);
    std::cout.flush();
    if (!result) {
        // Error texts may carry the forum's own words: keep them from driving the terminal.
        std::cerr << lm::SafeText(result.error().message) << '\n';
        return 1;
    }
    return 0;
}
