// The full-screen UI end to end: the real `lm` in a tmux pane, driven by keys, against the
// sandbox forum. Every wait polls the pane with a bounded limit. The tests skip where tmux
// is missing (filter them out with --gtest_filter=-TuiTmux.*).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/context.hpp"
#include "harness.hpp"
#include "http/transport.hpp"
#include "tui/runtime/program.hpp"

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
    // The visible rows whole: every cell, trailing blanks included.
    std::vector<std::string> rows() const {
        auto out = run({"capture-pane", "-p", "-N", "-t", "main"}).out;
        std::vector<std::string> all;
        std::size_t start = 0;
        while (start < out.size()) {
            const std::size_t nl = out.find('\n', start);
            all.push_back(out.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
        return all;
    }
    // Everything the pane's program writes from now on is appended to `path`.
    void record(const std::string& path) const { run({"pipe-pane", "-o", "-t", "main", "cat >> " + shellQuote(path)}); }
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

bool statusStarts(const std::string& screen, const std::string& text) { return statusOf(screen).rfind(text, 0) == 0; }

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
        ASSERT_NO_FATAL_FAILURE(runLm("", ">*107"));
    }
    // Types the command `lm <args>` at the pane's prompt and waits for `want`.
    void runLm(const std::string& args, const std::string& want) {
        // capture-pane drops trailing blanks: the prompt "$ " reads "$".
        ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return statusOf(s).rfind("$", 0) == 0; })) << tmux->last;
        tmux->type(args.empty() ? std::string(LM_BINARY) : std::string(LM_BINARY) + " " + args);
        tmux->keys({"Enter"});
        ASSERT_TRUE(tmux->waitText(want)) << tmux->last;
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

    // How many requests the sandbox has seen to `path`.
    int countRequests(const std::string& path) {
        int n = 0;
        for (const auto& r : sandbox->requests()) n += r["path"] == path ? 1 : 0;
        return n;
    }

    // Reloads the list ("R") as a page of exactly `topics` (id and title), served once from a
    // file, so that topics outside the seeded first page can be opened from it.
    void listOnly(const std::vector<std::pair<long long, std::string>>& topics) {
        nlohmann::json rows = nlohmann::json::array();
        for (const auto& [id, title] : topics)
            rows.push_back({{"id", id}, {"title", title}, {"fancy_title", title}, {"posts_count", 1}, {"views", 0}});
        const std::string file =
            (std::filesystem::path(env->env.at("LM_CACHE_DIR")).parent_path() / "list.json").string();
        std::ofstream(file) << nlohmann::json{{"topic_list", {{"topics", rows}}}}.dump();
        sandbox->fault("kind=file&path=/latest.json&count=1&file=" + file);
        tmux->keys({"R"});
        const std::string first = topics.front().second;
        ASSERT_TRUE(tmux->waitFor([&](const std::string& s) {
            return s.find(first) != std::string::npos && statusOf(s).rfind("列表：", 0) == 0;
        })) << tmux->last;
    }

    // Opens the selected topic and scrolls up to its head, where the counters line is.
    void openTopicAtHead() {
        tmux->keys({"Enter"});
        ASSERT_TRUE(tmux->waitFor([](const std::string& s) {
            return s.find("#1 ") != std::string::npos && statusOf(s).rfind("阅读：", 0) == 0;
        })) << tmux->last;
        tmux->keys({"Home"});
    }

    // The sandbox's control: a post by another user, as if made on the web.
    void postAs(const std::string& query) {
        http::Transport transport(std::chrono::seconds(10));
        http::HttpRequest req{"POST", sandbox->url() + "/__sandbox/post?" + query, {"Connection: close"}, std::string()};
        auto res = transport.Do(Context::Background(), req);
        ASSERT_TRUE(res) << res.error().message;
        ASSERT_EQ(res->status, 200) << res->body;
    }

    // The form of the last request to `path`.
    nlohmann::json lastForm(const std::string& path) {
        nlohmann::json form;
        for (const auto& r : sandbox->requests())
            if (r["path"] == path) form = r["form"];
        return form;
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
    ASSERT_TRUE(tmux->waitText(">*103")) << tmux->last;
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
    // The UI has redrawn at the new size once its status line sits on the last row.
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return lines(s).size() >= 12 && lines(s)[11].rfind("阅读：", 0) == 0; })) << tmux->last;
    tmux->keys({"n"});
    // The pinned line names it, and its header is the first line of the view.
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) {
        return lines(s)[2].find("#2/4") != std::string::npos && lines(s)[3].find("#2 ") != std::string::npos;
    })) << tmux->last;

    // Like it: the count changes at once and the status line says so until the next key.
    tmux->keys({"l"});
    EXPECT_TRUE(sawRequest("POST", "/post_actions.json"));
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return statusOf(s) == "已点赞" && lines(s)[3].find("已赞") != std::string::npos; }))
        << tmux->last;

    // Reply to the topic and see the reply in the reader.
    tmux->keys({"r"});
    ASSERT_TRUE(tmux->waitText("回复主题")) << tmux->last;
    tmux->type("来自 tmux 的回复 q g");
    tmux->keys({"C-o"});
    ASSERT_TRUE(tmux->waitText("发送确认：回复主题")) << tmux->last;
    tmux->keys({"s"});
    ASSERT_TRUE(tmux->waitText("#5 演示用户")) << tmux->last;
    EXPECT_NE(tmux->last.find("来自 tmux 的回复 q g"), std::string::npos) << tmux->last;
    const auto reply = lastForm("/posts.json");
    EXPECT_EQ(reply["topic_id"], nlohmann::json::array({"103"}));
    EXPECT_EQ(reply["raw"], nlohmann::json::array({"来自 tmux 的回复 q g"}));
    EXPECT_FALSE(reply.contains("reply_to_post_number")) << reply;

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
    const auto created = lastForm("/posts.json");
    EXPECT_EQ(created["category"], nlohmann::json::array({"10"}));
    EXPECT_EQ(created["title"], nlohmann::json::array({"终端里发的新主题"}));
    EXPECT_EQ(created["raw"], nlohmann::json::array({"第一行\n第二行"}));

    // Notifications, then one of them opens in the reader.
    tmux->keys({"g", "n"});
    ASSERT_TRUE(tmux->waitText("通知：j/k")) << tmux->last;
    tmux->keys({"Enter"});
    ASSERT_TRUE(tmux->waitText("阅读：j/k")) << tmux->last;

    EXPECT_NE(lines(tmux->last)[0].find("通知"), std::string::npos) << "the header names where it came from";

    // Help, the reader's keys first; other keys leave it open, Esc closes it.
    tmux->keys({"?"});
    ASSERT_TRUE(tmux->waitText("Esc/? 返回")) << tmux->last;
    EXPECT_NE(lines(tmux->last)[3].find("阅读："), std::string::npos) << tmux->last;
    tmux->keys({"x", "?"});
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return statusStarts(s, "阅读："); })) << tmux->last;

    // b goes back to the notifications, and b again to the list.
    tmux->keys({"b"});
    ASSERT_TRUE(tmux->waitText("通知：j/k")) << tmux->last;

    // Wider: the navigation column appears; narrower: one column.
    tmux->keys({"b"});
    tmux->resize(140, 30);
    ASSERT_TRUE(tmux->waitText("g l 最新发表")) << tmux->last;
    tmux->resize(70, 30);
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) {
        return s.find("g l 最新发表") == std::string::npos && s.find("Enter 打开主题") == std::string::npos &&
               s.find(">*107") != std::string::npos;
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
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return statusOf(s).find("列表：") == 0 && (s.find("> ") != std::string::npos || s.find(">*") != std::string::npos); }))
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
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return lines(s)[3].rfind(">", 0) == 0; })) << tmux->last;

    ASSERT_NO_FATAL_FAILURE(quitAndCheckTerminal());
}

