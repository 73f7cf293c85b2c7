// The reader: rendering, post offsets, jumps, scrolling, like, reload and resize.
#include "app_fixture.hpp"
#include "tui/runtime/lines.hpp"

namespace lm::tui {
namespace {

using testing::AppTest;
using testing::kDeadForum;
using testing::topicWithPosts;

TEST_F(AppTest, ReaderWrapWidthFollowsTheLayout) {
    struct Case {
        int width, viewport;
    };
    // At 80 columns the reader has the full width; at 88 and 128 it gets only a part. At 10
    // columns the width is held at 20, wider than the terminal.
    for (auto c : {Case{80, 80}, Case{128, 68}, Case{88, 47}, Case{10, 20}}) {
        resize(c.width, 24);
        EXPECT_EQ(state().reader.Width(), c.viewport) << c.width;
        EXPECT_EQ(state().reader.Height(), 20);
    }
    // Three lines less the four around the view would be negative, so the height is held at 1.
    resize(80, 3);
    EXPECT_EQ(state().reader.Height(), 1);
}

TEST_F(AppTest, PostOffsetsFollowTheRenderedLines) {
    resize(80, 24);
    openTopic(topicWithPosts(7, 3));  // bodies: two paragraphs, i.e. three lines
    // counters, blank; header, blank, 3 body lines, rule, blank = 7 lines a post (the title is
    // the pinned line above the view)
    EXPECT_EQ(state().readerPostOffsets, (std::vector<int>{2, 9, 16}));

    // A long title is cut on the pinned line and moves nothing.
    auto t = topicWithPosts(8, 2);
    t.Title = std::string(100, 'x');
    openTopic(t);
    EXPECT_EQ(state().readerPostOffsets.front(), 2);
    // The counter keeps its place and the title gives way: 73 letters, the ellipsis, two spaces
    // and "#1/2" add up to 80 columns.
    EXPECT_EQ(screen()[2], std::string(73, 'x') + "…  #1/2");
}

TEST_F(AppTest, ReactionsLineEndsThePost) {
    resize(80, 40);
    auto t = topicWithPosts(7, 1, 1);
    auto posts = *t.PostStream.Posts;
    posts[0].Reactions = std::vector<model::Reaction>{{"heart", "emoji", 3}, {"+1", "emoji", 1}};
    t.PostStream.Posts = posts;
    openTopic(t);
    state().reader.GotoTop();
    const auto lines = testing::plainLines(state().reader.View());
    EXPECT_EQ(lines[4].substr(0, 13), "post 1 line 0");
    EXPECT_EQ(lines[5].find_first_not_of(' '), std::string::npos);
    EXPECT_EQ(lines[6].rfind("回应: \u2764\ufe0f×3 \U0001F44D×1", 0), 0u) << lines[6];
    EXPECT_EQ(lines[7].substr(0, 3), "─");
}

TEST_F(AppTest, PostJumpsAndScrolling) {
    resize(80, 14);  // viewport height 10
    openTopic(topicWithPosts(7, 4));
    EXPECT_EQ(state().reader.YOffset(), 2);
    press("n");
    EXPECT_EQ(state().readerPostIndex, 1);
    EXPECT_EQ(state().reader.YOffset(), 9);
    // Only two of these three have a post to go to; the last finds index 3 already current and
    // stays.
    pressAll({"n", "n", "n"});
    EXPECT_EQ(state().readerPostIndex, 3);
    // 30 lines (2 + 4*7); the last post at 23 cannot reach the top of a 10-line view.
    EXPECT_EQ(state().reader.YOffset(), state().reader.MaxYOffset());
    pressAll({"p", "p", "p", "p"});
    EXPECT_EQ(state().readerPostIndex, 0);
    EXPECT_EQ(state().reader.YOffset(), 2);
    press("j");
    press("p");
    EXPECT_EQ(state().reader.YOffset(), 2) << "p on the first post scrolls back to its start";

    state().reader.GotoTop();
    press("ctrl+u");
    EXPECT_EQ(state().reader.YOffset(), 0);
    press("ctrl+d");
    EXPECT_EQ(state().reader.YOffset(), 5);
    for (int i = 0; i < 10; ++i) press("ctrl+d");
    EXPECT_EQ(state().reader.YOffset(), state().reader.MaxYOffset());
    pressAll({"k", "up"});
    EXPECT_EQ(state().reader.YOffset(), state().reader.MaxYOffset() - 2);
    press("pgup");
    // The two single lines up from before plus a page of 10.
    EXPECT_EQ(state().reader.YOffset(), state().reader.MaxYOffset() - 12) << "a page up";
}

// The current post is the one the user sees: marked in the selected style, and following
// the scroll when its lines leave the screen.
TEST_F(AppTest, TheCurrentPostFollowsTheScroll) {
    resize(80, 14);  // viewport height 10
    openTopic(topicWithPosts(7, 4));  // posts start at 2, 9, 16 and 23
    auto rawLines = [this] { return SplitLines(app->View()); };
    EXPECT_EQ(screen()[2].substr(0, 15), "Topic 7  #1/4  ") << "the pinned line";
    // The heading is padded to 80 columns before styling, so the mark spans the whole row. Row 3
    // of the screen is the view's first line, and the opening offset of 2 puts the heading there.
    EXPECT_EQ(rawLines()[3], selectedStyle().Render(render::PadRightDisplay("#1 user1", 80)));

    struct Step {
        const char* key;
        int offset, current;
    };
    const Step steps[] = {
        {"ctrl+d", 7, 0},   // post 1 still shows its last lines
        {"ctrl+d", 12, 1},  // gone: the post holding the first visible line
        {"j", 13, 1},
        {"ctrl+d", 18, 2},
        {"p", 9, 1},        // a jump from the post the user sees
        {"k", 8, 1},
        {"ctrl+u", 3, 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.key) + " to " + std::to_string(s.offset));
        press(s.key);
        EXPECT_EQ(state().reader.YOffset(), s.offset);
        EXPECT_EQ(state().readerPostIndex, s.current);
    }
    EXPECT_EQ(rawLines()[3 + 6], selectedStyle().Render(render::PadRightDisplay("#2 user2", 80)));
    EXPECT_EQ(screen()[2].substr(0, 15), "Topic 7  #2/4  ") << "#n/m names the marked post";
    press("R");
    EXPECT_EQ(state().composer.ReplyToPostNumber, 2) << "R answers the post on screen";
    press("esc");
    press("home");
    EXPECT_EQ(state().reader.YOffset(), 0);
    EXPECT_EQ(state().readerPostIndex, 0) << "Home marks the first post";
    press("G");
    EXPECT_EQ(state().readerPostIndex, 3) << "G marks the last post";
    EXPECT_EQ(screen()[2].substr(0, 15), "Topic 7  #4/4  ");
    pressAll({"g", "g"});
    EXPECT_EQ(state().reader.YOffset(), 0);
    EXPECT_EQ(state().readerPostIndex, 0) << "g g: the top, as Home";
}

TEST_F(AppTest, PagerKeys) {
    resize(80, 14);  // viewport height 10; 31 lines, the last offset 21
    openTopic(topicWithPosts(7, 4));
    struct Step {
        const char* key;
        int offset;
    };
    // A page is the full 10 lines. The second pgdown has one line left, 20 to 21, and pgup then
    // counts from there to 11.
    const Step steps[] = {{"home", 0}, {" ", 10}, {"pgdown", 20}, {"pgdown", 21}, {"pgup", 11},
                          {"G", 21},   {"home", 0}, {"end", 21}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.key);
        press(s.key);
        EXPECT_EQ(state().reader.YOffset(), s.offset);
    }
    EXPECT_EQ(state().readerPostIndex, 3) << "End marks the last post";
    press("g");
    EXPECT_TRUE(state().goPrefix) << "g keeps its go prefix";
    // A key that completes no go command is not swallowed by the prefix; it does what it does
    // alone.
    press("b");
    EXPECT_EQ(state().mode, Mode::List) << "g b is no go command: b goes back to the list";
}

