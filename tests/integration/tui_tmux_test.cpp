// The full-screen UI end to end: the real `lm` in a tmux pane, driven by keys, against the
// sandbox forum. Every wait polls the pane with a bounded limit. The tests skip where tmux
// is missing (filter them out with --gtest_filter=-TuiTmux.*).
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness.hpp"

namespace lm::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTmux = "/usr/bin/tmux";
constexpr auto kWait = 15s;

std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// One tmux server of its own (its socket in a temporary directory) with one pane running an
// interactive bash, so that job control (Ctrl-Z, fg) works as in a user's terminal.
class Tmux {
public:
    Tmux(const std::map<std::string, std::string>& lmEnv, int width, int height) {
        char tmpl[] = "/tmp/lm-tmux-XXXXXX";
        dir_ = mkdtemp(tmpl);
        socket_ = dir_ + "/sock";
        std::string shell = "env -i";
        for (const auto& [k, v] : lmEnv) shell += " " + k + "=" + shellQuote(v);
        shell += " TERM=screen PS1='$ ' bash --norc --noprofile -i";
        run({"-f", "/dev/null", "new-session", "-d", "-s", "main", "-x", std::to_string(width), "-y",
             std::to_string(height), shell, ";", "set", "-g", "status", "off"});
    }
    ~Tmux() {
        run({"kill-server"});
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    ProcessResult run(std::vector<std::string> args) const {
        std::vector<std::string> argv{kTmux, "-S", socket_};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv, {{"PATH", "/usr/bin:/bin"}, {"TMUX_TMPDIR", dir_}}, "");
    }
    std::string capture() const { return run({"capture-pane", "-p", "-t", "main"}).out; }
    std::string display(const std::string& format) const {
        auto out = run({"display-message", "-p", "-t", "main", format}).out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    void keys(const std::vector<std::string>& names) const {
        std::vector<std::string> args{"send-keys", "-t", "main"};
        args.insert(args.end(), names.begin(), names.end());
        run(args);
    }
    void type(const std::string& text) const { run({"send-keys", "-t", "main", "-l", text}); }
    void resize(int width, int height) const {
        run({"resize-window", "-t", "main", "-x", std::to_string(width), "-y", std::to_string(height)});
    }

    // Polls the pane until `ok` holds; false (with the last screen kept) after the limit.
    bool waitFor(const std::function<bool(const std::string&)>& ok, std::chrono::milliseconds limit = kWait) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (true) {
            last = capture();
            if (ok(last)) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(40ms);
        }
    }
    bool waitText(const std::string& text, std::chrono::milliseconds limit = kWait) {
        return waitFor([&](const std::string& s) { return s.find(text) != std::string::npos; }, limit);
    }

    std::string last;

private:
    std::string dir_, socket_;
};

std::vector<std::string> lines(const std::string& screen) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= screen.size()) {
        const std::size_t nl = screen.find('\n', start);
        out.push_back(screen.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

// The last non-empty line of the screen: the UI's status line.
std::string statusOf(const std::string& screen) {
    auto all = lines(screen);
    while (!all.empty() && all.back().find_first_not_of(' ') == std::string::npos) all.pop_back();
    return all.empty() ? "" : all.back();
}

class TuiTmux : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(kTmux, X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
        sandbox = std::make_unique<Sandbox>();
        env = std::make_unique<LmEnv>(*sandbox);
        auto r = env->run({"login", "--username", "demo", "--password-stdin"}, "larkmoor-demo\n");
        ASSERT_EQ(r.status, 0) << r.err;
        sandbox->reset();
    }

    // Starts `lm` in the pane and waits for the first page of topics.
    void open(int width = 120, int height = 30) {
        tmux = std::make_unique<Tmux>(env->env, width, height);
        // capture-pane drops trailing blanks: the prompt "$ " reads "$".
        ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return s.rfind("$", 0) == 0; })) << tmux->last;
        tmux->type(LM_BINARY);
        tmux->keys({"Enter"});
        ASSERT_TRUE(tmux->waitText("> 107")) << tmux->last;
        ASSERT_EQ(tmux->display("#{alternate_on}"), "1");
    }

    // Quits and checks the terminal is back: main screen, echo on, exit status 0.
    void quitAndCheckTerminal() {
        tmux->keys({"q"});
        ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return statusOf(s) == "$"; })) << tmux->last;
        EXPECT_EQ(tmux->display("#{alternate_on}"), "0");
        tmux->type("echo \"EXIT:$?\"");
        tmux->keys({"Enter"});
        ASSERT_TRUE(tmux->waitText("EXIT:0")) << tmux->last;
        tmux->type("stty -a | tr ' ;' '\\n\\n' | grep -x -e echo -e -echo | sed 's/^/MODE:/'");
        tmux->keys({"Enter"});
        ASSERT_TRUE(tmux->waitFor([](const std::string& s) {
            return s.find("MODE:echo") != std::string::npos || s.find("MODE:-echo") != std::string::npos;
        })) << tmux->last;
        EXPECT_NE(tmux->last.find("MODE:echo"), std::string::npos) << tmux->last;
    }

    // Waits until the sandbox has seen a request matching `method` and `path`.
    bool sawRequest(const std::string& method, const std::string& path) {
        const auto until = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < until) {
            for (const auto& r : sandbox->requests())
                if (r["method"] == method && r["path"] == path) return true;
            std::this_thread::sleep_for(40ms);
        }
        return false;
    }

    std::unique_ptr<Sandbox> sandbox;
    std::unique_ptr<LmEnv> env;
    std::unique_ptr<Tmux> tmux;
};

