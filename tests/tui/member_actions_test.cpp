// A member's keys in the reader (Q, e, B, w, v, a) and in the message list (c): what each asks
// the forum, the screen it opens, and what the status line says when the answer comes back.
#include <algorithm>

#include "app_fixture.hpp"
#include "tui/member_actions.hpp"

namespace lm::tui {
namespace {

using testing::AppTest;
using testing::topicWithPosts;

// Drives the member's keys on a screen of 100 by 40. A key press returns the command it wants run,
// and the test answers that command itself, so both the request and the handling of its reply can
// be checked.
class MemberActionsTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        resize(100, 40);
    }
    // Topic 7 with three posts; the second is the member's own and current.
    void openSecondPost() {
        auto t = topicWithPosts(7, 3);
        (*t.PostStream.Posts)[1].Yours = true;
        openTopic(t);
        // Moves from the first post to the second, id 1002, which the requests below name. The
        // ASSERT after it ends only this helper and not the test that called it.
        press("n");
        ASSERT_EQ(state().readerPostIndex, 1);
    }
    // The index counts from 0 and has to be within the loaded posts. The result refers into the
    // app's state, so copy it before an update that may replace the posts.
    const model::Post& shownPost(int index) const {
        return model::items(app->state().topic.PostStream.Posts)[static_cast<std::size_t>(index)];
    }
    // Gives the whole text of a request with its closing quote, so a comparison also fails on
    // anything added to the path.
    static std::string get(const std::string& path) { return std::string("Get \"") + testing::kDeadForum + path + "\""; }
    bool screenHas(const std::string& text) const {
        const auto lines = screen();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    // Topic 7, "user2" and own post are fixed, to match the post that openSecondPost makes
    // current; the tests vary only the text.
    static model::PostSource source(std::int64_t id, std::int64_t number, std::string raw) {
        model::PostSource s;
        s.ID = id;
        s.TopicID = 7;
        s.PostNumber = number;
        s.Username = "user2";
        s.Raw = std::move(raw);
        s.Yours = true;
        return s;
    }
};

TEST_F(MemberActionsTest, QuoteOpensTheReplyToTheCurrentPostWithItsTextQuoted) {
    openSecondPost();
    const Cmd load = press("Q");
    EXPECT_EQ(requestOf(load), get("/posts/1002.json"));
    EXPECT_EQ(statusLine().find("加载中..."), 0u) << statusLine();
    // The last field of SourceMsg tells the two uses of a post's source apart: false opens a reply
    // with a quote, true opens the source for editing.
    app->Update(answer(load, SourceMsg{source(1002, 2, "原文一行\n第二行"), 7, false}));
    EXPECT_EQ(state().mode, Mode::Body);
    EXPECT_EQ(state().composer.Kind, composeReplyPost);
    EXPECT_EQ(state().composer.ReplyToPostNumber, 2);
    // The quote names the author, the post and the topic, and a blank line after it leaves the
    // reply to start below.
    EXPECT_EQ(state().bodyInput.Value(), "[quote=\"user2, post:2, topic:7\"]\n原文一行\n第二行\n[/quote]\n\n");

    // The source of a reader since left opens nothing.
    press("esc");
    const Cmd late = press("Q");
    press("b");
    app->Update(answer(late, SourceMsg{source(1002, 2, "x"), 7, false}));
    EXPECT_EQ(state().mode, Mode::List);
}

TEST_F(MemberActionsTest, EditOpensOnesOwnPostsSourceAndSendsItWithTheTextItStartedFrom) {
    openSecondPost();
    // Steps back to the first post, which is not marked as the member's own, so "e" must return no
    // command.
    press("p");
    EXPECT_FALSE(press("e")) << "another member's post is not edited";
    EXPECT_EQ(statusLine(), "只能修改自己的帖子");

    press("n");
    const Cmd load = press("e");
    EXPECT_EQ(requestOf(load), get("/posts/1002.json"));
    app->Update(answer(load, SourceMsg{source(1002, 2, "旧的文字"), 7, true}));
    ASSERT_EQ(state().mode, Mode::Body);
    EXPECT_EQ(state().composer.Kind, composeEdit);
    EXPECT_EQ(state().bodyInput.Value(), "旧的文字");

    // The text unchanged: nothing to send.
    press("ctrl+o");
    EXPECT_EQ(state().mode, Mode::Reader);
    EXPECT_EQ(statusLine(), "内容没有变化，已取消");

    const Cmd again = press("e");
    app->Update(answer(again, SourceMsg{source(1002, 2, "旧的文字"), 7, true}));
    // The key goes in at the end of the loaded text, which gives the changed text checked below.
    press("新");
    press("ctrl+o");
    ASSERT_EQ(state().mode, Mode::Confirm);
    const Cmd send = press("s");
    ASSERT_TRUE(send);
    EXPECT_EQ(state().sent.PostID, 1002);
    // The text the edit started from travels with the new one, beside the post's id.
    EXPECT_EQ(state().sent.RawOld, "旧的文字");
    EXPECT_EQ(state().sent.Body, "旧的文字新");

    // Refused: the text stays on the confirmation and, left, is kept for the next "e".
    app->Update(failure(send, kEditConflict));
    EXPECT_EQ(state().mode, Mode::Confirm);
    EXPECT_EQ(statusLine(), kEditConflict);
    press("esc");
    const Cmd third = press("e");
    app->Update(answer(third, SourceMsg{source(1002, 2, "别人改过的文字"), 7, true}));
    // The text kept from the refused edit wins over the source just loaded, so the member's work
    // is not lost. Only the starting text is taken from the new source.
    EXPECT_EQ(state().bodyInput.Value(), "旧的文字新");
    EXPECT_EQ(state().composer.RawOld, "别人改过的文字") << "the next send starts from the text the forum has now";

    press("ctrl+o");
    const Cmd resend = press("s");
    model::CreatePostResponse edited;
    edited.ID = 1002;
    edited.TopicID = 7;
    edited.PostNumber = 2;
    // A successful edit does not patch the post in place; it asks for the topic again, and the
    // reader comes back on the edited post.
    const Cmd reload = app->Update(answer(resend, SentMsg{edited}));
    EXPECT_EQ(requestOf(reload), get("/t/topic/7.json"));
    app->Update(answer(reload, TopicMsg{topicWithPosts(7, 3)}));
    EXPECT_EQ(state().mode, Mode::Reader);
    EXPECT_EQ(state().readerPostIndex, 1);
    EXPECT_EQ(statusLine(), "已修改");
}

TEST_F(MemberActionsTest, BookmarkTogglesAndTheHeaderLineMarksIt) {
    openSecondPost();
    const Cmd add = press("B");
    ASSERT_TRUE(add);
    EXPECT_EQ(statusLine(), "正在提交...");
    // The first write has no answer yet, so the second press returns no command and leaves the
    // status line as it was.
    EXPECT_FALSE(press("B")) << "one write at a time";
    EXPECT_EQ(statusLine(), "正在提交...");
    // The answer names the topic, the post and the new state of the bookmark, and it brings the
    // status text along.
    app->Update(answer(add, MemberMsg{"已加书签", 7, 1002, true}));
    EXPECT_TRUE(shownPost(1).Bookmarked);
    EXPECT_EQ(statusLine(), "已加书签");
    EXPECT_TRUE(screenHas("#2 user2  [书签]"));
    // The mark belongs to the one post; the header of its neighbour stays without it.
    EXPECT_FALSE(screenHas("#1 user1  [书签]"));

    // Removing it asks for the post's bookmark first; a refusal is shown as the forum said it.
    const Cmd remove = press("B");
    EXPECT_EQ(requestOf(remove), get("/posts/1002.json"));
    app->Update(failure(remove, "您没有权限"));
    EXPECT_EQ(statusLine(), "您没有权限");
    EXPECT_TRUE(shownPost(1).Bookmarked) << "a refusal changes nothing";
    // The failed request must release the load as well, or the next write would be held back as a
    // second one.
    EXPECT_FALSE(state().memberLoad.loading);
}

TEST_F(MemberActionsTest, WatchOffersTheFourLevelsWithTheCurrentOneMarked) {
    openSecondPost();
    const Cmd load = press("w");
    EXPECT_EQ(requestOf(load), get("/t/7.json"));
    // Each row has its label and the value for the forum. The last field marks the current level,
    // here the second row, so the selection starts at index 1 and not at the top.
    std::vector<ChoiceRow> rows = {{"关注", "3"}, {"跟踪", "2", "", true}, {"普通", "1"}, {"静音", "0"}};
    app->Update(answer(load, ChoiceMsg{ChoiceKind::Watch, rows, 7, 0}));
    ASSERT_EQ(state().mode, Mode::Choice);
    EXPECT_EQ(state().choices.Selected(), 1) << "the current level is selected";
    EXPECT_TRUE(screenHas("> ● 跟踪"));
    EXPECT_TRUE(screenHas("  ○ 静音"));
    // The keys of every list move in a choice too.
    press("G");
    EXPECT_EQ(state().choices.Selected(), 3);
    press("home");
    EXPECT_EQ(state().choices.Selected(), 0);
    press("j");
    // Leaving with esc after moving the selection goes back to the reader without choosing
    // anything.
    press("esc");
    EXPECT_EQ(state().mode, Mode::Reader);

    const Cmd again = press("w");
    app->Update(answer(again, ChoiceMsg{ChoiceKind::Watch, rows, 7, 0}));
    // From the current level at index 1, two steps down reach the last row, index 3.
    pressAll({"j", "j"});
    const Cmd set = press("enter");
    ASSERT_TRUE(set);
    // The choice closes as soon as the request is made, so its outcome can only be told in the
    // status line.
    EXPECT_EQ(state().mode, Mode::Reader);
    app->Update(failure(set, "您的操作太快了"));
    EXPECT_EQ(statusLine(), "您的操作太快了") << "a refusal never reads as success";
}

TEST_F(MemberActionsTest, VoteOpensThePollsOptionsAndEnterVotes) {
    openSecondPost();
    // The second post has no poll yet, so no command and no choice screen come of the key.
    EXPECT_FALSE(press("v"));
    EXPECT_EQ(statusLine(), "这个帖子没有投票");

    auto t = topicWithPosts(7, 3);
    model::Poll poll;
    poll.Name = "poll";
    poll.Type = "regular";
    poll.Voters = 3;
    // An option has an id, a label that may hold HTML, and its votes. The screen shows "周六"
    // without the paragraph tags, and the member's vote is matched by the id "b2".
    poll.Options = std::vector<model::PollOption>{{"a1", "<p>周六</p>", 2}, {"b2", "周日", 1}};
    (*t.PostStream.Posts)[1].Polls = std::vector<model::Poll>{poll};
    (*t.PostStream.Posts)[1].PollsVotes = model::JsonObject{{"poll", model::JsonArray{"b2"}}};
    openTopic(t);
    const Cmd none = press("v");
    EXPECT_FALSE(none) << "the options are in the topic already";
    ASSERT_EQ(state().mode, Mode::Choice);
    EXPECT_TRUE(screenHas("  ○ 周六（2 票）"));
    EXPECT_TRUE(screenHas("> ● 周日（1 票）")) << "one's own vote is marked and selected";

    // The selection starts on the member's own vote, the second row, so one step up reaches "周六".
    press("k");
    const Cmd vote = press("enter");
    ASSERT_TRUE(vote);
    MemberMsg done{"已投票: 周六（共 4 人投票）", 7, 1002};
    model::PollVoteResponse after;
    after.Poll = poll;
    after.Poll.Voters = 4;
    after.Poll.Options = std::vector<model::PollOption>{{"a1", "<p>周六</p>", 3}, {"b2", "周日", 1}};
    after.Vote = std::vector<std::string>{"a1"};
    // The reply carries the whole poll and the member's votes, and both replace what the post
    // held.
    done.Voted = after;
    app->Update(answer(vote, done));
    EXPECT_EQ(statusLine(), "已投票: 周六（共 4 人投票）");
    // Opens the choice from the stored post again, which shows that the new numbers were kept and
    // not only told in the status line.
    press("v");
    EXPECT_TRUE(screenHas("> ● 周六（3 票）")) << "the post holds the new counts and votes";
    EXPECT_TRUE(screenHas("  ○ 周日（1 票）"));
}

TEST_F(MemberActionsTest, ReactOffersTheForumsReactionsAndShowsThePostAfterTheToggle) {
    openSecondPost();
    const Cmd load = press("a");
    EXPECT_EQ(requestOf(load), get("/site.json"));
    // An empty list of reactions opens no choice; the reader stays and the status line gives the
    // reason.
    app->Update(answer(load, ChoiceMsg{ChoiceKind::React, {}, 7, 1002}));
    EXPECT_EQ(state().mode, Mode::Reader);
    EXPECT_EQ(statusLine(), "论坛没有提供回应");

    const Cmd again = press("a");
    app->Update(answer(again, ChoiceMsg{ChoiceKind::React, {{"heart", "heart"}, {"clap", "clap"}}, 7, 1002}));
    ASSERT_EQ(state().mode, Mode::Choice);
    press("j");
    const Cmd toggle = press("enter");
    ASSERT_TRUE(toggle);
    // A copy, so the post in the app's state stays as it is until the answer below brings the
    // changed one.
    model::Post reacted = shownPost(1);
    reacted.Reactions = std::vector<model::Reaction>{{"clap", "emoji", 1}};
    reacted.CurrentUserReaction = "clap";
    MemberMsg done{"已回应 clap", 7, 1002};
    done.Reacted = reacted;
    app->Update(answer(toggle, done));
    EXPECT_EQ(statusLine(), "已回应 clap");
    // The reaction's name "clap" is drawn as its emoji, followed by the count.
    EXPECT_TRUE(screenHas("回应: \U0001F44F×1"));
}

TEST_F(MemberActionsTest, MessageListWritesANewPrivateMessage) {
    EXPECT_FALSE(press("c")) << "c writes a message only in the message list";
    EXPECT_EQ(state().mode, Mode::List);
    pressAll({"g", "m"});
    // The list is passed in with the request number of the current load, as there is no command at
    // hand to answer.
    app->Update(ListMsg{testing::pageOf({}, 0, false), false, sourceMessages, "私信", std::nullopt, state().listLoad.request});
    ASSERT_EQ(state().source, sourceMessages);
    EXPECT_NE(statusLine().find("c 写私信"), std::string::npos) << statusLine();
    press("c");
    ASSERT_EQ(state().mode, Mode::Recipients);
    // Without a recipient the step to the title is refused.
    press("enter");
    EXPECT_EQ(statusLine(), "私信需要收件人");
    press("esc");
    EXPECT_EQ(state().mode, Mode::List);

    press("c");
    // Typed with a space after the comma; the names are trimmed, so the composer holds "lark,mei".
    for (const char* k : {"l", "a", "r", "k", ",", " ", "m", "e", "i"}) press(k);
    press("enter");
    ASSERT_EQ(state().mode, Mode::Title);
    EXPECT_EQ(state().composer.Recipients, "lark,mei");
    EXPECT_TRUE(screenHas("收件人：lark,mei"));
    pressAll({"H", "i", "enter"});
    ASSERT_EQ(state().mode, Mode::Body);
    pressAll({"y", "o", "ctrl+o"});
    ASSERT_EQ(state().mode, Mode::Confirm);
    EXPECT_TRUE(screenHas("私信"));
    const Cmd send = press("s");
    ASSERT_TRUE(send);
    EXPECT_EQ(state().sent.Kind, composeMessage);

    model::CreatePostResponse created;
    created.ID = 5301;
    created.TopicID = 300;
    created.PostNumber = 1;
    // The reply names the topic the message created, and that topic is opened next. "已发送" is
    // expected once it has loaded.
    const Cmd open = app->Update(answer(send, SentMsg{created}));
    EXPECT_EQ(requestOf(open), get("/t/topic/300.json"));
    app->Update(answer(open, TopicMsg{topicWithPosts(300, 1)}));
    EXPECT_EQ(state().mode, Mode::Reader);
    EXPECT_EQ(statusLine(), "已发送");
}

// A message held for review says only that: it is not sent yet, and the list stays.
TEST_F(MemberActionsTest, AMessageHeldForReviewDoesNotSayItWasSent) {
    pressAll({"g", "m"});
    app->Update(ListMsg{testing::pageOf({}, 0, false), false, sourceMessages, "私信", std::nullopt, state().listLoad.request});
    // Goes through all steps in one go: recipient "x", title "t", body "b", then the confirmation.
    pressAll({"c", "x", "enter", "t", "enter", "b", "ctrl+o"});
    ASSERT_EQ(state().mode, Mode::Confirm);
    const Cmd send = press("s");
    model::CreatePostResponse held;
    // The reply names neither a post nor a topic, so there is nothing to open: no command is
    // returned and the message list stays on screen.
    held.Action = "enqueued";
    held.PendingCount = 1;
    EXPECT_FALSE(app->Update(answer(send, SentMsg{held})));
    EXPECT_EQ(state().mode, Mode::List);
    EXPECT_EQ(statusLine(), "已提交，等待版主审核（待审核 1 帖）");
}

}  // namespace
}  // namespace lm::tui
