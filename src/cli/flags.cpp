/*
 * Turns a command's argument words into typed flag values and leftover positional words, guided by
 * the command's flag records. A FlagSet is filled with definitions first, then Parse writes the
 * values, and handlers read them back by name. The order matters: reading before Parse yields the
 * fallbacks, and the hint queries look at the leftover words and the terminator mark that Parse
 * sets. parseFlags joins these steps, returning a parse error unchanged or else printing at most
 * one hint and succeeding. Integer text passes through a sign layer over an unsigned one, which
 * keep syntax and range errors apart.
 */
#include "cli/flags.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/strings.hpp"
#include "base/terminal_text.hpp"

namespace lm::cli {
namespace {

constexpr const char* kParseError = "parse error";
constexpr const char* kRangeError = "value out of range";

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Underscores must sit between digits, and only where a base prefix was given.
bool underscoreOK(std::string_view s) {
    // `saw` remembers the kind of the previous character: '^' for the start, '0' for a digit, '_'
    // for an underscore and '!' for anything else. An underscore is accepted just after '0', and
    // whatever follows an underscore must be a digit.
    char saw = '^';
    std::size_t i = 0;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    bool hex = false;
    if (s.size() >= 2 && s[0] == '0' && (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
        i = 2;
        // The prefix counts as a digit, so "0x_FF" passes, while "0x__F" fails on the second
        // underscore.
        saw = '0';
        hex = lower(s[1]) == 'x';
    }
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
            saw = '0';
            continue;
        }
        if (c == '_') {
            if (saw != '0') return false;
            saw = '_';
            continue;
        }
        if (saw == '_') return false;
        saw = '!';
    }
    // A trailing underscore, as in "0xF_", is caught here because no later character exposes it.
    return saw != '_';
}

// Syntax and Range stay separate because callers word them differently.
enum class IntError { None, Syntax, Range };

// Reads digits without a sign and writes `out` on success alone. With `detect_base`, "0x10" is 16
// and "010" is 8; without it "010" is 10, and both "0x10" and "1_0" are syntax errors.
IntError parseUnsigned(std::string_view s, bool detect_base, std::uint64_t& out) {
    if (s.empty()) return IntError::Syntax;
    const std::string_view whole = s;
    unsigned base = 10;
    if (detect_base && s[0] == '0') {
        // A prefix needs at least one character after it. A bare "0x" therefore drops to the octal
        // case, where 'x' counts as digit 33 and is refused. A lone "0" also lands there, leaving
        // no digits and the value 0.
        if (s.size() >= 3 && lower(s[1]) == 'b') {
            base = 2, s.remove_prefix(2);
        } else if (s.size() >= 3 && lower(s[1]) == 'o') {
            base = 8, s.remove_prefix(2);
        } else if (s.size() >= 3 && lower(s[1]) == 'x') {
            base = 16, s.remove_prefix(2);
        } else {
            base = 8, s.remove_prefix(1);
        }
    }
    std::uint64_t n = 0;
    bool underscores = false;
    for (char c : s) {
        unsigned d;
        if (c == '_' && detect_base) {
            underscores = true;
            continue;
        } else if (c >= '0' && c <= '9') {
            d = static_cast<unsigned>(c - '0');
        } else if (lower(c) >= 'a' && lower(c) <= 'z') {
            d = static_cast<unsigned>(lower(c) - 'a' + 10);
        } else {
            return IntError::Syntax;
        }
        if (d >= base) return IntError::Syntax;
        // Tests for overflow before multiplying, since unsigned arithmetic would wrap silently. In
        // base 10, with n at 1844674407370955161, a next digit of 5 still fits the 64-bit maximum
        // 18446744073709551615, but 6 lowers the bound to 1844674407370955160 and is out of range.
        if (n > (std::numeric_limits<std::uint64_t>::max() - d) / base) {
            // Keep scanning so that a later bad digit still reads as a syntax error.
            for (char rest : s)
                if (!((rest >= '0' && rest <= '9') || (lower(rest) >= 'a' && lower(rest) <= 'z') || rest == '_'))
                    return IntError::Syntax;
            return IntError::Range;
        }
        n = n * base + d;
    }
    // The loop skips underscores wherever they stand, so their placement is checked afterwards on
    // the text with its prefix still attached.
    if (underscores && !underscoreOK(whole)) return IntError::Syntax;
    out = n;
    return IntError::None;
}

// Strips one sign and leaves the rest to parseUnsigned, which refuses a second sign or an empty
// rest, so "--5" and "-" are syntax errors.
IntError parseSigned(std::string_view s, bool detect_base, std::int64_t& out) {
    if (s.empty()) return IntError::Syntax;
    bool neg = false;
    if (s[0] == '+' || s[0] == '-') {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    std::uint64_t u = 0;
    if (auto e = parseUnsigned(s, detect_base, u); e != IntError::None) return e;
    // The magnitude 9223372036854775808 is accepted with a minus sign and out of range without
    // one, because the negative side reaches one further.
    constexpr std::uint64_t limit = std::uint64_t{1} << 63;
    if (!neg && u >= limit) return IntError::Range;
    if (neg && u > limit) return IntError::Range;
    // Negating while still unsigned avoids signed overflow at the lowest value, whose magnitude
    // has no positive int64 form.
    out = neg ? static_cast<std::int64_t>(0 - u) : static_cast<std::int64_t>(u);
    return IntError::None;
}

// Accepts these exact spellings, so "yes" and "tRUE" are refused. `out` keeps its value on
// failure.
bool parseBool(std::string_view s, bool& out) {
    if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") {
        out = true;
        return true;
    }
    if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") {
        out = false;
        return true;
    }
    return false;
}

}  // namespace

