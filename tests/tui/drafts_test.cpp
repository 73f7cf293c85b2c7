// Drafts across runs: what the UI finds on disk is restored for its target, what it leaves
// unsent is saved when it ends, and a successful send removes its file.
#include <map>

#include "app_fixture.hpp"

namespace lm::tui {
namespace {

using testing::AppTest;
using testing::topicWithPosts;

class DraftsTest : public AppTest {
protected:
    void type(std::string_view text) {
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t next = render::GraphemeClusterEnd(text, at);
            app->Update(KeyMsg{std::string(text.substr(at, next - at)), true});
            at = next;
        }
    }
    // Saves into `saved` by target, each under a new path; returns the lines the UI would print.
    std::vector<std::string> end() {
        return app->SaveDrafts([this](const DraftKey& k, const Draft& d) -> Result<std::string> {
            saved[k] = d;
            return "/drafts/new-" + std::to_string(++files);
        });
    }
    std::vector<std::string> removed;
    std::map<DraftKey, Draft> saved;
    int files = 0;
};

TEST_F(DraftsTest, ARestoredDraftOpensWithItsTargetAndASendRemovesIt) {
    app->RestoreDrafts({{draftKey(composeReplyTopic, 7, 0), {"", "old reply", ""}, "/drafts/a"},
                        {draftKey(composeReplyTopic, 7, 0), {"", "older", ""}, "/drafts/b"},
                        {draftKey(composeReplyPost, 7, 2), {"", "to post 2", ""}, "/drafts/c"}},
                       [this](const std::string& p) { removed.push_back(p); });
    resize(80, 24);
    openTopic(topicWithPosts(7, 3));
    press("r");
    EXPECT_EQ(state().bodyInput.Value(), "old reply") << "the newest draft of the target";
    EXPECT_EQ(statusLine(), "已恢复草稿");
    press("esc");
    EXPECT_TRUE(removed.empty()) << "Esc keeps it";
    press("n");
    press("R");
    EXPECT_EQ(state().bodyInput.Value(), "to post 2");
    press("ctrl+o");
    Cmd send = press("s");
    app->Update(answer(send, SentMsg{model::CreatePostResponse{1200, 7, 4, "", "", 0}}));
    EXPECT_EQ(removed, std::vector<std::string>{"/drafts/c"}) << "sent: its file goes";

    // Unchanged, it keeps its file and is named again; nothing new is written.
    EXPECT_EQ(end(), std::vector<std::string>{"草稿已保存: /drafts/a"});
    EXPECT_TRUE(saved.empty());

    // Sent, the target's older file goes with it.
    openTopic(topicWithPosts(7, 3));
    press("r");
    press("ctrl+o");
    send = press("s");
    app->Update(answer(send, SentMsg{model::CreatePostResponse{1201, 7, 5, "", "", 0}}));
    EXPECT_EQ(removed, (std::vector<std::string>{"/drafts/c", "/drafts/a", "/drafts/b"}));
}

TEST_F(DraftsTest, EveryUnsentTextIsSavedWhenTheUIEnds) {
    app->RestoreDrafts({{draftKey(composeReplyTopic, 7, 0), {"", "old reply", ""}, "/drafts/a"},
                        {draftKey(composeReplyPost, 7, 3), {"", "emptied", ""}, "/drafts/c"}},
                       [this](const std::string& p) { removed.push_back(p); });
    resize(80, 24);
    openTopic(topicWithPosts(7, 3));
    press("r");
    type(" more");
    press("esc");  // kept in memory, changed
    pressAll({"n", "n", "R"});
    for (int i = 0; i < 7; ++i) press("backspace");
    press("esc");  // emptied
    app->Update(CategoriesMsg{{model::Category{5, "市场", "market", 0, "", 0, 0, false}}});
    press("n");
    type("新标题");
    press("enter");
    type("still open");  // the open composer, as q or a signal would find it
    const auto lines = end();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[draftKey(composeReplyTopic, 7, 0)].Body, "old reply more");
    EXPECT_EQ(saved[draftKey(composeNewTopic, 0, 0)], (Draft{"新标题", "still open", ""}));
    EXPECT_EQ(lines.size(), 2u);
    // The changed one's old file and the emptied one's file are gone.
    EXPECT_EQ(removed, (std::vector<std::string>{"/drafts/a", "/drafts/c"}));
}

// A private message left unsent keeps its recipients with its title and body, and they come back.
TEST_F(DraftsTest, AnUnsentMessageKeepsItsRecipients) {
    app->RestoreDrafts({{draftKey(composeMessage, 0, 0), {"标题", "正文", "lark,demo"}, "/drafts/m"}},
                       [this](const std::string& p) { removed.push_back(p); });
    resize(80, 24);
    press("g");
    const Cmd list = press("m");
    app->Update(answer(list, ListMsg{testing::pageOf(testing::topicRows(1, 3), 0, true), false, sourceMessages, "私信",
                                     std::nullopt}));
    press("c");
    bool shown = false;
    for (const auto& line : screen()) shown = shown || line.find("lark,demo") != std::string::npos;
    EXPECT_TRUE(shown) << "the restored recipients";
    type(",xiaoming");
    end();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[draftKey(composeMessage, 0, 0)], (Draft{"标题", "正文", "lark,demo,xiaoming"}));
}

TEST_F(DraftsTest, AFailedSaveSaysSoAndKeepsTheOldFile) {
    app->RestoreDrafts({{draftKey(composeReplyTopic, 7, 0), {"", "old", ""}, "/drafts/a"}},
                       [this](const std::string& p) { removed.push_back(p); });
    resize(80, 24);
    openTopic(topicWithPosts(7, 3));
    press("r");
    type("er");
    const auto lines = app->SaveDrafts([](const DraftKey&, const Draft&) -> Result<std::string> {
        return tl::unexpected(Error{"disk full", nullptr, {}});
    });
    EXPECT_EQ(lines, std::vector<std::string>{"草稿未能保存: disk full"});
    EXPECT_TRUE(removed.empty());
}

class LoggedOutTest : public DraftsTest {
    std::string username() const override { return ""; }
};

TEST_F(LoggedOutTest, TheComposerAsksForALoginBeforeAnythingIsTyped) {
    resize(80, 24);
    openTopic(topicWithPosts(7, 3));
    for (const char* k : {"r", "R", "l"}) {
        SCOPED_TRACE(k);
        EXPECT_FALSE(press(k));
        EXPECT_EQ(state().mode, Mode::Reader);
        EXPECT_EQ(statusLine(), "需要登录：请先运行 lm login");
    }
    press("b");
    state().category = model::Category{5, "市场", "market", 0, "", 0, 0, false};
    EXPECT_FALSE(press("n"));
    EXPECT_EQ(state().mode, Mode::List);
}

}  // namespace
}  // namespace lm::tui