// The screen holds exactly what the UI drew, to the last cell of every row: the rule under
// the header is full width, and a second terminal emulator (pyte) fed the same bytes shows
// the same rows as tmux.
TEST_F(TuiTmux, WholeRowsInTwoTerminals) {
    constexpr int kWidth = 120, kHeight = 30;
    const std::string stream = (std::filesystem::path(env->env.at("LM_CACHE_DIR")).parent_path() / "pane.bin").string();
    tmux = std::make_unique<Tmux>(env->env, kWidth, kHeight);
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return s.rfind("$", 0) == 0; })) << tmux->last;
    tmux->record(stream);
    tmux->type(LM_BINARY);
    tmux->keys({"Enter"});
    ASSERT_TRUE(tmux->waitText(">*107")) << tmux->last;

    const std::vector<std::pair<std::vector<std::string>, std::string>> steps = {
        {{}, ">*107"}, {{"j"}, ">*106"}, {{"Enter"}, "阅读：j/k"}, {{"g", "c"}, "Enter 进入板块"}, {{"?"}, "Esc/? 返回"},
        {{"Escape"}, "Enter 进入板块"},
    };
    for (const auto& [keys, want] : steps) {
        SCOPED_TRACE(want);
        if (!keys.empty()) tmux->keys(keys);
        ASSERT_TRUE(tmux->waitFor([&](const std::string& s) { return s.find(want) != std::string::npos && s.find("加载中") == std::string::npos; }))
            << tmux->last;
        std::this_thread::sleep_for(200ms);  // let the pane's recording catch up
        const auto rows = tmux->rows();
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(kHeight));
        std::string rule;
        for (int i = 0; i < kWidth; ++i) rule += "─";
        EXPECT_EQ(rows[1], rule) << "the rule reaches the last column";

        if (access("/usr/bin/python3", X_OK) != 0) continue;
        const std::string script =
            "import sys, pyte\n"
            "s = pyte.Screen(" + std::to_string(kWidth) + ", " + std::to_string(kHeight) + ")\n"
            "pyte.ByteStream(s).feed(open(sys.argv[1], 'rb').read())\n"
            "sys.stdout.write('\\n'.join(s.display) + '\\n')\n";
        const auto emulated = runProcess({"/usr/bin/python3", "-c", script, stream}, {{"PATH", "/usr/bin:/bin"}}, "");
        if (emulated.err.find("No module named") != std::string::npos) continue;
        ASSERT_EQ(emulated.status, 0) << emulated.err;
        // tmux leaves cells that were never drawn out of its rows; pyte fills them with blanks.
        auto trimmed = [](std::vector<std::string> all) {
            for (auto& row : all) row.erase(row.find_last_not_of(' ') + 1);
            while (!all.empty() && all.back().empty()) all.pop_back();
            return all;
        };
        EXPECT_EQ(trimmed(lines(emulated.out)), trimmed(rows)) << "pyte and tmux differ";
    }
    ASSERT_NO_FATAL_FAILURE(quitAndCheckTerminal());
}