std::string quote(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The unsigned copy matters: where char is signed, bytes from 0x80 up would be negative
        // and take the control-character branch.
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\x{:02x}", c);
                } else if (c >= 0x80) {
                    char32_t cp;
                    const std::size_t len = DecodeUTF8(text, i, cp);
                    if (len == 1) {  // a stray byte
                        out += fmt::format("\\x{:02x}", c);
                    } else if (cp < 0xA0) {  // C1 controls are escaped like the C0 ones
                        out += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
                    } else {
                        out.append(text.substr(i, len));
                    }
                    // Skips the continuation bytes; the loop's own increment accounts for the
                    // first byte.
                    i += len - 1;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

// Used for flag values and record fallbacks. The messages stay short because Parse wraps them with
// the flag's name and the quoted value.
Result<std::int64_t> parseInt(std::string_view text) {
    std::int64_t v = 0;
    switch (parseSigned(text, true, v)) {
        case IntError::None: return v;
        case IntError::Range: return fail(kRangeError);
        default: return fail(kParseError);
    }
}

Result<std::int64_t> parseDecimal(std::string_view text) {
    std::int64_t v = 0;
    switch (parseSigned(text, false, v)) {
        case IntError::None: return v;
        case IntError::Range: return fail(fmt::format("parsing {}: value out of range", quote(text)));
        default: return fail(fmt::format("parsing {}: invalid syntax", quote(text)));
    }
}

// Each Flag lives in its own heap allocation, so the reference taken before the pointer is moved
// into a container stays valid as further flags are added.
FlagSet::Flag& FlagSet::define(const std::string& name, std::string usage,
                               std::variant<bool, std::int64_t, std::string> value) {
    auto flag = std::make_unique<Flag>(Flag{std::move(usage), std::move(value)});
    Flag& defined = *flag;
    if (flags_.count(name)) {
        // The first definition's reference is still held: it stays, and Parse reports the mistake.
        if (redefined_.empty()) redefined_ = name;
        // The refused flag must be owned somewhere, since the caller is about to receive a
        // reference into it. It stays out of `flags_`, so Parse cannot set it.
        refused_.push_back(std::move(flag));
        return defined;
    }
    flags_.emplace(name, std::move(flag));
    return defined;
}

// std::get matches the alternative that define has just stored, so it cannot throw here; Int and
// String rely on the same pairing.
bool& FlagSet::Bool(const std::string& name, bool value, std::string usage) {
    return std::get<bool>(define(name, std::move(usage), value).value);
}

std::int64_t& FlagSet::Int(const std::string& name, std::int64_t value, std::string usage) {
    return std::get<std::int64_t>(define(name, std::move(usage), value).value);
}

std::string& FlagSet::String(const std::string& name, std::string value, std::string usage) {
    return std::get<std::string>(define(name, std::move(usage), std::move(value)).value);
}

// Walks the words once, with `i` at the next unread one. A failure returns at once: flags set
// earlier in the same call keep their new values, and Args() is left empty.
Result<void> FlagSet::Parse(const std::vector<std::string>& args) {
    if (!redefined_.empty()) return fail(fmt::format("{} flag redefined: {}", name_, redefined_));
    std::size_t i = 0;
    args_.clear();
    terminated_ = false;
    while (i < args.size()) {
        const std::string& s = args[i];
        // A lone "-" or an empty word is shorter than two characters and so starts the positional
        // words.
        if (s.size() < 2 || s[0] != '-') break;
        std::size_t dashes = 1;
        if (s[1] == '-') {
            dashes = 2;
            if (s.size() == 2) {  // "--" ends the flags and is consumed
                ++i;
                terminated_ = true;
                break;
            }
        }
        std::string name = s.substr(dashes);
        if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + s);
        ++i;
        bool has_value = false;
        std::string value;
        // The search starts at 1 because a name beginning with '=' was refused above. The first
        // '=' splits, so "--a=b=c" gives name "a" and value "b=c", and "--a=" gives an explicit
        // empty value.
        if (auto eq = name.find('=', 1); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            has_value = true;
        }
        auto it = flags_.find(name);
        if (it == flags_.end()) {
            // Help is recognised after the lookup, so a command that defines its own "h" or "help"
            // flag gets that flag instead.
            if (name == "help" || name == "h") return fail("flag: help requested");
            return fail("flag provided but not defined: -" + name);
        }
        auto& flag_value = it->second->value;
        if (auto* b = std::get_if<bool>(&flag_value)) {
            if (!has_value) {
                *b = true;
            } else if (!parseBool(value, *b)) {
                return fail(fmt::format("invalid boolean value {} for -{}: {}", quote(value), name, kParseError));
            }
            // A switch does not consume the next word: in "--json false", "false" becomes the
            // first positional word.
            continue;
        }
        if (!has_value) {
            if (i >= args.size()) return fail("flag needs an argument: -" + name);
            // The next word is taken whatever it looks like, so "--" or "--json" here becomes the
            // value and is not read as a terminator or flag.
            value = args[i++];
        }
        if (auto* n = std::get_if<std::int64_t>(&flag_value)) {
            auto parsed = parseInt(value);
            if (!parsed)
                return fail(fmt::format("invalid value {} for flag -{}: {}", quote(value), name, parsed.error().message));
            *n = *parsed;
        } else {
            std::get<std::string>(flag_value) = value;
        }
    }
    args_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    return {};
}