TEST_F(TuiTmux, BrowsePageReadLikeAndReply) {
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_NE(tmux->last.find("Larkmoor · demo 最新发表"), std::string::npos) << tmux->last;

    // Move and page.
    tmux->keys({"j", "j", "j"});
    ASSERT_TRUE(tmux->waitText("> 103")) << tmux->last;
    tmux->keys({"Space"});
    ASSERT_TRUE(sawRequest("GET", "/latest.json"));
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return lines(s).size() > 24 && lines(s)[24].find_first_not_of(' ') != std::string::npos; }))
        << "a second page fills the rows below the first\n"
        << tmux->last;
    bool paged = false;
    for (const auto& r : sandbox->requests()) paged = paged || r["query"] == "order=created&page=1";
    EXPECT_TRUE(paged);

    // Open topic 103 (four posts) and, on a shorter screen, jump to the second post.
    tmux->keys({"Enter"});
    ASSERT_TRUE(tmux->waitText("#1/4")) << tmux->last;
    tmux->resize(120, 12);
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return lines(s).size() <= 13; })) << tmux->last;
    tmux->keys({"n"});
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return lines(s)[2].find("#2 ") != std::string::npos; }))
        << tmux->last;

    // Like it.
    tmux->keys({"l"});
    EXPECT_TRUE(sawRequest("POST", "/post_actions.json"));
    ASSERT_TRUE(tmux->waitText("阅读：j/k")) << tmux->last;

    // Reply to the topic and see the reply in the reader.
    tmux->keys({"r"});
    ASSERT_TRUE(tmux->waitText("回复主题")) << tmux->last;
    tmux->type("来自 tmux 的回复 q g");
    tmux->keys({"C-o"});
    ASSERT_TRUE(tmux->waitText("发送确认：回复主题")) << tmux->last;
    tmux->keys({"s"});
    ASSERT_TRUE(tmux->waitText("#5 演示用户")) << tmux->last;
    EXPECT_NE(tmux->last.find("来自 tmux 的回复 q g"), std::string::npos) << tmux->last;

    ASSERT_NO_FATAL_FAILURE(quitAndCheckTerminal());
}