// A slow topic that arrives after the user opened another one does not replace it.
TEST_F(TuiTmux, ALateTopicDoesNotReplaceTheOneOpenedSince) {
    ASSERT_NO_FATAL_FAILURE(open());
    sandbox->fault("kind=slow&path=/t/topic/107&delay_ms=2000&count=1");
    tmux->keys({"Enter"});  // 107, slow
    ASSERT_TRUE(sawRequest("GET", "/t/topic/107.json"));
    tmux->keys({"j", "Enter"});  // 106
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return s.find("阅读：j/k") != std::string::npos && s.find(">*106") != std::string::npos; }))
        << tmux->last;
    const std::string shown = tmux->capture();
    std::this_thread::sleep_for(2500ms);  // the slow reply for 107 has come and gone
    EXPECT_EQ(tmux->capture(), shown) << "the late topic changed the screen";
    ASSERT_NO_FATAL_FAILURE(quitAndCheckTerminal());
}

// Ctrl+C in the composer keeps the text in the drafts folder and names the file on stderr.
TEST_F(TuiTmux, CtrlCKeepsTheComposerText) {
    ASSERT_NO_FATAL_FAILURE(open());
    tmux->keys({"Enter"});
    ASSERT_TRUE(tmux->waitText("阅读：j/k")) << tmux->last;
    tmux->keys({"r"});
    ASSERT_TRUE(tmux->waitText("回复主题")) << tmux->last;
    tmux->type("还没写完的回复");
    ASSERT_TRUE(tmux->waitText("还没写完的回复")) << tmux->last;
    tmux->keys({"C-c"});
    ASSERT_TRUE(tmux->waitText("草稿已保存: ")) << tmux->last;
    EXPECT_EQ(tmux->display("#{alternate_on}"), "0");
    const std::string drafts = env->env.at("LM_CACHE_DIR") + "/drafts";
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(drafts)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(tmux->last.find(files[0].string()), std::string::npos) << tmux->last;
    std::ifstream in(files[0]);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "还没写完的回复\n");
    EXPECT_EQ(std::filesystem::status(files[0]).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The reader's pinned line (the title and "#n/m", the first line under the rule) ends with "/m".
bool countsAll(const std::string& screen, int posts) {
    const auto all = lines(screen);
    if (all.size() < 3) return false;
    const std::string end = "/" + std::to_string(posts);
    const std::string& line = all[2];
    return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
}

// Topic 26 arrives with 20 of its 21 posts; the reader asks for the last one when the view
// nears the end of what it has, and "n" past the last loaded post waits for it.
TEST_F(TuiTmux, ReaderLoadsTheRestOfATopicNearItsEnd) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(listOnly({{26, "Big Filler Topic 1"}}));
    sandbox->fault("kind=slow&path=/t/26/posts.json&delay_ms=5000&count=1");
    ASSERT_NO_FATAL_FAILURE(openTopicAtHead());
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return countsAll(s, 21); })) << "the whole topic counts\n" << tmux->last;
    EXPECT_EQ(countRequests("/t/26/posts.json"), 0) << "the end is more than a screen away";

    tmux->keys(std::vector<std::string>(20, "n"));
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return statusStarts(s, "正在加载更多帖子..."); })) << tmux->last;
    EXPECT_EQ(tmux->last.find("#21 "), std::string::npos) << tmux->last;
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) {
        return s.find("#21 ") != std::string::npos && statusStarts(s, "阅读：");
    })) << "post 21 arrives and becomes current\n" << tmux->last;
    EXPECT_EQ(countRequests("/t/26/posts.json"), 1);
    tmux->keys({"Home"});
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return countsAll(s, 21); })) << tmux->last;
    ASSERT_NO_FATAL_FAILURE(quitAndCheckTerminal());
}