namespace {

// A positional word that reads as a flag: a dash and a letter, or two dashes and more.
std::optional<std::string> flagSpelling(const std::string& word) {
    // Spellings are cut at '=' so that a hint shows "--limit" for "--limit=5". Words such as "-5"
    // are left alone as numbers.
    if (word.size() < 2 || word[0] != '-' || word == "--") return std::nullopt;
    if (word[1] >= '0' && word[1] <= '9') return std::nullopt;  // a negative number
    std::string spelled = word.substr(0, word.find('='));
    if (spelled == "-" || spelled == "--") return std::nullopt;
    return spelled;
}

void hintUnknown(std::string_view command, std::string_view spelled, std::ostream& err) {
    err << fmt::format("提示: lm {} 没有 {} 选项\n", command, SafeLine(spelled)) << std::flush;
}

}  // namespace

// A misplaced known flag is looked for first, and an unknown one is reported when there is none.
// Hints leave the result a success, so the command still runs.
Result<void> parseFlags(FlagSet& flags, const Args& args, std::ostream& err) {
    if (auto parsed = flags.Parse(args); !parsed) return parsed;
    if (auto word = flags.MisplacedFlag()) {
        err << fmt::format("提示: {} 写在了参数之后，不会生效；请把选项写在前面\n", SafeLine(*word)) << std::flush;
    } else if (auto unknown = flags.UnknownFlag()) {
        hintUnknown(flags.Name(), *unknown, err);
    }
    return {};
}

