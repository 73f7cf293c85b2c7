// The completion scripts, driven by a real bash as it completes a command line.
#include "cli/completion.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>


namespace lm::cli {
namespace {

// Inside single quotes the shell expands nothing, but a quote can't be escaped there. Each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// What bash offers for the last word of `words` (the cursor at its end), sorted.
std::vector<std::string> bashComplete(const std::vector<std::string>& words) {
    // mkstemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/lm-completion-XXXXXX";
    const int fd = mkstemp(tmpl);
    const std::string script = bashCompletion();
    EXPECT_EQ(write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    close(fd);
    std::string array;
    for (const auto& w : words) array += " " + shellQuote(w);
    // Sets by hand the variables bash fills before it calls a completion function, then prints
    // what _lm left in COMPREPLY. `words` must not be empty, or size() - 1 wraps around. The
    // doubled braces are fmt's way to write single ones.
    const std::string program = fmt::format("source {}; COMP_WORDS=({}); COMP_CWORD={}; _lm; printf '%s\\n' \"${{COMPREPLY[@]}}\"",
                                            tmpl, array, words.size() - 1);
    // The program is quoted a second time because popen hands the line to sh first. Errors from
    // bash join the output, so they show up as offered words and fail the comparison.
    const std::string command = "/bin/bash --norc --noprofile -c " + shellQuote(program) + " 2>&1";
    std::string output;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) output.append(buf, n);
        pclose(p);
    }
    unlink(tmpl);
    std::vector<std::string> offered;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) offered.push_back(line);
    std::sort(offered.begin(), offered.end());
    return offered;
}

TEST(Completion, BashCompletesCommandsSubcommandsAndFlags) {
    using V = std::vector<std::string>;
    struct Case {
        const char* name;
        V words;
        V want;
    };
    // The last word is the prefix being completed, and an empty one asks for every candidate at
    // that place. Expected lists must be in byte order, since bashComplete sorts.
    const Case cases[] = {
        {"command words", {"lm", "re"}, {"react", "read", "reply"}},
        {"coin subcommands", {"lm", "coin", "lo"}, {"long"}},
        {"after the global flag", {"lm", "--no-pager", "sea"}, {"search"}},
        {"a command's flags", {"lm", "latest", "--"}, {"--json", "--no-pager", "--page", "--replied"}},
        {"coin flags after the symbol and values", {"lm", "coin", "long", "BTC", "--qty", "1", "--l"}, {"--leverage"}},
        {"words of a subcommand", {"lm", "coin", "auth", ""}, {"login", "logout", "status"}},
        {"shells", {"lm", "completion", "f"}, {"fish"}},
        {"flags after a flag value", {"lm", "reply", "--body", "x", "--f"}, {"--file"}},
        {"no file names for positional words", {"lm", "read", "12", ""}, {}},
        {"no file names for a text value", {"lm", "reply", "--body", ""}, {}},
        {"a flag's values", {"lm", "top", "--period", "w"}, {"weekly"}},
        {"a coin flag's values", {"lm", "coin", "close", "BTC", "--side", ""}, {"long", "short"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bashComplete(c.words), c.want);
    }
}

// The category slugs and market symbols come from what the list commands saved, never from a request;
// a saved word is offered as it is, never expanded by the shell.
TEST(Completion, BashOffersSavedWordsAndFilesOnlyForFileFlags) {
    char dir[] = "/tmp/lm-completion-cache-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // The variable serves both sides: saveCompletionWords in this process and the bash child,
    // which inherits it.
    setenv("LM_CACHE_DIR", dir, 1);
    saveCompletionWords(ArgValues::Categories, {"general", "games", "$(touch pwned)", "中文", "bad word"});
    saveCompletionWords(ArgValues::Markets, {"BTCUSD", "BTC-PERP", "ETHUSD"});
    std::ifstream saved(completionWordsPath(dir, ArgValues::Categories));
    std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    // The words with shell syntax or a space are left out when saving; the Chinese one stays.
    // Order is kept as given.
    EXPECT_EQ(text, "general\ngames\n中文\n");
    using V = std::vector<std::string>;
    EXPECT_EQ(bashComplete({"lm", "category", "g"}), (V{"games", "general"}));
    EXPECT_EQ(bashComplete({"lm", "category", ""}), (V{"games", "general", "中文"}));
    EXPECT_EQ(bashComplete({"lm", "coin", "long", "BTC"}), (V{"BTC-PERP", "BTCUSD"}));
    EXPECT_EQ(bashComplete({"lm", "coin", "short", "E"}), (V{"ETHUSD"}));
    // A word that holds shell syntax is offered literally (the filter drops it; this checks the script).
    {
        // Opening the file empties it, so this word replaces the saved ones. The block closes the
        // stream, which writes the text out before bash reads it.
        std::ofstream raw(completionWordsPath(dir, ArgValues::Categories));
        raw << "$(touch " << dir << "/pwned)\n";
    }
    EXPECT_EQ(bashComplete({"lm", "category", ""}), (V{fmt::format("$(touch {}/pwned)", dir)}));
    // If the script expanded the word, touch would have created this file.
    EXPECT_NE(access((std::string(dir) + "/pwned").c_str(), F_OK), 0);
    // Only --file completes file names.
    const std::string file = std::string(dir) + "/body.md";
    std::ofstream(file) << "x";
    EXPECT_EQ(bashComplete({"lm", "reply", "--file", std::string(dir) + "/bo"}), (V{file}));
    // The same path prefix that completed after --file gives nothing as a plain word.
    EXPECT_EQ(bashComplete({"lm", "reply", std::string(dir) + "/bo"}), V{});
    // The environment outlives the test, so later tests in this process would otherwise look in
    // the deleted directory.
    unsetenv("LM_CACHE_DIR");
    std::system(fmt::format("rm -rf {}", dir).c_str());
}

TEST(Completion, EveryCommandWithFlagsHasThemListed) {
    std::size_t with_flags = 0;
    for (const auto& e : completionEntries()) {
        SCOPED_TRACE(e.path);
        // These entries are exempt from the check that flags are listed.
        if (e.path == "" || e.path == "coin" || e.path == "coin auth" || e.path == "completion")
            continue;
        EXPECT_FALSE(e.flags.empty());
        ++with_flags;
    }
    // The exact count also catches an empty or shortened list, over which the loop would pass
    // unnoticed. It has to change when a command with flags is added or removed.
    EXPECT_EQ(with_flags, 36u);
}

TEST(Completion, ScriptsForEachShellAndAUsageError) {
    std::istringstream in;
    for (const char* shell : {"bash", "zsh", "fish"}) {
        SCOPED_TRACE(shell);
        std::ostringstream out;
        ASSERT_TRUE(runCompletion(Invocation{Context::Background(), {shell}, in, out, out}));
        // The name of one coin flag stands for the check that a script carries the command data.
        EXPECT_NE(out.str().find("leverage"), std::string::npos);
    }
    std::ostringstream out;
    auto r = runCompletion(Invocation{Context::Background(), {"tcsh"}, in, out, out});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "用法: lm completion bash|zsh|fish");
    // `out` serves as both streams of the invocation, so this shows that the usage error is only
    // returned and not printed.
    EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace lm::cli