// The user's own lists: unread, new topics and private messages, each under its title.
TEST_F(TuiTmux, GoKeysOpenTheUsersOwnLists) {
    ASSERT_NO_FATAL_FAILURE(open(140));
    tmux->keys({"g"});
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) {
        return statusOf(s) ==
               "g l 最新发表 / g r 最新回复 / g t 热门 / g c 分类 / g n 通知 / g u 未读 / g w 新主题 / g m 私信";
    })) << tmux->last;
    const struct {
        const char* key;
        const char* title;
        const char* path;
    } lists[] = {{"u", "未读", "/unread.json"}, {"w", "新主题", "/new.json"}, {"m", "私信", "/topics/private-messages/demo.json"}};
    for (const auto& list : lists) {
        SCOPED_TRACE(list.title);
        tmux->keys({"g", list.key});  // a "g" pressed twice arms the prefix again
        const std::string header = std::string("Larkmoor · demo ") + list.title;
        ASSERT_TRUE(tmux->waitFor([&](const std::string& s) { return lines(s)[0].rfind(header, 0) == 0 && statusStarts(s, "列表："); }))
            << tmux->last;
        EXPECT_TRUE(sawRequest("GET", list.path));
    }
    ASSERT_NO_FATAL_FAILURE(quitAndCheckTerminal());
}

// End on topic 900001 (2,000 ids, 20 posts a reply, gaps, deleted posts) loads the rest chunk by
// chunk, one request at a time, and ends on its last post, #2020.
TEST_F(TuiTmux, EndReachesTheLastPostOfALongTopic) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(listOnly({{900001, "两千楼的长帖"}}));
    ASSERT_NO_FATAL_FAILURE(openTopicAtHead());
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return countsAll(s, 2000); })) << tmux->last;
    const auto started = std::chrono::steady_clock::now();
    tmux->keys({"End"});
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return s.find("#2020 ") != std::string::npos && statusStarts(s, "阅读："); },
                              180s))
        << tmux->last;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    RecordProperty("end_ms", static_cast<int>(took.count()));
    std::printf("End on a 2,000-post topic: %lld ms, %d chunk requests\n", static_cast<long long>(took.count()),
                countRequests("/t/900001/posts.json"));
    EXPECT_EQ(countRequests("/t/900001/posts.json"), 99) << "1,980 ids, 20 a chunk";
    // The deleted posts found on the way are no longer counted.
    tmux->keys({"Home"});
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return countsAll(s, 1987); })) << tmux->last;
    ASSERT_NO_FATAL_FAILURE(quitAndCheckTerminal());
}

// Without a terminal the UI writes no escape codes into a pipe: one line, at once.
TEST(TuiNoTerminal, FailsWithOneLine) {
    Sandbox sandbox;
    LmEnv env(sandbox);
    const std::string expected = std::string(tui::kNoTerminalError).append("\n");
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"tui"}}) {
        auto r = env.run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, expected);
    }
    EXPECT_TRUE(sandbox.requests().empty());
}

// Connections are reused: a whole session's reads arrive on at most one connection per
// worker (four).
TEST_F(TuiTmux, OneConnectionPerWorker) {
    ASSERT_NO_FATAL_FAILURE(open());
    const std::pair<std::vector<std::string>, std::string> steps[] = {
        {{"Space"}, ">*107"}, {{"Enter"}, "阅读：j/k"}, {{"g", "r"}, "最新回复"}, {{"g", "t"}, "热门"},
        {{"g", "c"}, "Enter 进入板块"}, {{"g", "n"}, "通知：j/k"}, {{"g", "l"}, "列表：j/k"},
    };
    for (const auto& [keys, want] : steps) {
        tmux->keys(keys);
        ASSERT_TRUE(tmux->waitFor([&](const std::string& s) { return s.find(want) != std::string::npos && s.find("加载中") == std::string::npos; }))
            << want << "\n"
            << tmux->last;
    }
    // Reads share the pooled connections; every write (the reading time, each message-bus poll) goes
    // out on a fresh connection of its own, so only the reads count here.
    std::set<int> ports;
    std::size_t requests = 0;
    for (const auto& r : sandbox->requests()) {
        if (r["method"] != "GET") continue;
        ports.insert(r["peer_port"].get<int>());
        ++requests;
    }
    RecordProperty("connections", static_cast<int>(ports.size()));
    std::printf("UI session: %zu reads on %zu connections\n", requests, ports.size());
    EXPECT_LE(ports.size(), 4u);
    ASSERT_NO_FATAL_FAILURE(quitAndCheckTerminal());
}