TEST_F(TuiTmux, CategoriesNewTopicNotificationsHelpAndResize) {
    ASSERT_NO_FATAL_FAILURE(open());
    tmux->keys({"g", "c"});
    ASSERT_TRUE(tmux->waitText("Enter 进入板块")) << tmux->last;
    EXPECT_NE(tmux->last.find("交易所"), std::string::npos);

    // A new topic in the selected category.
    tmux->keys({"n"});
    ASSERT_TRUE(tmux->waitText("新主题")) << tmux->last;
    tmux->type("终端里发的新主题");
    tmux->keys({"Enter"});
    ASSERT_TRUE(tmux->waitText("新主题正文")) << tmux->last;
    tmux->type("第一行");
    tmux->keys({"Enter"});
    tmux->type("第二行");
    tmux->keys({"C-s"});
    ASSERT_TRUE(tmux->waitText("发送确认：新主题")) << tmux->last;
    tmux->keys({"s"});
    ASSERT_TRUE(tmux->waitText("#1/1")) << tmux->last;
    EXPECT_NE(tmux->last.find("终端里发的新主题"), std::string::npos);
    EXPECT_TRUE(sawRequest("POST", "/posts.json"));

    // Notifications, then one of them opens in the reader.
    tmux->keys({"g", "n"});
    ASSERT_TRUE(tmux->waitText("通知：j/k")) << tmux->last;
    tmux->keys({"Enter"});
    ASSERT_TRUE(tmux->waitText("阅读：j/k")) << tmux->last;

    // Help, and back with any key.
    tmux->keys({"?"});
    ASSERT_TRUE(tmux->waitText("按任意键返回")) << tmux->last;
    tmux->keys({"x"});
    ASSERT_TRUE(tmux->waitText("阅读：j/k")) << tmux->last;

    // Wider: the navigation column appears; narrower: one column.
    tmux->keys({"b"});
    tmux->resize(140, 30);
    ASSERT_TRUE(tmux->waitText("g l 最新发表")) << tmux->last;
    tmux->resize(70, 30);
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) {
        return s.find("g l 最新发表") == std::string::npos && s.find("Enter 打开主题") == std::string::npos &&
               s.find("> 107") != std::string::npos;
    })) << tmux->last;

    ASSERT_NO_FATAL_FAILURE(quitAndCheckTerminal());
}

TEST_F(TuiTmux, FaultInALoadSuspendAndResume) {
    ASSERT_NO_FATAL_FAILURE(open());
    sandbox->fault("kind=badjson&path=/latest.json&count=1");
    tmux->keys({"g", "r"});
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return statusOf(s).find("decode") != std::string::npos; }))
        << tmux->last;
    // The UI keeps working: R reloads the list.
    tmux->keys({"R"});
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return statusOf(s).find("列表：") == 0 && s.find("> ") != std::string::npos; }))
        << tmux->last;

    // Ctrl-Z hands the terminal back to the shell; fg repaints the UI.
    tmux->keys({"C-z"});
    ASSERT_TRUE(tmux->waitText("Stopped")) << tmux->last;
    EXPECT_EQ(tmux->display("#{alternate_on}"), "0");
    tmux->type("fg");
    tmux->keys({"Enter"});
    ASSERT_TRUE(tmux->waitText("Larkmoor · demo 最新回复")) << tmux->last;
    EXPECT_EQ(tmux->display("#{alternate_on}"), "1");
    tmux->keys({"j"});
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return lines(s)[3].rfind("> ", 0) == 0; })) << tmux->last;

    ASSERT_NO_FATAL_FAILURE(quitAndCheckTerminal());
}

// Connections are reused: a whole session's requests arrive on at most one connection per
// worker (four).
TEST_F(TuiTmux, OneConnectionPerWorker) {
    ASSERT_NO_FATAL_FAILURE(open());
    const std::pair<std::vector<std::string>, std::string> steps[] = {
        {{"Space"}, "> 107"}, {{"Enter"}, "阅读：j/k"}, {{"g", "r"}, "最新回复"}, {{"g", "t"}, "热门"},
        {{"g", "c"}, "Enter 进入板块"}, {{"g", "n"}, "通知：j/k"}, {{"g", "l"}, "列表：j/k"},
    };
    for (const auto& [keys, want] : steps) {
        tmux->keys(keys);
        ASSERT_TRUE(tmux->waitFor([&](const std::string& s) { return s.find(want) != std::string::npos && s.find("加载中") == std::string::npos; }))
            << want << "\n"
            << tmux->last;
    }
    std::set<int> ports;
    std::size_t requests = 0;
    for (const auto& r : sandbox->requests()) {
        ports.insert(r["peer_port"].get<int>());
        ++requests;
    }
    RecordProperty("connections", static_cast<int>(ports.size()));
    std::printf("UI session: %zu requests on %zu connections\n", requests, ports.size());
    EXPECT_LE(ports.size(), 4u);
    ASSERT_NO_FATAL_FAILURE(quitAndCheckTerminal());
}

}  // namespace
}  // namespace lm::testing
