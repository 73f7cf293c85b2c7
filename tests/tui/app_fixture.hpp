#pragma once
// An App with no terminal and no forum: its client points at a closed loopback port, so a
// command run here fails at once with an error that names the request it tried.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "render/display.hpp"
#include "tui/app.hpp"

namespace lm::tui {
// Failure messages name a screen by its number.
inline std::ostream& operator<<(std::ostream& os, Mode m) { return os << static_cast<int>(m); }
}  // namespace lm::tui

namespace lm::tui::testing {

// Widths of "…" and "─" must not depend on the machine's locale: C.UTF-8, or a Chinese
// locale (where they are two columns) when LM_TEST_AMBIGUOUS_WIDE=1 asks for one.
inline const bool kNarrowLocale = [] {
    const char* wide = std::getenv("LM_TEST_AMBIGUOUS_WIDE");
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    setenv("LANG", wide != nullptr && std::string(wide) == "1" ? "zh_CN.UTF-8" : "C.UTF-8", 1);
    return true;
}();

inline constexpr const char* kDeadForum = "http://127.0.0.1:1";

inline Msg key(const std::string& name) {
    return KeyMsg{name, render::GraphemeClusterEnd(name, 0) == name.size()};
}

inline model::Topic topicRow(std::int64_t id, std::string title, std::int64_t replies = 0, std::int64_t views = 0) {
    model::Topic t;
    t.ID = id;
    t.Title = std::move(title);
    t.ReplyCount = replies;
    t.Views = views;
    return t;
}

inline std::vector<model::Topic> topicRows(int from, int count) {
    std::vector<model::Topic> out;
    for (int i = 0; i < count; ++i) out.push_back(topicRow(from + i, "Topic " + std::to_string(from + i), i, 10 * i));
    return out;
}

inline model::TopicPage pageOf(std::vector<model::Topic> topics, std::int64_t page, bool hasMore) {
    model::TopicPage p;
    p.Topics = std::move(topics);
    p.Page = page;
    p.HasMore = hasMore;
    return p;
}

inline model::Post post(std::int64_t id, std::int64_t number, std::string author, std::string cooked) {
    model::Post p;
    p.ID = id;
    p.PostNumber = number;
    p.Username = std::move(author);
    p.Cooked = std::move(cooked);
    return p;
}

// A topic of `count` posts whose bodies have `bodyLines` paragraphs each.
inline model::TopicDetail topicWithPosts(std::int64_t id, int count, int bodyLines = 2) {
    model::TopicDetail t;
    t.ID = id;
    t.Title = "Topic " + std::to_string(id);
    t.ReplyCount = count > 0 ? count - 1 : 0;
    t.Views = 100;
    t.LikeCount = 3;
    std::vector<model::Post> posts;
    for (int i = 1; i <= count; ++i) {
        std::string cooked;
        for (int l = 0; l < bodyLines; ++l) cooked += "<p>post " + std::to_string(i) + " line " + std::to_string(l) + "</p>";
        posts.push_back(post(1000 + i, i, "user" + std::to_string(i), cooked));
    }
    t.PostStream.Posts = std::move(posts);
    return t;
}

// Lines of a screen without escape sequences.
inline std::vector<std::string> plainLines(std::string_view screen) {
    std::vector<std::string> lines;
    const std::string plain = render::stripANSI(screen);
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = plain.find('\n', start);
        lines.push_back(plain.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) return lines;
        start = nl + 1;
    }
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetColorsEnabled(true);
        char tmpl[] = "/tmp/lm-tui-test-XXXXXX";
        dir = mkdtemp(tmpl);
        std::ofstream(dir + "/session.json") << R"({"base_url":")" << kDeadForum << R"(","username":")" << username()
                                             << R"(","cookies":[]})";
        auto made = api::NewClient(kDeadForum, dir + "/session.json");
        ASSERT_TRUE(made.has_value()) << made.error().message;
        client = std::shared_ptr<api::Client>(std::move(*made));
        app = std::make_unique<App>(Context::Background(), client, [this](const std::string& url) -> Result<void> {
            opened.push_back(url);
            if (!openerError.empty()) return tl::unexpected(Error{openerError, nullptr, {}});
            return {};
        });
    }
    void TearDown() override {
        app.reset();
        client.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    virtual std::string username() const { return "alice"; }

    void resize(int w, int h) { app->Update(WindowSizeMsg{w, h}); }
    Cmd press(const std::string& name) { return app->Update(key(name)); }
    void pressAll(std::initializer_list<std::string> names) {
        for (const auto& n : names) press(n);
    }
    // The list as if its first page had arrived, answering the latest list request.
    void showTopics(std::vector<model::Topic> topics, bool hasMore = true) {
        app->Update(ListMsg{pageOf(std::move(topics), 0, hasMore), false, sourceLatest, "最新发表", std::nullopt,
                            state().listLoad.request});
    }
    // The topic as if it answered the latest topic request.
    void openTopic(model::TopicDetail t) { app->Update(TopicMsg{std::move(t), state().topicLoad.request}); }

    // What a command asked the forum for: the method and URL its failed request names.
    static std::string requestOf(const Cmd& cmd) {
        if (!cmd || cmd.kind() != Cmd::Kind::Run) return "<no request command>";
        const auto e = MessageAs<ErrMsg>(cmd.RunNow());
        if (!e) return "<not an error>";
        const std::string& text = e->Err.message;
        const auto colon = text.find("\": ");
        return colon == std::string::npos ? text : text.substr(0, colon + 1);
    }

    // `msg` as the answer to the request `cmd` carries (its request number), as the forum's
    // reply to that command would come back.
    template <class M>
    static M answer(const Cmd& cmd, M msg) {
        const auto e = MessageAs<ErrMsg>(cmd.RunNow());
        EXPECT_TRUE(e.has_value()) << "not a request command";
        if (e) msg.Request = e->Request;
        return msg;
    }
    // The command's request failing with `text`, as the forum's answer that came back before
    // any newer request could cancel it.
    static ErrMsg failure(const Cmd& cmd, std::string text) {
        auto e = MessageAs<ErrMsg>(cmd.RunNow());
        EXPECT_TRUE(e.has_value()) << "not a request command";
        if (!e) return ErrMsg{};
        e->Err = Error{std::move(text), nullptr, {}};
        e->Superseded = false;
        return *e;
    }

    // The app's state, open to the tests for setting up a screen and checking the result.
    AppState& state() { return *app; }

    std::vector<std::string> screen() const { return plainLines(app->View()); }
    std::string statusLine() const { return screen().back(); }

    std::string dir;
    std::shared_ptr<api::Client> client;
    std::unique_ptr<App> app;
    std::vector<std::string> opened;
    std::string openerError;  // when set, the browser cannot be started
};

// Compares a screen, without its escape sequences, with tests/tui/testdata/<name>.txt;
// LM_UPDATE_GOLDEN=1 rewrites the file instead.
inline void expectGolden(const std::string& name, std::string_view screen) {
    const std::string path = std::string(LM_TESTDATA_DIR) + "/" + name + ".txt";
    const std::string plain = render::stripANSI(screen) + "\n";
    if (const char* update = std::getenv("LM_UPDATE_GOLDEN"); update != nullptr && *update == '1') {
        std::ofstream(path, std::ios::binary) << plain;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing golden " << path << " (run with LM_UPDATE_GOLDEN=1)";
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(plain, want.str()) << "golden " << name;
}

}  // namespace lm::tui::testing