// A reply left unsent when the UI ends with q is kept as a draft of its topic; the next run
// restores it when the composer opens for that topic, and sending it removes the file.
TEST_F(TuiTmux, QuitKeepsAnUnsentReplyAndTheNextRunRestoresIt) {
    ASSERT_NO_FATAL_FAILURE(open());
    tmux->keys({"Enter"});
    ASSERT_TRUE(tmux->waitText("阅读：j/k")) << tmux->last;
    tmux->keys({"r"});
    ASSERT_TRUE(tmux->waitText("回复主题")) << tmux->last;
    tmux->type("写了一半的回复");
    ASSERT_TRUE(tmux->waitText("写了一半的回复")) << tmux->last;
    tmux->keys({"Escape"});
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return statusStarts(s, "阅读："); })) << tmux->last;
    tmux->keys({"q"});
    ASSERT_TRUE(tmux->waitText("草稿已保存: ")) << tmux->last;
    EXPECT_EQ(tmux->display("#{alternate_on}"), "0");
    const std::string drafts = env->env.at("LM_CACHE_DIR") + "/drafts";
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(drafts)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().rfind("draft-t107-", 0), 0u) << files[0];
    EXPECT_NE(tmux->last.find(files[0].string()), std::string::npos) << tmux->last;

    // `lm drafts` lists it.
    auto listed = env->run({"drafts"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("回复主题 107"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("写了一半的回复"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(files[0].string()), std::string::npos) << listed.out;

    ASSERT_NO_FATAL_FAILURE(runLm("", ">*107"));
    tmux->keys({"Enter"});
    ASSERT_TRUE(tmux->waitText("阅读：j/k")) << tmux->last;
    tmux->keys({"r"});
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) {
        return s.find("写了一半的回复") != std::string::npos && statusOf(s) == "已恢复草稿";
    })) << tmux->last;
    tmux->keys({"C-o"});
    ASSERT_TRUE(tmux->waitText("发送确认：回复主题")) << tmux->last;
    tmux->keys({"s"});
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return statusOf(s) == "已发送"; })) << tmux->last;
    EXPECT_FALSE(std::filesystem::exists(files[0])) << "sent: the draft is gone";
    EXPECT_EQ(lastForm("/posts.json")["raw"], nlohmann::json::array({"写了一半的回复"}));
    ASSERT_NO_FATAL_FAILURE(quitAndCheckTerminal());
}

// The reader's first line (the title and "#n/m") stays while the posts scroll under it.
TEST_F(TuiTmux, TheReaderHeadStaysWhileScrolling) {
    ASSERT_NO_FATAL_FAILURE(open(80, 12));
    tmux->keys({"j", "j", "j"});
    ASSERT_TRUE(tmux->waitText(">*103")) << tmux->last;
    tmux->keys({"Enter"});
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return lines(s)[2].find("#1/4") != std::string::npos; })) << tmux->last;
    const std::string title = lines(tmux->last)[2].substr(0, lines(tmux->last)[2].find("  #1/4"));
    ASSERT_FALSE(title.empty());
    for (int i = 0; i < 12; ++i) tmux->keys({"j"});
    ASSERT_TRUE(tmux->waitFor([&](const std::string& s) {
        return lines(s)[2].rfind(title, 0) == 0 && lines(s)[2].find("#1/4") == std::string::npos &&
               lines(s)[3].find(title) == std::string::npos;
    })) << "scrolled past the first post, the head names the post shown\n" << tmux->last;
    tmux->keys({"End"});
    ASSERT_TRUE(tmux->waitFor([&](const std::string& s) { return lines(s)[2] == title + "  #4/4"; })) << tmux->last;
    tmux->keys({"Home"});
    ASSERT_TRUE(tmux->waitFor([&](const std::string& s) { return lines(s)[2] == title + "  #1/4"; })) << tmux->last;
    ASSERT_NO_FATAL_FAILURE(quitAndCheckTerminal());
}

