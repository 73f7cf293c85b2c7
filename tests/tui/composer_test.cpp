// The composer: title, body, confirmation, sending and what a send's result does.
#include "app_fixture.hpp"

namespace lm::tui {
namespace {

using testing::AppTest;
using testing::expectGolden;
using testing::kDeadForum;
using testing::topicWithPosts;

const model::Category kMarket{5, "市场", "market", 0, "", 0, 0, false};

class ComposerTest : public AppTest {
protected:
    // Sends one KeyMsg per grapheme cluster, so "回复内容" goes in as four key messages. The loop
    // relies on GraphemeClusterEnd returning a position beyond `at`.
    void type(std::string_view text) {
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t next = render::GraphemeClusterEnd(text, at);
            app->Update(KeyMsg{std::string(text.substr(at, next - at)), true});
            at = next;
        }
    }
    // A reply to topic 7 written and sent from its confirmation; the send command.
    Cmd sendReplyToTopic7() {
        resize(80, 24);
        openTopic(topicWithPosts(7, 3));
        press("r");
        type("回复内容");
        press("ctrl+o");
        // The command is returned without being run. Callers pass it to answer() or failure(),
        // which run it against the closed port to learn its request number.
        return press("s");
    }
};

TEST_F(ComposerTest, NewTopicFlowTrimsAndSends) {
    resize(80, 24);
    app->Update(CategoriesMsg{{kMarket}});
    EXPECT_TRUE(press("n"));
    ASSERT_EQ(state().mode, Mode::Title);
    expectGolden("title_80", app->View());

    // A title of blanks alone is refused and the screen stays. The next text has blanks at both
    // ends and a g inside: the outer blanks are trimmed, while g, which starts a go command on
    // other screens, is plain text here.
    type("   ");
    press("enter");
    EXPECT_EQ(state().mode, Mode::Title);
    EXPECT_EQ(statusLine(), "标题不能为空");
    type(" 新帖 q g ");
    EXPECT_TRUE(press("enter"));
    ASSERT_EQ(state().mode, Mode::Body);
    EXPECT_EQ(state().composer.Title, "新帖 q g");
    EXPECT_TRUE(state().err.empty());

    press("ctrl+s");
    EXPECT_EQ(state().mode, Mode::Body);
    EXPECT_EQ(state().err, "正文不能为空");
    type("  第一行");
    press("enter");
    // The paste arrives as one message with its newline inside. The input keeps the text exactly
    // as entered; trimming happens on ctrl+s, where "  第一行\n粘贴 q\n" becomes "第一行\n粘贴 q" in
    // composer.Body.
    app->Update(PasteMsg{"粘贴 q\n"});
    EXPECT_EQ(state().bodyInput.Value(), "  第一行\n粘贴 q\n");
    expectGolden("body_80", app->View());
    press("ctrl+s");
    ASSERT_EQ(state().mode, Mode::Confirm);
    EXPECT_EQ(state().composer.Body, "第一行\n粘贴 q");
    EXPECT_TRUE(state().err.empty());
    expectGolden("confirm_80", app->View());

    // "e" goes back with the trimmed body; ctrl+o acts as ctrl+s.
    press("e");
    EXPECT_EQ(state().mode, Mode::Body);
    EXPECT_EQ(state().bodyInput.Value(), "第一行\n粘贴 q");
    press("ctrl+o");
    ASSERT_EQ(state().mode, Mode::Confirm);

    // One send at a time.
    auto send = press("s");
    ASSERT_TRUE(send);
    EXPECT_TRUE(state().sendLoad.loading);
    EXPECT_EQ(statusLine(), "正在发送...");
    EXPECT_FALSE(press("s")) << "a second s while sending would post twice";

    // A new topic opens at its first post.
    auto load = app->Update(answer(send, SentMsg{model::CreatePostResponse{900, 77, 1, "", "", 0}}));
    // The result ends the send but starts a second wait: the 77 in the response names the topic
    // that the returned command loads.
    EXPECT_FALSE(state().sendLoad.loading);
    EXPECT_TRUE(state().loadingScreen());
    EXPECT_EQ(state().mode, Mode::Confirm) << "the confirmation stays until the topic arrives";
    EXPECT_EQ(requestOf(load), std::string("Get \"") + kDeadForum + "/t/topic/77.json\"");
    app->Update(answer(load, TopicMsg{topicWithPosts(77, 1)}));
    EXPECT_EQ(state().mode, Mode::Reader);
    // The index counts from 0, so post number 1 is index 0.
    EXPECT_EQ(state().readerPostIndex, 0);
}

// A write that the forum took counts as done even when the session could not be saved; the warning
// comes with the topic and stays on the status line.
TEST_F(ComposerTest, ASendWhoseSessionWasNotSavedIsDoneWithAWarning) {
    auto send = sendReplyToTopic7();
    ASSERT_TRUE(send);
    const std::string warning = "警告: 会话未能保存: open session.json.lock: is a directory";
    SentMsg sent{model::CreatePostResponse{901, 7, 4, "", "", 0}};
    sent.Warning = warning;
    auto load = app->Update(answer(send, sent));
    EXPECT_FALSE(state().sendLoad.loading);
    // The warning must not stop the follow-up load; the topic is fetched just as after a send
    // without one.
    EXPECT_EQ(requestOf(load), std::string("Get \"") + kDeadForum + "/t/topic/7.json\"");
    app->Update(answer(load, TopicMsg{topicWithPosts(7, 4)}));
    EXPECT_EQ(state().mode, Mode::Reader);
    // Searching backwards from position 0 can match only at the start, so this asks for a prefix
    // and ignores whatever follows the warning on the line.
    EXPECT_EQ(statusLine().rfind(warning, 0), 0u) << statusLine();
}

// A forum that holds the post for review sends no post: the reader stays, the status says the post
// waits, and no draft is kept (the forum has the text).
TEST_F(ComposerTest, APostHeldForReviewSaysSoAndKeepsNoDraft) {
    auto send = sendReplyToTopic7();
    ASSERT_TRUE(send);
    // This response has zero for its ids, and its last number, 2, is the count shown in the status
    // text below.
    auto after = app->Update(answer(send, SentMsg{model::CreatePostResponse{0, 0, 0, "", "enqueued", 2}}));
    EXPECT_FALSE(after) << "nothing to load: the post is not public";
    EXPECT_FALSE(state().sendLoad.loading);
    EXPECT_EQ(state().mode, Mode::Reader);
    EXPECT_EQ(statusLine(), "已提交，等待版主审核（待审核 2 帖）");
    // Opening the composer for the same target is what would bring a kept draft back, so an empty
    // body shows that none was kept.
    press("r");
    EXPECT_EQ(state().bodyInput.Value(), "");
}

TEST_F(ComposerTest, FailedSendKeepsTheBodyReadyToResend) {
    auto send = sendReplyToTopic7();
    ASSERT_TRUE(send);
    // failure() reuses the number of the send, so the error counts as the answer to it and ends
    // the wait. The text must survive in both places: composer.Body for sending again with s,
    // bodyInput for editing with e.
    app->Update(failure(send, "您的操作太快了"));
    EXPECT_EQ(state().mode, Mode::Confirm);
    EXPECT_FALSE(state().sendLoad.loading);
    EXPECT_EQ(state().composer.Body, "回复内容");
    EXPECT_EQ(state().bodyInput.Value(), "回复内容");
    EXPECT_EQ(statusLine(), "您的操作太快了");
    EXPECT_TRUE(press("s")) << "s sends again";
    press("e");
    EXPECT_EQ(state().bodyInput.Value(), "回复内容");
}

TEST_F(ComposerTest, RepliesTargetTheTopicOrTheCurrentPost) {
    resize(80, 24);
    openTopic(topicWithPosts(7, 10));
    press("r");
    EXPECT_EQ(state().composer.Kind, composeReplyTopic);
    EXPECT_EQ(state().composer.TopicID, 7);
    // Zero stands for a reply to the topic itself, not to one of its posts.
    EXPECT_EQ(state().composer.ReplyToPostNumber, 0);
    // substr counts bytes, and each of these characters takes three in UTF-8, so 12 bytes are the
    // four characters expected.
    EXPECT_EQ(testing::plainLines(app->View())[2].substr(0, 12), "回复主题");
    press("esc");
    EXPECT_EQ(state().mode, Mode::Reader);
    EXPECT_EQ(state().topic.ID, 7);

    // The reader opens at post 1, so six steps make post 7 the current one, and R must take that
    // number as its target.
    for (int i = 0; i < 6; ++i) press("n");
    press("R");
    EXPECT_EQ(state().composer.Kind, composeReplyPost);
    EXPECT_EQ(state().composer.ReplyToPostNumber, 7);
    EXPECT_EQ(testing::plainLines(app->View())[3].substr(0, 29), "主题：Topic 7  目标：#7");
    type("x");
    press("ctrl+o");
    auto send = press("s");

    // The forum stores it as post 12; ten posts are loaded, so the last one is current.
    auto load = app->Update(answer(send, SentMsg{model::CreatePostResponse{1200, 0, 12, "", "", 0}}));
    // The response carries 0 where the others carry a topic id, so the 7 in this URL comes from
    // the topic being replied to.
    EXPECT_EQ(requestOf(load), std::string("Get \"") + kDeadForum + "/t/topic/7.json\"");
    app->Update(answer(load, TopicMsg{topicWithPosts(7, 10)}));
    EXPECT_EQ(state().readerPostIndex, 9);
    // The same request number is answered a second time, now with twelve posts. Post 12 is loaded
    // at last and becomes current at index 11, so the first, shorter answer must not have made the
    // reader forget which post it was looking for.
    app->Update(answer(load, TopicMsg{topicWithPosts(7, 12)}));
    EXPECT_EQ(state().readerPostIndex, 11);
}

// The state is set by hand because typing through the screens would give a real send. Neither the
// result nor the fresh composer names a topic, so there is nothing to load and the list is the
// place left to go.
TEST_F(ComposerTest, SendWithoutATopicReturnsToTheList) {
    state().composer = ComposerState{};
    state().composer.Kind = composeNewTopic;
    state().mode = Mode::Confirm;
    EXPECT_FALSE(app->Update(SentMsg{}));
    EXPECT_EQ(state().mode, Mode::List);
}

TEST_F(ComposerTest, EscFromTheTitleGoesToTheList) {
    app->Update(CategoriesMsg{{kMarket}});
    // The command returned here is not run or answered, so the Esc below has to reach the list
    // even though no rows have come for it.
    press("enter");  // the category's list
    app->Update(CategoriesMsg{{kMarket}});
    press("n");
    ASSERT_EQ(state().mode, Mode::Title);
    type("abc");
    press("esc");
    EXPECT_EQ(state().mode, Mode::List);
    EXPECT_FALSE(state().titleInput.Focused());
}

// Text left with Esc (or a go command from the confirmation) comes back when the composer is
// opened for the same target again; a successful send forgets it.
TEST_F(ComposerTest, TypedTextIsKeptPerTarget) {
    resize(80, 24);
    openTopic(topicWithPosts(7, 3));
    press("r");
    type("to the topic");
    press("esc");
    press("R");
    EXPECT_EQ(state().bodyInput.Value(), "") << "a reply to post 1 is another target";
    type("to post 1");
    press("ctrl+o");
    // g and l together are one go command, to the latest list. Leaving this way must keep the text
    // just as Esc does.
    press("g");
    press("l");  // leaves the confirmation
    EXPECT_EQ(state().mode, Mode::List);
    openTopic(topicWithPosts(7, 3));
    press("r");
    EXPECT_EQ(state().bodyInput.Value(), "to the topic");
    EXPECT_EQ(app->unsentText(), "to the topic");
    press("esc");
    press("R");
    EXPECT_EQ(state().bodyInput.Value(), "to post 1");
    press("ctrl+o");
    const Cmd send = press("s");
    app->Update(answer(send, SentMsg{model::CreatePostResponse{1200, 7, 4, "", "", 0}}));
    EXPECT_EQ(app->unsentText(), "") << "sent: nothing left to lose";
    // The load that follows the send was not answered, so the confirmation is still open and has
    // to be left before R can open the composer for post 1 again.
    press("esc");
    press("R");
    EXPECT_EQ(state().bodyInput.Value(), "") << "a successful send forgets its text";
    press("esc");
    press("r");
    // Only the sent target's text is dropped; the reply to the topic itself has its own entry and
    // survives the send.
    EXPECT_EQ(state().bodyInput.Value(), "to the topic");
}

TEST_F(ComposerTest, ANewTopicDraftFollowsToAnyCategory) {
    const model::Category chat{6, "闲聊", "chat", 0, "", 0, 0, false};
    app->Update(CategoriesMsg{{kMarket, chat}});
    press("n");
    type("标题");
    // unsentText() gives the title and a newline while there is no body. Once there is one, an
    // empty line separates the two and a newline ends the text.
    EXPECT_EQ(app->unsentText(), "标题\n");
    press("esc");
    app->Update(CategoriesMsg{{kMarket, chat}});
    press("j");
    press("n");
    // The draft was begun in category 5 and is picked up in category 6: the text of a new topic is
    // kept apart from the category, which is taken from the row selected when n is pressed.
    EXPECT_EQ(state().composer.Category.ID, 6);
    EXPECT_EQ(state().titleInput.Value(), "标题");
    press("enter");
    type("正文");
    EXPECT_EQ(app->unsentText(), "标题\n\n正文\n");
    press("esc");
    app->Update(CategoriesMsg{{kMarket, chat}});
    press("n");
    press("enter");
    EXPECT_EQ(state().bodyInput.Value(), "正文");
}

TEST_F(ComposerTest, ABrowserThatCannotStartShowsTheAddress) {
    // At 120 columns the whole message fits on the status line, so it can be compared in full.
    resize(120, 24);
    // With this set, the fixture's opener still records the URL but returns the error.
    openerError = "exec: \"xdg-open\": executable file not found in $PATH";
    openTopic(topicWithPosts(7, 3));
    press("o");
    EXPECT_EQ(statusLine(), "无法打开浏览器，请手动访问 http://127.0.0.1:1/t/topic/7 (exec: \"xdg-open\": "
                            "executable file not found in $PATH)");
    press("b");
    showTopics({testing::topicRow(9, "x")});
    press("o");
    // The space after the 9 makes sure the address ends there; without it, /t/topic/90 would match
    // too.
    EXPECT_NE(statusLine().find("/t/topic/9 "), std::string::npos);
}

TEST_F(ComposerTest, PreviewWrapsLongLines) {
    resize(80, 24);
    openTopic(topicWithPosts(7, 1));
    press("r");
    type(std::string(200, 'w'));
    press("ctrl+o");
    const auto lines = testing::plainLines(app->View());
    // At 80 columns the preview wraps at 78 and pads each row to the full width. The 200 letters
    // take three rows of 78, 78 and 44, so row 6 has 2 blanks after it and row 8 has 36.
    EXPECT_EQ(lines[6], std::string(78, 'w') + "  ");
    EXPECT_EQ(lines[8], std::string(44, 'w') + std::string(36, ' '));
}

TEST_F(ComposerTest, InputsFollowTheTerminal) {
    resize(200, 40);
    // The sizes agree with a body 4 columns narrower and 10 rows shorter than the terminal, and a
    // title 8 columns narrower. The limits show at the extremes: the title stops at 80 instead of
    // 192, and the body keeps 3 rows on a terminal of 8.
    EXPECT_EQ(state().titleInput.Width(), 80);
    EXPECT_EQ(state().bodyInput.Width(), 196);
    EXPECT_EQ(state().bodyInput.Height(), 30);
    resize(30, 8);
    EXPECT_EQ(state().bodyInput.Width(), 26);
    EXPECT_EQ(state().bodyInput.Height(), 3);
    EXPECT_EQ(state().titleInput.Width(), 22) << "the title line still fits the terminal";
}

// The preview wraps as the reader does, scrolls, and its hint line never leaves the screen.
TEST_F(ComposerTest, ALongPreviewScrollsUnderAHintThatStays) {
    resize(60, 16);  // body 13: head 3, the preview's first line, 7 lines, the empty line, the hint
    openTopic(topicWithPosts(7, 3));
    press("r");
    // With 58 columns for text, as the 80-column case has 78, this breaks before "middle", which
    // would make the row 59 wide. It takes two rows, and the 29 lines typed after it bring the
    // preview to 31, the total in "1-7/31".
    type("words that wrap at their boundaries and never in the middle of one");
    for (int i = 2; i <= 30; ++i) {
        press("enter");
        type("line " + std::to_string(i));
    }
    press("ctrl+o");
    ASSERT_EQ(state().mode, Mode::Confirm);
    auto lines = screen();
    EXPECT_EQ(lines[14], render::PadRightDisplay("s 发送   e 重新编辑   esc 取消", 60));
    EXPECT_EQ(lines[5].substr(0, 15), "正文预览：");
    EXPECT_NE(lines[5].find("1-7/31"), std::string::npos) << lines[5];
    EXPECT_EQ(lines[6], render::PadRightDisplay("words that wrap at their boundaries and never in the", 60));
    EXPECT_EQ(lines[7].substr(0, 13), "middle of one");
    // More presses than there are lines: with 31 lines and 7 visible, the top line can move down
    // 24 times at most.
    for (int i = 0; i < 40; ++i) press("j");
    lines = screen();
    EXPECT_EQ(lines[14], render::PadRightDisplay("s 发送   e 重新编辑   esc 取消", 60));
    EXPECT_EQ(lines[12].substr(0, 7), "line 30") << "the end of the body";
    press("k");
    // If the 16 surplus presses had been counted, k would have to undo them first and the view
    // would stand still.
    EXPECT_EQ(screen()[12].substr(0, 7), "line 29") << "one line up at once, held at the end before";
    EXPECT_TRUE(press("s"));
}

}  // namespace
}  // namespace lm::tui