TEST_F(AppTest, SearchInTheTopic) {
    resize(80, 14);
    openTopic(topicWithPosts(7, 4));
    press("n");
    EXPECT_EQ(state().readerPostIndex, 1) << "without a search n jumps to the next post";
    // Going back to the top makes the search start before the first match.
    press("home");
    press("/");
    for (const char* k : {"l", "i", "n", "e", " ", "1"}) press(k);
    EXPECT_EQ(statusLine().substr(0, 8), "/> line ");
    press("enter");
    // "line 1" first shows on line 6 (post 1's second paragraph); the post it is in is marked.
    EXPECT_EQ(state().reader.YOffset(), 6);
    EXPECT_EQ(statusLine(), "第 1/4 处");
    EXPECT_EQ(state().readerPostIndex, 0);
    {
        // The match drawn in the selected style.
        const auto raw = SplitLines(app->View());
        // The match's line was scrolled to the top of the view, which is screen row 3. The
        // unstripped output is used because the style is what is being checked.
        EXPECT_NE(raw[3].find(selectedStyle().Render("line 1")), std::string::npos) << raw[3];
    }
    press("n");
    EXPECT_EQ(state().reader.YOffset(), 13);
    EXPECT_EQ(state().readerPostIndex, 1);
    EXPECT_EQ(statusLine(), "第 2/4 处");
    press("N");
    EXPECT_EQ(state().reader.YOffset(), 6);
    press("N");
    EXPECT_EQ(state().reader.YOffset(), 21) << "wraps around (the last post's line, held at the end)";
    EXPECT_EQ(statusLine(), "第 4/4 处");
    press("/");
    for (const char* k : {"z", "z"}) press(k);
    press("enter");
    EXPECT_EQ(statusLine(), "未找到：zz");
    press("j");
    EXPECT_NE(statusLine(), "未找到：zz") << "a message lasts until the next key";
    // A query that found nothing stays in force: n repeats the search instead of jumping to the
    // next post as it did at the start.
    press("n");
    EXPECT_EQ(statusLine(), "未找到：zz") << "n says it again";
    press("/");
    press("esc");
    EXPECT_EQ(state().searchQuery, "zz") << "Esc leaves the query as it was";
}

