// The README's usage examples run as written against the sandbox: every `lm …` line of its plain code
// blocks (the ```sh blocks are shell set-up, not examples) succeeds, gives no hint about a misplaced
// flag, and prints JSON where it asks for --json. Placeholders (NAME) become the sandbox's demo user;
// files the examples name (pw.txt, body.md) are made first; a [y/N] question is answered y, the
// editor writes a line, the browser is `true`. `lm login` without flags runs on a terminal.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <csignal>
#include <chrono>
#include <fstream>
#include <thread>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "terminal_run.hpp"

namespace lm::testing {
namespace {

namespace fs = std::filesystem;

struct Example {
    std::string line;                       // as the README has it, without its comment
    std::vector<std::vector<std::string>> commands;  // the words of each command of a pipeline
    std::string input;                      // a "< file" redirection's file
};

// The words of a shell line: blanks separate, double quotes group, " #" starts a comment, "|" splits
// a pipeline, "< file" is kept as the input.
Example parse(const std::string& line) {
    Example example;
    example.commands.emplace_back();
    std::string word;
    bool inWord = false, quoted = false, redirect = false;
    auto finish = [&] {
        if (!inWord) return;
        if (redirect) example.input = word;
        else example.commands.back().push_back(word);
        word.clear();
        inWord = redirect = false;
    };
    std::size_t end = line.size();
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"') quoted = false;
            else word += c;
            continue;
        }
        if (c == '"') {
            quoted = inWord = true;
        } else if (c == ' ' || c == '\t') {
            finish();
        } else if (c == '#' && !inWord) {
            end = i;
            break;
        } else if (c == '|' && !inWord) {
            example.commands.emplace_back();
        } else if (c == '<' && !inWord) {
            redirect = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    finish();
    example.line = line.substr(0, end);
    while (!example.line.empty() && example.line.back() == ' ') example.line.pop_back();
    return example;
}

std::vector<Example> readmeExamples() {
    std::ifstream in(fs::path(LM_TESTDATA_DIR) / ".." / ".." / ".." / "README.md");
    std::vector<Example> out;
    std::string line;
    bool inBlock = false, plainBlock = false;
    while (std::getline(in, line)) {
        if (line.rfind("```", 0) == 0) {
            plainBlock = !inBlock && line == "```";
            inBlock = !inBlock;
            continue;
        }
        if (inBlock && plainBlock && line.rfind("lm ", 0) == 0) out.push_back(parse(line));
    }
    return out;
}

TEST(ReadmeExamples, RunAsWritten) {
    const auto examples = readmeExamples();
    ASSERT_GE(examples.size(), 20u);
    Sandbox sandbox;
    LmEnv lm(sandbox);
    char tmpl[] = "/tmp/lm-readme-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    std::ofstream(dir / "pw.txt") << "larkmoor-demo\n";
    std::ofstream(dir / "body.md") << "正文\n";
    const fs::path editor = dir / "editor.sh";
    std::ofstream(editor) << "#!/bin/sh\necho 'README 里的回复' > \"$1\"\n";
    chmod(editor.c_str(), 0700);
    lm.env["VISUAL"] = editor.string();
    lm.env["BROWSER"] = "true";
    lm.env["LM_PAGER"] = "";
    const bool exchange = !sandbox.exchangeUrl().empty();

    int ran = 0;
    for (const Example& example : examples) {
        SCOPED_TRACE(example.line);
        const bool coin = example.commands[0].size() > 1 && example.commands[0][1] == "coin";
        if (coin && !exchange) continue;
        // Each example from a logged-in state (one of them logs out).
        ASSERT_EQ(lm.run({"login", "--username", "demo", "--password-stdin"}, "larkmoor-demo\n").status, 0);
        if (coin) lm.run({"coin", "auth", "login"});
        for (std::vector<std::string> words : example.commands) {
            ASSERT_GE(words.size(), 1u);
            ASSERT_EQ(words[0], "lm");
            words.erase(words.begin());
            for (auto& w : words) {
                if (w == "NAME") w = "demo";
                if (fs::exists(dir / w)) w = (dir / w).string();
            }
            const bool json = std::find(words.begin(), words.end(), "--json") != words.end();
            if (words == std::vector<std::string>{"login"}) {
                const auto r = runOnTerminal(lm.env, words, 80, 24, {{"用户名: ", "demo\n"}, {"密码: ", "larkmoor-demo\n"}});
                EXPECT_EQ(r.status, 0) << r.screen;
                EXPECT_NE(r.screen.find("已登录: demo"), std::string::npos) << r.screen;
                ++ran;
                continue;
            }
            // The full-screen UI is driven through tmux in its own tests.
            if (words[0] == "tui") continue;
            if (std::find(words.begin(), words.end(), "--follow") != words.end()) {
                // Follows until interrupted: it has printed the topic once a second has passed, and
                // SIGTERM ends it with status 0.
                auto follow = lm.start(words);
                std::this_thread::sleep_for(std::chrono::seconds(1));
                follow->kill(SIGTERM);
                const auto r = follow->wait();
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_FALSE(r.out.empty());
                ++ran;
                continue;
            }
            std::string input = "y\n";
            if (!example.input.empty()) {
                std::ifstream file(dir / example.input);
                std::ostringstream text;
                text << file.rdbuf();
                input = text.str();
            }
            const auto r = lm.run(words, input);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err.find("提示"), std::string::npos) << r.err;
            if (json) {
                EXPECT_TRUE(nlohmann::json::accept(r.out)) << r.out.substr(0, 200);
            }
            ++ran;
        }
    }
    EXPECT_GE(ran, 20);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// The way a flag after an argument went unnoticed: the README had `lm category 闲聊 --json`, which
// prints text and a hint. The check above must see such a line fail.
TEST(ReadmeExamples, AFlagAfterTheArgumentsIsCaught) {
    const Example example = parse("lm category 闲聊 --json           # 说明 #1");
    EXPECT_EQ(example.line, "lm category 闲聊 --json");
    EXPECT_EQ(example.commands, (std::vector<std::vector<std::string>>{{"lm", "category", "闲聊", "--json"}}));
    Sandbox sandbox;
    LmEnv lm(sandbox);
    const auto r = lm.run({"category", "闲聊", "--json"});
    EXPECT_FALSE(nlohmann::json::accept(r.out) && r.err.find("提示") == std::string::npos);
    EXPECT_EQ(parse("lm like 26#21 # x").commands[0], (std::vector<std::string>{"lm", "like", "26#21"}));
    EXPECT_EQ(parse("lm help | lm version").commands.size(), 2u);
    EXPECT_EQ(parse("lm login --password-stdin < pw.txt").input, "pw.txt");
}

}  // namespace
}  // namespace lm::testing