// ":" opens a topic the lists do not show (900001), and `lm tui 900001` starts on it.
TEST_F(TuiTmux, ColonAndTheCommandLineOpenATopicById) {
    ASSERT_NO_FATAL_FAILURE(open());
    tmux->keys({":"});
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return statusOf(s).rfind("打开主题:", 0) == 0; })) << tmux->last;
    tmux->type("900001");
    tmux->keys({"Enter"});
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return countsAll(s, 2000) && statusStarts(s, "阅读："); })) << tmux->last;
    EXPECT_TRUE(sawRequest("GET", "/t/topic/900001.json") || sawRequest("GET", "/t/900001.json"));
    tmux->keys({"q"});
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return statusOf(s) == "$"; })) << tmux->last;

    ASSERT_NO_FATAL_FAILURE(runLm("tui 900001", "阅读："));
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return countsAll(s, 2000); })) << tmux->last;
    tmux->keys({"q"});
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return statusOf(s) == "$"; })) << tmux->last;

    // A URL of the forum, at a post.
    ASSERT_NO_FATAL_FAILURE(runLm("tui " + env->env.at("LM_BASE_URL") + "/t/slug/103/3", "阅读："));
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return lines(s)[2].find("#3/4") != std::string::npos; })) << tmux->last;
    ASSERT_NO_FATAL_FAILURE(quitAndCheckTerminal());
}

// SIGTERM (and SIGHUP when the terminal goes) ends the UI as q does: the unsent text is kept.
TEST_F(TuiTmux, ATerminatingSignalKeepsTheUnsentText) {
    ASSERT_NO_FATAL_FAILURE(open());
    tmux->keys({"Enter"});
    ASSERT_TRUE(tmux->waitText("阅读：j/k")) << tmux->last;
    tmux->keys({"R"});
    ASSERT_TRUE(tmux->waitText("回复楼层")) << tmux->last;
    tmux->type("被信号打断的回复");
    ASSERT_TRUE(tmux->waitText("被信号打断的回复")) << tmux->last;
    // lm is the only child of the pane's shell.
    const std::string shell = tmux->display("#{pane_pid}");
    ASSERT_FALSE(shell.empty());
    const auto child = runProcess({"/usr/bin/ps", "-o", "pid=", "--ppid", shell}, {{"PATH", "/usr/bin:/bin"}}, "");
    const int pid = std::atoi(child.out.c_str());
    ASSERT_GT(pid, 0) << child.out << child.err;
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(tmux->waitText("草稿已保存: ")) << tmux->last;
    const std::string drafts = env->env.at("LM_CACHE_DIR") + "/drafts";
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(drafts)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().rfind("draft-t107-p1-", 0), 0u) << files[0];
}