TEST_F(AppTest, TopicWithoutPosts) {
    resize(80, 14);
    openTopic(topicWithPosts(7, 0));
    EXPECT_TRUE(state().readerPostOffsets.empty());
    press("n");
    EXPECT_EQ(state().readerPostIndex, 0);
    EXPECT_EQ(state().reader.YOffset(), 0);
    // There is no current post to like, so no command comes back.
    EXPECT_FALSE(press("l"));
    press("R");
    EXPECT_EQ(state().mode, Mode::Body);
    EXPECT_EQ(state().composer.Kind, composeReplyPost);
    // With no post to answer, the composer still opens, and 0 stands for no post number.
    EXPECT_EQ(state().composer.ReplyToPostNumber, 0);
}

TEST_F(AppTest, OpenedFromANotificationAtItsPost) {
    resize(80, 30);
    // The index is set before the topic arrives, and opening keeps it instead of starting at the
    // first post.
    state().readerPostIndex = 4;
    openTopic(topicWithPosts(7, 20));
    EXPECT_EQ(state().readerPostIndex, 4);
    EXPECT_EQ(state().reader.YOffset(), state().readerPostOffsets[4]);
    state().reader.GotoTop();
    EXPECT_NE(screen()[2].find("#5/20"), std::string::npos) << "the pinned line stays while scrolled";
    // An index beyond the posts loaded is held at the last.
    state().readerPostIndex = 40;
    openTopic(topicWithPosts(7, 3));
    EXPECT_EQ(state().readerPostIndex, 2);
}

