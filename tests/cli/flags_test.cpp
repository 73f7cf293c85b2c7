/*
 * Checks how command-line flags are read, from single values up to the real command tables. A
 * FlagSet is filled either by calls that return references to its values or from a CommandFlag
 * list whose values are asked for by name. Parse then fills those values and leaves the remaining
 * words in Args. Problems come back as error texts, which the tests compare word for word, while
 * asking for a flag the set doesn't have ends the process.
 */
#include "cli/flags.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/coin_commands.hpp"
#include "cli/run.hpp"

namespace lm::cli {
namespace {

struct Parsed {
    std::string error;
    bool json = false;
    std::int64_t page = 0;
    std::string title;
    std::vector<std::string> rest;
};

// The values live in the FlagSet and are reached through references, so they are copied into
// Parsed before the set goes away. Reading them before Parse would give only the defaults.
Parsed parse(std::vector<std::string> args) {
    FlagSet flags("latest");
    auto& json = flags.Bool("json", false, "json output");
    auto& page = flags.Int("page", 0, "page number");
    auto& title = flags.String("title", "", "title");
    Parsed p;
    if (auto r = flags.Parse(args); !r) p.error = r.error().message;
    p.json = json;
    p.page = page;
    p.title = title;
    p.rest = flags.Args();
    return p;
}

TEST(FlagSet, ParsesArgumentLists) {
    using V = std::vector<std::string>;
    struct Case {
        const char* name;
        V args;
        std::string error;
        bool json;
        std::int64_t page;
        std::string title;
        V rest;
    };
    // Integers take their base from the prefix: 0x1f is 31, 0o17 and 017 are 15, 0b101 is 5, and
    // so 08 fails as octal. One underscore may stand after a prefix or between digits, which makes
    // 0x_1_0 equal to 16. A switch takes a value only after "=", while other flags take the next
    // word even if it starts with a dash. Parsing stops at the first positional word or after
    // "--".
    const Case cases[] = {
        {"one dash", {"-page", "2"}, "", false, 2, "", {}},
        {"two dashes and =", {"--page=3", "--json"}, "", true, 3, "", {}},
        {"bool takes value only after =", {"--json", "false"}, "", true, 0, "", {"false"}},
        {"bool =false", {"--json=false"}, "", false, 0, "", {}},
        {"bool forms", {"-json=T"}, "", true, 0, "", {}},
        {"bad bool", {"--json=yes"}, "invalid boolean value \"yes\" for -json: parse error", false, 0, "", {}},
        {"hex", {"--page", "0x1f"}, "", false, 31, "", {}},
        {"octal prefix", {"--page", "0o17"}, "", false, 15, "", {}},
        {"leading zero is octal", {"--page", "017"}, "", false, 15, "", {}},
        {"binary", {"--page=0b101"}, "", false, 5, "", {}},
        {"underscores after prefix", {"--page=0x_1_0"}, "", false, 16, "", {}},
        {"underscores between digits", {"--page=1_000"}, "", false, 1000, "", {}},
        {"doubled underscore", {"--page=1__0"}, "invalid value \"1__0\" for flag -page: parse error", false, 0, "", {}},
        {"negative", {"--page", "-2"}, "", false, -2, "", {}},
        {"not a number", {"--page", "abc"}, "invalid value \"abc\" for flag -page: parse error", false, 0, "", {}},
        {"8 is not octal", {"--page", "08"}, "invalid value \"08\" for flag -page: parse error", false, 0, "", {}},
        {"out of range", {"--page", "9223372036854775808"},
         "invalid value \"9223372036854775808\" for flag -page: value out of range", false, 0, "", {}},
        {"min int", {"--page", "-9223372036854775808"}, "", false, INT64_MIN, "", {}},
        {"missing value", {"--page"}, "flag needs an argument: -page", false, 0, "", {}},
        {"value may start with a dash", {"--title", "--json"}, "", false, 0, "--json", {}},
        {"undefined", {"--nope"}, "flag provided but not defined: -nope", false, 0, "", {}},
        {"help", {"-h"}, "flag: help requested", false, 0, "", {}},
        {"help long", {"--help"}, "flag: help requested", false, 0, "", {}},
        {"bad syntax", {"---x"}, "bad flag syntax: ---x", false, 0, "", {}},
        {"bad syntax =", {"-=x"}, "bad flag syntax: -=x", false, 0, "", {}},
        {"stops at positional", {"42", "--json"}, "", false, 0, "", {"42", "--json"}},
        {"lone dash is positional", {"-", "--json"}, "", false, 0, "", {"-", "--json"}},
        {"double dash consumed", {"--json", "--", "--page", "2"}, "", true, 0, "", {"--page", "2"}},
        {"last value wins", {"--page=1", "--page", "5"}, "", false, 5, "", {}},
        {"empty value", {"--title="}, "", false, 0, "", {}},
        {"equals in value", {"--title=a=b"}, "", false, 0, "a=b", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = parse(c.args);
        EXPECT_EQ(p.error, c.error);
        // After an error the other fields are not compared, so their values in those cases mean
        // nothing.
        if (!c.error.empty()) continue;
        EXPECT_EQ(p.json, c.json);
        EXPECT_EQ(p.page, c.page);
        EXPECT_EQ(p.title, c.title);
        EXPECT_EQ(p.rest, c.rest);
    }
}

TEST(FlagSet, HelpFlagDefinedByCommandIsAFlag) {
    FlagSet flags("x");
    // Defining the name turns off the built-in answer, the "help requested" error of the cases
    // above.
    auto& help = flags.Bool("help", false, "");
    ASSERT_TRUE(flags.Parse({"--help"}));
    EXPECT_TRUE(help);
}

TEST(FlagSet, ASecondDefinitionIsRefusedAndTheFirstStaysUsable) {
    FlagSet flags("latest");
    auto& first = flags.Int("page", 1, "page number");
    // The second definition still returns a usable value of its own, so the caller's reference is
    // valid; the mistake is reported by Parse.
    auto& second = flags.Int("page", 7, "page again");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 7);
    // The arguments themselves are fine: the error comes from the definitions.
    auto parsed = flags.Parse({"--page", "3"});
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message, "latest flag redefined: page");
    first = 2;  // the first flag is still alive (no use after free under ASan)
    EXPECT_EQ(first, 2);
}

TEST(ParseDecimal, ErrorsReadLikeIntegerParsing) {
    EXPECT_EQ(*parseDecimal("123"), 123);
    EXPECT_EQ(parseDecimal("abc").error().message, "parsing \"abc\": invalid syntax");
    // Unlike an integer flag, parseDecimal knows no base prefixes, so 0x10 is a syntax error and
    // not 16.
    EXPECT_EQ(parseDecimal("0x10").error().message, "parsing \"0x10\": invalid syntax");
    EXPECT_EQ(parseDecimal("").error().message, "parsing \"\": invalid syntax");
    EXPECT_EQ(parseDecimal("99999999999999999999").error().message,
              "parsing \"99999999999999999999\": value out of range");
}

// A set built from a command's flag list: each kind, its fallback, and the hint for a flag it lacks.
TEST(FlagSet, BuiltFromARecordsFlagList) {
    // The fifth field is the fallback. Left out, it means off for a switch and empty for a text or
    // path.
    static constexpr CommandFlag kFlags[] = {
        {"json", FlagKind::Switch, "", "json"},
        {"page", FlagKind::Int, "N", "page", "1"},
        {"category", FlagKind::Text, "ID", "category", "tradable"},
        {"file", FlagKind::Path, "PATH", "file"},
    };
    FlagSet fallbacks("coin markets", kFlags);
    ASSERT_TRUE(fallbacks.Parse({}));
    EXPECT_FALSE(fallbacks.Switch("json"));
    EXPECT_EQ(fallbacks.Number("page"), 1);
    EXPECT_EQ(fallbacks.Text("category"), "tradable");
    // Text reads path flags as well as text flags.
    EXPECT_EQ(fallbacks.Text("file"), "");

    FlagSet flags("coin markets", kFlags);
    std::ostringstream err;
    // Parsing ends at "x", so the words after it stay positional and the call succeeds. Those that
    // look like a flag the command lacks still get a hint, with the name cut at "=", but "-5" gets
    // none.
    ASSERT_TRUE(parseFlags(flags, {"--json", "--page=3", "--file", "a.md", "x", "--bogus=1", "-5"}, err));
    EXPECT_TRUE(flags.Switch("json"));
    EXPECT_EQ(flags.Number("page"), 3);
    EXPECT_EQ(flags.Text("file"), "a.md");
    EXPECT_EQ(err.str(), "提示: lm coin markets 没有 --bogus 选项\n");
    // The statement runs in a child process, so its abort doesn't end the test run.
    EXPECT_DEATH((void)flags.Number("limit"), "does not list");
    // "page" is listed, but as an integer, and asking for it as text also ends the process. The
    // empty pattern accepts any message.
    EXPECT_DEATH((void)flags.Text("page"), "");
}

// Every record's flags make a set: no name twice, and every integer fallback reads as an integer.
TEST(FlagSet, EveryCommandRecordsFlagsParse) {
    for (auto table : {commands(), coinCommands()}) {
        for (const auto& c : table) {
            SCOPED_TRACE(std::string(c.word));
            FlagSet flags(std::string(c.word), c.flags);
            // A name used twice in a record would surface here, since Parse reports a redefinition
            // even without arguments.
            EXPECT_TRUE(flags.Parse({}));
            // An integer flag may have no fallback, so only those that give one are checked.
            for (const auto& f : c.flags)
                if (f.kind == FlagKind::Int && !f.fallback.empty()) {
                    EXPECT_TRUE(parseInt(f.fallback));
                }
        }
    }
}

}  // namespace
}  // namespace lm::cli