// A member's keys against the sandbox: a vote, a bookmark, the topic's level, an edit that
// another edit overtook and then one that lands, a reaction, and a private message.
TEST_F(TuiTmux, MemberKeysVoteBookmarkWatchEditReactAndMessage) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(listOnly({{130, "新年活动投票"}}));
    ASSERT_NO_FATAL_FAILURE(openTopicAtHead());
    auto statusIs = [&](const std::string& prefix) {
        return tmux->waitFor([&](const std::string& s) { return statusOf(s).rfind(prefix, 0) == 0; });
    };

    // The first post's polls: the options with their votes; Enter votes for the selected one.
    tmux->keys({"v"});
    ASSERT_TRUE(tmux->waitText("[poll] 爬山（3 票）")) << tmux->last;
    tmux->keys({"Enter"});
    // The status gives the count with the vote just made.
    ASSERT_TRUE(statusIs("已投票: [poll] 爬山（4 票）")) << tmux->last;
    EXPECT_EQ(lastForm("/polls/vote")["poll_name"], nlohmann::json::array({"poll"}));

    // The second post is the demo user's: bookmark it, then watch the topic.
    tmux->keys({"n"});
    tmux->keys({"B"});
    ASSERT_TRUE(statusIs("已加书签")) << tmux->last;
    EXPECT_NE(tmux->last.find("[书签]"), std::string::npos) << tmux->last;
    EXPECT_TRUE(sawRequest("POST", "/bookmarks.json"));
    tmux->keys({"w"});
    ASSERT_TRUE(tmux->waitText("> ● 普通")) << "the current level is marked and selected\n" << tmux->last;
    tmux->keys({"k", "k", "Enter"});
    ASSERT_TRUE(statusIs("已设置为 关注")) << tmux->last;
    EXPECT_EQ(lastForm("/t/130/notifications")["notification_level"], nlohmann::json::array({"3"}));

    // The forum's own refusal of an edit past its window is shown as it said it.
    tmux->keys({"e"});
    ASSERT_TRUE(tmux->waitText("修改帖子")) << tmux->last;
    ASSERT_TRUE(tmux->waitText("我投了爬山，天气好的话。")) << tmux->last;
    tmux->type("!!");
    tmux->keys({"C-o"});
    ASSERT_TRUE(tmux->waitText("发送确认：修改帖子")) << tmux->last;
    tmux->keys({"s"});
    ASSERT_TRUE(statusIs("该帖子创建时间过久，已无法编辑或删除。")) << tmux->last;
    tmux->keys({"Escape"});
    ASSERT_TRUE(tmux->waitFor([](const std::string& sc) { return sc.find("发送确认") == std::string::npos; })) << tmux->last;

    // A reaction from the forum's list: refused on one's own post in the forum's words, then
    // given to the first post.
    tmux->keys({"a"});
    ASSERT_TRUE(tmux->waitText("回应：#2")) << tmux->last;
    tmux->keys({"Enter"});
    ASSERT_TRUE(statusIs("您无权查看请求的资源。")) << tmux->last;
    tmux->keys({"p", "a"});
    ASSERT_TRUE(tmux->waitText("回应：#1")) << tmux->last;
    tmux->keys({"j", "Enter"});
    ASSERT_TRUE(statusIs("已回应 +1")) << tmux->last;
    EXPECT_TRUE(sawRequest("PUT", "/discourse-reactions/posts/5130/custom-reactions/%2B1/toggle.json") ||
                sawRequest("PUT", "/discourse-reactions/posts/5130/custom-reactions/+1/toggle.json"));
    EXPECT_TRUE(tmux->waitText("\U0001F44D×1")) << "the post shows its reactions after the toggle\n" << tmux->last;

    // In topic 103 the demo user's third post is still editable. An edit that another overtook is
    // refused in our words and keeps the text for the next "e", which then lands.
    tmux->keys({"b"});
    ASSERT_NO_FATAL_FAILURE(listOnly({{103, "周末话题"}}));
    ASSERT_NO_FATAL_FAILURE(openTopicAtHead());
    tmux->keys({"n", "n", "e"});
    ASSERT_TRUE(tmux->waitText("修改帖子")) << "the composer is open on the post's source\n" << tmux->last;
    ASSERT_TRUE(tmux->waitText("写终端客户端 :)")) << tmux->last;
    {
        http::Transport transport(std::chrono::seconds(10));
        http::HttpRequest req{"POST", sandbox->url() + "/__sandbox/edit?post=5009&raw=web-edit", {"Connection: close"}, std::string()};
        auto res = transport.Do(Context::Background(), req);
        ASSERT_TRUE(res && res->status == 200);
    }
    tmux->type("!!");
    tmux->keys({"C-o"});
    ASSERT_TRUE(tmux->waitText("发送确认：修改帖子")) << tmux->last;
    tmux->keys({"s"});
    ASSERT_TRUE(statusIs("帖子已被其他人修改，请重新运行 lm edit")) << tmux->last;
    tmux->keys({"Escape"});
    ASSERT_TRUE(tmux->waitFor([](const std::string& sc) { return sc.find("发送确认") == std::string::npos; })) << tmux->last;
    tmux->keys({"e"});
    ASSERT_TRUE(tmux->waitText("写终端客户端 :)!!")) << tmux->last;
    tmux->keys({"C-o"});
    ASSERT_TRUE(tmux->waitText("发送确认：修改帖子")) << tmux->last;
    tmux->keys({"s"});
    ASSERT_TRUE(statusIs("已修改")) << tmux->last;
    EXPECT_EQ(lastForm("/posts/5009.json")["post[raw_old]"], nlohmann::json::array({"web-edit"}));
    EXPECT_EQ(lastForm("/posts/5009.json")["post[raw]"], nlohmann::json::array({"写终端客户端 :)!!"}));

    // A private message from the message list.
    tmux->keys({"g", "m"});
    ASSERT_TRUE(statusIs("列表：")) << tmux->last;
    tmux->keys({"c"});
    ASSERT_TRUE(tmux->waitText("收件人：")) << tmux->last;
    tmux->type("lark");
    tmux->keys({"Enter"});
    tmux->type("hello lark");
    tmux->keys({"Enter"});
    tmux->type("a message body");
    tmux->keys({"C-o"});
    ASSERT_TRUE(tmux->waitText("发送确认")) << tmux->last;
    tmux->keys({"s"});
    ASSERT_TRUE(statusIs("已发送")) << tmux->last;
    const auto form = lastForm("/posts.json");
    EXPECT_EQ(form["archetype"], nlohmann::json::array({"private_message"}));
    EXPECT_EQ(form["target_recipients"], nlohmann::json::array({"lark"}));
    ASSERT_NO_FATAL_FAILURE(quitAndCheckTerminal());
}

