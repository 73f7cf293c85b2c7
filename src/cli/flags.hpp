#pragma once
// Per-command flag sets. Flags are written -name or --name; text and integer flags take
// "=value" or the next argument; booleans take a value only after "=". Parsing stops at the
// first positional argument, a lone "-", or after "--". The last value given wins.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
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

    const std::vector<std::string>& Args() const { return args_; }
    // The first positional word that names one of this set's flags ("--json", as written up to
    // any "="): a flag written after the arguments, which therefore had no effect. None after "--".
    std::optional<std::string> MisplacedFlag() const;
    const std::string& Name() const { return name_; }

private:
    struct Flag {
        std::string usage;
        std::variant<bool, std::int64_t, std::string> value;
    };
    Flag& define(const std::string& name, std::string usage, std::variant<bool, std::int64_t, std::string> value);

    std::string name_;
    std::map<std::string, std::unique_ptr<Flag>> flags_;
    std::vector<std::unique_ptr<Flag>> refused_;  // second definitions, kept for their references
    std::string redefined_;
    std::vector<std::string> args_;
    bool terminated_ = false;  // the flags ended with "--"
};

// The flags a command defines, learnt without running it: while a FlagListing lives on this thread,
// FlagSet::Parse records its set's flags here and fails at once, so a handler that parses its flags
// first returns before it reads a file or talks to a server.
class FlagListing {
public:
    struct Flag {
        std::string name;
        bool takes_value = false;  // a text or integer flag
    };
    FlagListing();
    ~FlagListing();
    FlagListing(const FlagListing&) = delete;
    FlagListing& operator=(const FlagListing&) = delete;
    std::vector<Flag> flags;
};

// Parses the command's flags; a flag written after the arguments (and so without effect) adds one
// hint line on `err`.
Result<void> parseFlags(FlagSet& flags, const Args& args, std::ostream& err);
inline Result<void> parseFlags(FlagSet& flags, const Invocation& inv) { return parseFlags(flags, inv.args, inv.err); }

// Integer text with base detection: decimal, 0x/0X, 0o/0O, 0b/0B or a leading 0 (octal);
// "_" may separate digits after a base prefix. Errors: "parse error", "value out of range".
Result<std::int64_t> parseInt(std::string_view text);

// Decimal integer as command arguments use it; the error reads `parsing "abc": invalid syntax`.
Result<std::int64_t> parseDecimal(std::string_view text);

// Double-quoted form of a text with escapes for quotes, backslashes and non-printable characters.
std::string quote(std::string_view text);

}  // namespace lm::cli
