#pragma once
// The shape of every command: one handler signature and tables of (word, handler) that dispatch walks.
// A handler parses its flags, checks its arguments, talks to the server, then prints; output goes to
// `out`, prompts read from `in`, and errors come back as values (only `main` prints them). `err`
// takes only hints and progress lines that are not the command's output.
#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"

namespace lm::cli {

using Args = std::vector<std::string>;

struct Invocation {
    const Context& ctx;
    const Args& args;  // the arguments after the command word
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};

using Handler = Result<void> (*)(const Invocation&);

struct Command {
    std::string_view word;
    Handler run;
};

// The handler for `word`, or nullptr.
inline Handler findCommand(std::span<const Command> table, std::string_view word) {
    for (const auto& c : table) {
        if (c.word == word) return c.run;
    }
    return nullptr;
}

}  // namespace lm::cli