// Live updates: another user's reply to the member's post, made with the sandbox's control
// while the reader shows the topic, appears in the reader, and the header counts the
// notification it makes. A topic read in part opens at its first unread post. Without read
// tracking, so that no timings clear notifications meanwhile.
TEST_F(TuiTmux, AReplyMadeElsewhereAppearsInTheOpenReader) {
    env->env["LM_READ_TRACKING"] = "off";
    auto mine = env->run({"reply", "--yes", "--body", "the member's own reply", "11"});
    ASSERT_EQ(mine.status, 0) << mine.err;
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return lines(s)[0].find("  通知 4") != std::string::npos; }))
        << tmux->last;

    // Topic 26 was read to #19 of 21; 11, bumped by the member's reply, comes first.
    tmux->keys({"g", "u"});
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) {
        return s.find(">*11") != std::string::npos && statusOf(s).rfind("列表：", 0) == 0;
    })) << tmux->last;
    tmux->keys({"j"});
    ASSERT_TRUE(tmux->waitText(">*26")) << tmux->last;
    tmux->keys({"Enter"});
    ASSERT_TRUE(sawRequest("GET", "/t/26/20.json"));
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) {
        return s.find("#20 Beanow") != std::string::npos && s.find("#1 ") == std::string::npos &&
               statusOf(s).rfind("阅读：", 0) == 0;
    })) << "the reader opens at the first unread post\n" << tmux->last;
    tmux->keys({"b"});

    ASSERT_NO_FATAL_FAILURE(listOnly({{11, "My First Test Post"}}));
    tmux->keys({"Enter"});
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return s.find("the member's own reply") != std::string::npos; }))
        << tmux->last;
    // The poll now names the topic's channel.
    const auto polling = [&] {
        for (const auto& r : sandbox->requests())
            if (r["path"].get<std::string>().rfind("/message-bus/", 0) == 0 && r["form"].contains("/topic/11")) return true;
        return false;
    };
    const auto until = std::chrono::steady_clock::now() + kWait;
    while (!polling() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(40ms);
    ASSERT_TRUE(polling()) << "no poll of /topic/11";
    std::this_thread::sleep_for(200ms);  // the poll is held at the sandbox

    ASSERT_NO_FATAL_FAILURE(postAs("topic=11&user=lark&raw=live%20reply%20from%20lark&reply_to_post_number=4"));
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) {
        return s.find("live reply from lark") != std::string::npos && lines(s)[0].find("  通知 5") != std::string::npos;
    })) << tmux->last;
    ASSERT_NO_FATAL_FAILURE(quitAndCheckTerminal());
}

// A topic bumped on the forum is counted in the latest list's status line; "." reloads the list.
TEST_F(TuiTmux, TheLatestListCountsNewRepliesAndDotReloads) {
    ASSERT_NO_FATAL_FAILURE(open());
    const int before = countRequests("/latest.json");
    tmux->keys({"."});
    ASSERT_TRUE(tmux->waitFor([&](const std::string&) { return countRequests("/latest.json") == before + 1; }))
        << "a plain reload";
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return statusOf(s).rfind("列表：", 0) == 0; })) << tmux->last;
    std::this_thread::sleep_for(300ms);  // the poll is held at the sandbox
    ASSERT_NO_FATAL_FAILURE(postAs("topic=105&user=lark&raw=bumped"));
    ASSERT_TRUE(tmux->waitFor([](const std::string& s) { return statusOf(s) == "有 1 个新主题或新回复，按 . 刷新"; }))
        << tmux->last;
    tmux->keys({"."});
    ASSERT_TRUE(tmux->waitFor([&](const std::string& s) {
        return countRequests("/latest.json") == before + 2 && statusOf(s).rfind("列表：", 0) == 0 &&
               s.find("2回 302看") != std::string::npos;
    })) << tmux->last;
    ASSERT_NO_FATAL_FAILURE(quitAndCheckTerminal());
}

// The reader counts what is on screen: leaving it sends the posts seen, then quitting is quick
// and sends nothing more (nothing was read since).
TEST_F(TuiTmux, LeavingTheReaderSendsTheTimingsOfThePostsSeen) {
    ASSERT_NO_FATAL_FAILURE(open());
    tmux->keys({"Enter"});
    ASSERT_TRUE(tmux->waitText("阅读：j/k")) << tmux->last;
    std::this_thread::sleep_for(2500ms);  // two ticks or more
    tmux->keys({"b"});
    // The first second goes out at once, the rest when the reader is left.
    ASSERT_TRUE(tmux->waitFor([&](const std::string&) { return countRequests("/topics/timings") >= 2; }));
    int post1 = 0, topicTime = 0;
    for (const auto& r : sandbox->requests()) {
        if (r["path"] != "/topics/timings") continue;
        const auto& form = r["form"];
        EXPECT_EQ(form["topic_id"], nlohmann::json::array({"107"})) << form.dump();
        ASSERT_TRUE(form.contains("timings[1]")) << form.dump();
        post1 += std::stoi(form["timings[1]"][0].get<std::string>());
        topicTime += std::stoi(form["topic_time"][0].get<std::string>());
    }
    EXPECT_GE(post1, 2000);
    EXPECT_GE(topicTime, 2000);
    ASSERT_NO_FATAL_FAILURE(quitAndCheckTerminal());
}

}  // namespace
}  // namespace lm::testing
