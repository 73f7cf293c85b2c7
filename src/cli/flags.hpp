#pragma once
// Per-command flag sets. Flags are written -name or --name; text and integer flags take
// "=value" or the next argument; booleans take a value only after "=". Parsing stops at the
// first positional argument, a lone "-", or after "--". The last value given wins.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "cli/command.hpp"

namespace lm::cli {

class FlagSet {
public:
    explicit FlagSet(std::string name) : name_(std::move(name)) {}
    // The flags a command's record lists, with their fallbacks.
    FlagSet(std::string name, std::span<const CommandFlag> flags);
    // The flags of the record dispatch chose for the invocation, named after the command.
    explicit FlagSet(const Invocation& inv);
    FlagSet(const FlagSet&) = delete;
    FlagSet& operator=(const FlagSet&) = delete;

    // The returned references stay valid for the life of the set. Defining a name twice is a
    // mistake: the second definition is refused (its reference stays valid but is never set) and
    // Parse fails with "<set> flag redefined: <name>".
    bool& Bool(const std::string& name, bool value, std::string usage);
    std::int64_t& Int(const std::string& name, std::int64_t value, std::string usage);
    std::string& String(const std::string& name, std::string value, std::string usage);

    // Errors are returned, never printed.
    Result<void> Parse(const std::vector<std::string>& args);

    // The value of a flag defined above. Asking for a name that is not defined, or as another kind,
    // is a mistake in the handler: the process stops with a message naming it.
    bool Switch(std::string_view name) const;
    std::int64_t Number(std::string_view name) const;
    const std::string& Text(std::string_view name) const;

    const std::vector<std::string>& Args() const { return args_; }
    // The first positional word that names one of this set's flags ("--json", as written up to
    // any "="): a flag written after the arguments, which therefore had no effect. None after "--".
    std::optional<std::string> MisplacedFlag() const;
    // The first positional word that looks like a flag this set does not define ("--json" as
    // written up to any "="; not "-", "--" or a negative number). None after "--".
    std::optional<std::string> UnknownFlag() const;
    const std::string& Name() const { return name_; }

private:
    struct Flag {
        std::string usage;
        std::variant<bool, std::int64_t, std::string> value;
    };
    const Flag& lookup(std::string_view name) const;
    Flag& define(const std::string& name, std::string usage, std::variant<bool, std::int64_t, std::string> value);

    std::string name_;
    std::map<std::string, std::unique_ptr<Flag>, std::less<>> flags_;
    std::vector<std::unique_ptr<Flag>> refused_;  // second definitions, kept for their references
    std::string redefined_;
    std::vector<std::string> args_;
    bool terminated_ = false;  // the flags ended with "--"
};

// Parses the command's flags; a flag written after the arguments (and so without effect), or one
// the command does not have, adds one hint line on `err`.
Result<void> parseFlags(FlagSet& flags, const Args& args, std::ostream& err);
inline Result<void> parseFlags(FlagSet& flags, const Invocation& inv) { return parseFlags(flags, inv.args, inv.err); }

// For a command without flags: the hint line for the first word of `args` that looks like a flag.
void hintStrayFlag(std::string_view command, const Args& args, std::ostream& err);

// Integer text with base detection: decimal, 0x/0X, 0o/0O, 0b/0B or a leading 0 (octal);
// "_" may separate digits after a base prefix. Errors: "parse error", "value out of range".
Result<std::int64_t> parseInt(std::string_view text);

// Decimal integer as command arguments use it; the error reads `parsing "abc": invalid syntax`.
Result<std::int64_t> parseDecimal(std::string_view text);

// Double-quoted form of a text with escapes for quotes, backslashes and non-printable characters.
std::string quote(std::string_view text);

}  // namespace lm::cli
