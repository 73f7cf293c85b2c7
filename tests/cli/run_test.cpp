/*
 * Runs whole commands in-process, with string streams in place of the terminal, and compares their
 * output and error text word for word; a last test checks how the configuration is built from
 * environment variables. The environment belongs to the whole process, so a variable that one test
 * sets or unsets stays that way for later tests until something changes it back. Each test
 * therefore puts the variables it relies on in place before the call that reads them.
 */
#include "cli/run.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "config/config.hpp"

namespace lm::cli {
namespace {

struct Outcome {
    bool ok;
    std::string out;
    std::string error;
};

// Runs one command with the given text as standard input. The check on stderr is an EXPECT because
// gtest's ASSERT macros return without a value and so cannot be used in a function that returns
// one.
Outcome run(const Args& args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    auto r = Run(Context::Background(), args, in, out, err);
    EXPECT_EQ(err.str(), "");  // Run never writes to stderr
    return {bool(r), out.str(), r ? "" : r.error().message};
}

TEST(Run, AnswersHelpVersionAndUnknownWordsWithoutReadingFiles) {
    // A configuration that cannot load proves these never read it.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    // The old value was copied into a string first, since the pointer from getenv need not survive
    // changes to the environment. With both variables gone, loading the configuration fails, as
    // the "me" command shows at the end of this test.
    unsetenv("HOME");
    unsetenv("LM_CONFIG_DIR");
    const auto help = run({"help"});
    EXPECT_TRUE(help.ok);
    // The eighteen lines of the original help text come first and unchanged; the later commands follow.
    const std::string original =
        "Larkmoor 终端客户端\n\n用法:\n  lm login\n  lm logout\n  lm me\n  lm latest [--replied] [--page N] [--json]\n"
        "  lm categories\n  lm category <id-or-slug> [--page N] [--json]\n  lm read <topic-id> [--json]\n"
        "  lm search <query> [--json]\n  lm notify [--json] [--mark-read]\n"
        "  lm reply <topic-id> [--post N] [--body TEXT|--file PATH] [--yes]\n"
        "  lm new --title TITLE [--category ID] [--body TEXT|--file PATH] [--yes]\n  lm like <post-id> [--yes]\n"
        "  lm open <topic-id>\n  lm coin help\n  lm tui\n";
    EXPECT_TRUE(help.out.starts_with(original)) << help.out;
    // Then one block made from the records: the commands the fixed text does not show, and each flag
    // it leaves out, once; none of its lines again.
    const std::string more = help.out.substr(original.size());
    ASSERT_TRUE(more.starts_with("\n更多:\n")) << more;
    for (const char* line : {"  lm unread [--page N] [--json] [--no-pager]\n", "  lm version\n",
                             "  lm top [--period daily|weekly|monthly|quarterly|yearly|all] [--page N] [--json] [--no-pager]\n",
                             "  lm messages [--page N] [--json] [--no-pager]\n", "  lm completion bash|zsh|fish\n"}) {
        EXPECT_NE(more.find(line), std::string::npos) << line;
    }
    for (const char* flag : {"lm login --username NAME ", "lm login --password-stdin ", "lm read --all ",
                             "lm new --category ID|SLUG|NAME ", "lm like <topic-id>#<N> ", "lm notify --yes "}) {
        const auto at = more.find(flag);
        EXPECT_NE(at, std::string::npos) << flag;
        // Searching on from one past the first hit proves the flag is listed once. If the first
        // search failed, npos + 1 wraps to 0 and the whole text is searched again, with the same
        // result.
        EXPECT_EQ(more.find(flag, at + 1), std::string::npos) << flag;
    }
    // The two spaces after "--json" matter: usage lines contain "[--json]" and must not match,
    // whereas an entry for the flag followed by padding would.
    for (const char* shown : {"--replied", "lm notify --mark-read", "lm new --title", "lm reply --post", "--json  "})
        EXPECT_EQ(more.find(shown), std::string::npos) << shown;
    EXPECT_EQ(run({"-h"}).out, help.out);
    EXPECT_EQ(run({"--help", "x"}).out, help.out);
    EXPECT_EQ(run({"version"}).out, "0.3.0-coin-alpha\n");
    EXPECT_EQ(run({"--version"}).out, "0.3.0-coin-alpha\n");
    // Command words are case-sensitive, and a single dash before "help" is not accepted.
    for (const std::string word : {"-help", "HELP", "-v", "Me"}) {
        const auto r = run({word});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.error, "未知命令: " + word + "\n运行 `lm help` 查看用法");
    }
    EXPECT_EQ(run({""}).error, "未知命令: \n运行 `lm help` 查看用法");
    // This command does need the configuration, so it fails here, which confirms that the earlier
    // answers were given without it.
    EXPECT_EQ(run({"me"}).error, "$HOME is not defined");
    if (!home.empty()) setenv("HOME", home.c_str(), 1);
}

TEST(Run, LoginChecksInputBeforeAnyRequest) {
    setenv("LM_CONFIG_DIR", "/nonexistent/never-read", 1);
    setenv("LM_BASE_URL", "http://127.0.0.1:1", 1);
    struct Case {
        const char* name;
        Args args;
        std::string input;
        std::string out;
        std::string error;
    };
    // The expected output shows how far each case gets. Flag errors come before any prompt, a
    // username of blanks counts as missing and is asked for, and --password-stdin suppresses the
    // password prompt. In the last case "true" is not taken as the flag's value, so the command
    // goes on to ask for a username and finds the input empty.
    const Case cases[] = {
        {"empty input", {"login"}, "", "用户名: ", "用户名不能为空"},
        {"blank user flag asks", {"login", "--username", "  ", "--password-stdin"}, "\n", "用户名: ", "用户名不能为空"},
        {"empty password on stdin", {"login", "--username", "demo", "--password-stdin"}, "  \n", "", "密码不能为空"},
        {"undefined flag", {"login", "--user", "x"}, "", "", "flag provided but not defined: -user"},
        {"help flag", {"login", "-h"}, "", "", "flag: help requested"},
        {"bool takes no separate value", {"login", "--password-stdin", "true"}, "", "用户名: ", "用户名不能为空"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run(c.args, c.input);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.error, c.error);
    }
    // Both prompts answered from stdin, then the request fails on the unreachable forum.
    const auto r = run({"login", "--password-stdin"}, "demo\n  secret  \n");
    EXPECT_EQ(r.out, "用户名: ");
    // Only the start is compared, because the rest is the connection error's own text.
    EXPECT_TRUE(r.error.starts_with("Get \"http://127.0.0.1:1/session/csrf.json\": ")) << r.error;
    unsetenv("LM_CONFIG_DIR");
    unsetenv("LM_BASE_URL");
}

TEST(Config, LoadsFromEnvironmentWithDefaults) {
    // An empty variable counts as unset, so the default forum address is expected below.
    setenv("LM_BASE_URL", "", 1);
    setenv("LM_CONFIG_DIR", "/tmp/x", 1);
    setenv("LM_CACHE_DIR", "/tmp/c", 1);
    setenv("LM_COIN_BASE_URL", "http://coin/", 1);
    auto cfg = config::Load();
    ASSERT_TRUE(cfg);
    EXPECT_EQ(cfg->BaseURL, "https://larkmoor.org");
    // The trailing slash is kept as given.
    EXPECT_EQ(cfg->CoinBaseURL, "http://coin/");
    EXPECT_EQ(cfg->SessionPath(), "/tmp/x/session.json");
    EXPECT_EQ(cfg->CoinSessionPath(), "/tmp/x/coin-session.json");
    unsetenv("LM_CONFIG_DIR");
    unsetenv("LM_CACHE_DIR");
    setenv("HOME", "/home/u", 1);
    // A relative XDG path is ignored in favour of the directory under HOME. The absolute one set
    // later is used, with "larkmoor" appended, while LM_CONFIG_DIR above was taken as it stood.
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    unsetenv("XDG_CACHE_HOME");
    cfg = config::Load();
    ASSERT_TRUE(cfg);
    EXPECT_EQ(cfg->ConfigDir, "/home/u/.config/larkmoor");
    EXPECT_EQ(cfg->CacheDir, "/home/u/.cache/larkmoor");
    setenv("XDG_CONFIG_HOME", "/xdg", 1);
    EXPECT_EQ(config::Load()->ConfigDir, "/xdg/larkmoor");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("LM_BASE_URL");
    unsetenv("LM_COIN_BASE_URL");
}

}  // namespace
}  // namespace lm::cli
