#pragma once
// The shape of every command: one handler signature and one record per command word. Dispatch, the
// help text, paging and shell completion all read the same tables (commands(), coinCommands()).
// A handler parses the flags its record lists, checks its arguments, talks to the server, then
// prints; output goes to `out`, prompts read from `in`, and errors come back as values (only `main`
// prints them). `err` takes only hints and progress lines that are not the command's output.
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

struct Command;

struct Invocation {
    const Context& ctx;
    const Args& args;  // the arguments after the command word
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    const Command* command = nullptr;  // the record dispatch chose; its flags are the handler's
    std::string_view family = {};      // "coin" for the exchange commands, else empty
};

using Handler = Result<void> (*)(const Invocation&);

enum class FlagKind {
    Switch,  // a boolean: no value, or "=true"/"=false"
    Int,     // an integer value
    Text,    // a text value
    Path,    // a text value naming a file (the only kind completion offers file names for)
};

struct CommandFlag {
    constexpr CommandFlag(std::string_view name_, FlagKind kind_, std::string_view value_, std::string_view help_,
                       std::string_view fallback_ = {}, std::string_view choices_ = {})
        : name(name_), kind(kind_), value(value_), help(help_), fallback(fallback_), choices(choices_) {}
    std::string_view name;      // without dashes
    FlagKind kind;
    std::string_view value;     // the value as usage lines show it ("N", "TEXT"); empty for a switch
    std::string_view help;      // one short line, shown in the help's added block
    std::string_view fallback;  // the value before parsing, as text ("20", "tradable"); empty: 0, "" or false
    std::string_view choices;   // the values completion offers, separated by spaces
};

// What completion offers for a command's first positional argument.
enum class ArgValues {
    None,        // nothing: no file names either
    Words,       // the record's `words`
    Categories,  // the category slugs the last `lm categories` saw
    Markets,     // the market symbols the last `lm coin markets` saw
};

struct Command {
    std::string_view word = {};
    Handler run = nullptr;
    // The arguments as usage lines show them ("<topic-id>"); the help's added block prints a line of
    // the word, these and the flags for every command the fixed help text does not show.
    std::string_view args = {};
    std::span<const CommandFlag> flags = {};
    bool paged = false;  // output may be long enough for a pager
    ArgValues values = ArgValues::None;
    std::string_view words = {};  // for ArgValues::Words, separated by spaces
    // A form of the arguments beyond the fixed help text's line, with its help ("<topic-id>#<N>").
    std::string_view form = {};
    std::string_view form_help = {};
    std::span<const Command> (*family)() = nullptr;  // the subcommands, for "coin"
};

// The record for `word`, or nullptr.
inline const Command* findCommand(std::span<const Command> table, std::string_view word) {
    for (const auto& c : table) {
        if (c.word == word) return &c;
    }
    return nullptr;
}

// The command as hints and flag errors name it: "latest", "coin long".
std::string commandName(const Invocation& inv);

}  // namespace lm::cli