// "l" shows the like at once, takes it back when pressed again, and a refusal puts the post back.
TEST_F(AppTest, LikeTogglesAtOnceAndARefusalRestoresThePost) {
    resize(80, 20);
    auto t = topicWithPosts(7, 3);
    std::vector<model::Post> posts = model::items(t.PostStream.Posts);
    model::ActionSummary likes;
    likes.ID = 2;
    likes.Count = 2;
    likes.CanAct = true;
    posts[1].ActionsSummary = std::vector<model::ActionSummary>{likes};
    t.PostStream.Posts = posts;
    openTopic(t);
    // The like acts on the current post, so post 2, the one with the like summary, has to be
    // current first.
    press("n");
    const auto headOf = [&] {
        for (const auto& line : testing::plainLines(app->View()))
            if (line.find("#2 user2") != std::string::npos) return line;
        return std::string();
    };
    EXPECT_NE(headOf().find("赞 2"), std::string::npos) << headOf();
    EXPECT_TRUE(press("l"));
    EXPECT_EQ(state().status, "正在点赞...") << "done only once the forum says so";
    EXPECT_NE(headOf().find("已赞 3"), std::string::npos) << headOf();
    // The first like has had no answer yet, so a second press sends nothing.
    EXPECT_FALSE(press("l")) << "one answer at a time for a post";

    app->Update(LikeMsg{7, 1002, true, Error{"您已经执行过此操作。", nullptr, {}}});
    // The two leading spaces matter: "赞 2" alone would also match inside "已赞 2".
    EXPECT_NE(headOf().find("  赞 2"), std::string::npos) << headOf();
    EXPECT_EQ(statusLine(), "您已经执行过此操作。");
    EXPECT_EQ(state().readerPostIndex, 1) << "the view stays";

    press("l");
    app->Update(LikeMsg{7, 1002, true, std::nullopt});
    EXPECT_EQ(state().status, "已点赞");
    EXPECT_NE(headOf().find("已赞 3"), std::string::npos) << headOf();
    // Now that the like is confirmed, the same key takes it back: the count drops from 3 to 2 at
    // once, and the answer carries false for the direction.
    EXPECT_TRUE(press("l"));
    EXPECT_EQ(state().status, "正在取消点赞...");
    EXPECT_NE(headOf().find("  赞 2"), std::string::npos) << headOf();
    app->Update(LikeMsg{7, 1002, false, std::nullopt});
    EXPECT_EQ(state().status, "已取消点赞");
}

TEST_F(AppTest, ReloadOpenAndLeave) {
    resize(80, 14);
    openTopic(topicWithPosts(7, 3));
    EXPECT_EQ(requestOf(press("f5")), std::string("Get \"") + kDeadForum + "/t/topic/7.json\"");
    EXPECT_TRUE(state().loadingScreen());
    // The f5 load is still unanswered; unlike a second like, a second reload does return a
    // command.
    EXPECT_TRUE(press("ctrl+r"));
    press("o");
    EXPECT_EQ(opened, std::vector<std::string>{std::string(kDeadForum) + "/t/topic/7"});
    press("?");
    EXPECT_EQ(state().mode, Mode::Help);
    press("j");
    EXPECT_EQ(state().mode, Mode::Help) << "j scrolls the help";
    press("esc");
    EXPECT_EQ(state().mode, Mode::Reader);
    press("esc");
    EXPECT_EQ(state().mode, Mode::List);
    // Leaving the reader changes the mode but does not clear the loaded topic.
    EXPECT_EQ(state().topic.ID, 7) << "the topic stays as the preview";
}

TEST_F(AppTest, ResizeRewrapsAndKeepsTheOffset) {
    resize(80, 14);
    auto t = topicWithPosts(7, 3);
    auto posts = *t.PostStream.Posts;
    // 150 letters need two lines at 80 columns and three at 66, so post 2 starts one line lower
    // after the resize.
    posts[0].Cooked = "<p>" + std::string(150, 'a') + "</p>";
    t.PostStream.Posts = posts;
    openTopic(t);
    press("n");
    const int offset = state().reader.YOffset();
    const auto before = state().readerPostOffsets;
    resize(128, 14);
    EXPECT_EQ(state().reader.Width(), 68);
    EXPECT_GT(state().readerPostOffsets[1], before[1]) << "the long body takes more lines at 66 columns";
    // The line offset is what is kept, not the post's start, which has moved down under it.
    EXPECT_EQ(state().reader.YOffset(), offset);
}

}  // namespace
}  // namespace lm::tui