void hintStrayFlag(std::string_view command, const Args& args, std::ostream& err) {
    for (const auto& word : args) {
        // These arguments did not go through Parse, so the "--" terminator has to be honoured
        // here.
        if (word == "--") return;
        if (auto spelled = flagSpelling(word)) return hintUnknown(command, *spelled, err);
    }
}

std::optional<std::string> FlagSet::UnknownFlag() const {
    if (terminated_) return std::nullopt;
    for (const auto& word : args_) {
        auto spelled = flagSpelling(word);
        if (!spelled) continue;
        // `spelled` keeps its dashes for the message, while the lookup needs the bare name:
        // "--json" and "-json" both become "json".
        const std::string name = spelled->substr((*spelled)[1] == '-' ? 2 : 1);
        if (flags_.count(name) == 0) return spelled;
    }
    return std::nullopt;
}

FlagSet::FlagSet(std::string name, std::span<const CommandFlag> flags) : name_(std::move(name)) {
    for (const auto& f : flags) {
        const std::string flag(f.name);
        switch (f.kind) {
            case FlagKind::Switch: Bool(flag, f.fallback == "true", std::string(f.help)); break;
            case FlagKind::Int: {
                // Fallbacks use the same base detection as typed values, so "0x10" means 16. An
                // empty or unparsable fallback becomes 0.
                const auto fallback = f.fallback.empty() ? Result<std::int64_t>(0) : parseInt(f.fallback);
                Int(flag, fallback.value_or(0), std::string(f.help));
                break;
            }
            case FlagKind::Text:
            case FlagKind::Path: String(flag, std::string(f.fallback), std::string(f.help)); break;
        }
    }
}

// An invocation without a command gets an empty set, so Parse then refuses whatever flag is given
// as not defined.
FlagSet::FlagSet(const Invocation& inv)
    : FlagSet(commandName(inv), inv.command ? inv.command->flags : std::span<const CommandFlag>{}) {}

const FlagSet::Flag& FlagSet::lookup(std::string_view name) const {
    // The map's transparent comparator lets a string_view be looked up without building a
    // std::string.
    auto it = flags_.find(name);
    if (it == flags_.end()) {
        std::fprintf(stderr, "lm: the command %s reads the flag --%.*s that its record does not list\n",
                     name_.c_str(), static_cast<int>(name.size()), name.data());
        std::abort();
    }
    return *it->second;
}

bool FlagSet::Switch(std::string_view name) const {
    // get_if gives null when the flag was defined as another kind, which stops the process instead
    // of returning a made-up value. Number and Text do the same.
    const auto* v = std::get_if<bool>(&lookup(name).value);
    if (!v) std::abort();
    return *v;
}

std::int64_t FlagSet::Number(std::string_view name) const {
    const auto* v = std::get_if<std::int64_t>(&lookup(name).value);
    if (!v) std::abort();
    return *v;
}

const std::string& FlagSet::Text(std::string_view name) const {
    const auto* v = std::get_if<std::string>(&lookup(name).value);
    if (!v) std::abort();
    return *v;
}

// Joins family and word, as in "coin auth"; a command without a family is named by its word alone.
std::string commandName(const Invocation& inv) {
    const std::string word = inv.command ? std::string(inv.command->word) : std::string();
    return inv.family.empty() ? word : fmt::format("{} {}", inv.family, word);
}

std::optional<std::string> FlagSet::MisplacedFlag() const {
    if (terminated_) return std::nullopt;  // after "--" a word that looks like a flag is meant as text
    for (const auto& word : args_) {
        if (word.size() < 2 || word[0] != '-' || word == "--") continue;
        const std::string spelled = word.substr(0, word.find('='));
        const std::string name = spelled.substr(spelled[1] == '-' ? 2 : 1);
        // An empty name, from a word such as "--=x", is skipped because it cannot name a flag.
        if (!name.empty() && flags_.count(name) != 0) return spelled;
    }
    return std::nullopt;
}

}  // namespace lm::cli
