#pragma once
// Runs the real `lm` with a pseudo-terminal as its standard streams, at a chosen size, answering
// prompts as a person would.
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lm::testing {

struct TerminalRun {
    int status = -1;
    std::string screen;  // everything written to the terminal, with its CR LF line ends made LF
};

// Each answer is sent once the screen shows its prompt text, in order.
TerminalRun runOnTerminal(const std::map<std::string, std::string>& env, const std::vector<std::string>& args,
                          unsigned short columns, unsigned short rows = 50,
                          const std::vector<std::pair<std::string, std::string>>& answers = {});

}  // namespace lm::testing
