// Results that arrive late, out of order, or while the user is typing: each answers the
// request it was made for, and only the latest request of its kind changes the screen.
#include "app_fixture.hpp"

namespace lm::tui {
namespace {

using testing::AppTest;
using testing::pageOf;
using testing::topicRow;
using testing::topicRows;
using testing::topicWithPosts;

const model::Category kMarket{5, "Market", "market", 0, "", 0, 0, false};

std::vector<std::int64_t> idsOf(const std::vector<model::Topic>& topics) {
    std::vector<std::int64_t> ids;
    for (const auto& t : topics) ids.push_back(t.ID);
    return ids;
}

TEST_F(AppTest, AReloadArrivingInTheComposerStaysBehindIt) {
    resize(80, 24);
    openTopic(topicWithPosts(7, 3));
    // The reload is held back and answered only once the composer is open. The fixture can do this
    // because a command does nothing until it is run.
    const Cmd reload = press("f5");
    press("r");
    ASSERT_EQ(state().mode, Mode::Body);
    app->Update(answer(reload, TopicMsg{topicWithPosts(7, 4)}));
    EXPECT_EQ(state().mode, Mode::Body) << "the composer stays open";
    EXPECT_EQ(model::items(state().topic.PostStream.Posts).size(), 4u) << "the topic behind it is fresh";
    EXPECT_FALSE(state().loadingScreen());
    pressAll({"l", "r"});
    EXPECT_EQ(state().bodyInput.Value(), "lr") << "the next keys are text, not reader keys";
}

// Plays the same two requests in both orders of arrival. The list stays usable while A loads, so j
// and a second enter make B the latest request, and B must win either way.
TEST_F(AppTest, OnlyTheLatestTopicRequestOpens) {
    resize(80, 24);
    for (const bool latestFirst : {true, false}) {
        SCOPED_TRACE(latestFirst ? "B arrives first" : "A arrives first");
        showTopics({topicRow(1, "A"), topicRow(2, "B")});
        const Cmd a = press("enter");
        press("j");
        const Cmd b = press("enter");
        if (latestFirst) {
            app->Update(answer(b, TopicMsg{topicWithPosts(2, 2)}));
            // A's answer comes when the reader already shows B; its older request number is what
            // gets it dropped.
            app->Update(answer(a, TopicMsg{topicWithPosts(1, 2)}));
        } else {
            app->Update(answer(a, TopicMsg{topicWithPosts(1, 2)}));
            EXPECT_TRUE(state().loadingScreen()) << "B is still awaited";
            EXPECT_EQ(state().mode, Mode::List);
            app->Update(answer(b, TopicMsg{topicWithPosts(2, 2)}));
        }
        EXPECT_EQ(state().topic.ID, 2);
        EXPECT_EQ(state().topics.Selected(), 1);
        EXPECT_EQ(state().mode, Mode::Reader);
        EXPECT_FALSE(state().loadingScreen());
        // Back to the list, so that the second round starts from the same screen.
        press("b");
    }
}

TEST_F(AppTest, ASupersededErrorOnlyShows) {
    showTopics({topicRow(1, "A"), topicRow(2, "B")});
    const Cmd a = press("enter");
    press("j");
    press("enter");
    // failure() clears Superseded, so this is an error that came back before the cancellation
    // could stop it. Such an error is shown, but its number is not the latest, so it must not end
    // the wait for B.
    app->Update(failure(a, "HTTP 502"));
    EXPECT_TRUE(state().loadingScreen()) << "B is still awaited";
    EXPECT_EQ(state().err, "HTTP 502");
}

TEST_F(AppTest, OnlyTheSendsOwnResultEndsTheSend) {
    resize(80, 24);
    openTopic(topicWithPosts(7, 3));
    EXPECT_TRUE(press("l"));
    press("r");
    press("x");
    press("ctrl+o");
    const Cmd send = press("s");
    ASSERT_TRUE(state().sendLoad.loading);
    // The like's result arrives while the send is pending. It may report its own error, but if it
    // also cleared sendLoad, the next s would post the reply again.
    app->Update(LikeMsg{7, 1001, true, Error{"HTTP 403", nullptr, {}}});  // the like refused
    EXPECT_TRUE(state().sendLoad.loading);
    EXPECT_FALSE(press("s")) << "a second s would send the reply twice";
    EXPECT_EQ(statusLine(), "正在发送...");
    app->Update(failure(send, "HTTP 500"));
    EXPECT_FALSE(state().sendLoad.loading);
    EXPECT_TRUE(press("s"));
}

TEST_F(AppTest, AFurtherPageOfAListNoLongerShownIsDropped) {
    for (const bool topFirst : {true, false}) {
        SCOPED_TRACE(topFirst ? "Top's first page first" : "Latest's second page first");
        press("g");
        const Cmd latest = press("l");
        app->Update(answer(latest, ListMsg{pageOf(topicRows(1, 5), 0, true), false, sourceLatest, "最新发表", std::nullopt}));
        const Cmd more = press(" ");
        // Asking for another list while a further page is still on its way sets up the race; the
        // loop then delivers the two results in each order.
        press("g");
        const Cmd top = press("t");
        const ListMsg second = answer(more, ListMsg{pageOf(topicRows(6, 3), 1, true), true, sourceLatest, "最新发表", std::nullopt});
        const ListMsg first = answer(top, ListMsg{pageOf(topicRows(50, 3), 0, true), false, sourceTop, "热门", std::nullopt});
        if (topFirst) {
            app->Update(first);
            app->Update(second);
        } else {
            app->Update(second);
            // The old rows went when Top was asked for, so the late page has an empty list in
            // front of it. Appending it would show topics 6 to 8 as if they belonged to Top.
            EXPECT_TRUE(state().topics.Empty());
            app->Update(first);
        }
        EXPECT_EQ(idsOf(state().topics.Rows()), (std::vector<std::int64_t>{50, 51, 52}));
        EXPECT_EQ(state().source, sourceTop);
        EXPECT_EQ(state().page, 0);
        // The dropped page must not leave its load marked as pending.
        EXPECT_FALSE(state().moreLoad.loading);
    }
}

TEST_F(AppTest, APageMustFollowTheLastOne) {
    showTopics(topicRows(1, 5));
    const Cmd more = press(" ");
    app->Update(answer(more, ListMsg{pageOf(topicRows(20, 2), 3, true), true, sourceLatest, "最新发表", std::nullopt}));
    // The page number is checked as well as the request number: this answer matches the request,
    // yet its two rows are not added. The wait ends all the same, or Space could not ask again.
    EXPECT_EQ(state().topics.Size(), 5u) << "page 3 does not follow page 0";
    EXPECT_FALSE(state().moreLoad.loading);
    EXPECT_TRUE(press(" ")) << "Space asks again";
}

TEST_F(AppTest, ALikeRefusedAfterItsTopicWasLeftChangesOnlyTheStatus) {
    resize(80, 14);
    showTopics({topicRow(1, "A"), topicRow(2, "B")});
    app->Update(answer(press("enter"), TopicMsg{topicWithPosts(1, 3)}));
    press("l");
    EXPECT_EQ(state().status, "正在点赞...");
    press("b");
    press("j");
    app->Update(answer(press("enter"), TopicMsg{topicWithPosts(2, 3)}));
    const std::string shown = app->View();
    // The fixture numbers posts from 1001 in every topic, so topic 2 has a post 1001 as well.
    // Undoing the like by post id alone would change the wrong topic; the topic id in the message
    // has to be compared too.
    app->Update(LikeMsg{1, 1001, true, Error{"您已经执行过此操作。", nullptr, {}}});
    EXPECT_EQ(state().topic.ID, 2);
    EXPECT_EQ(state().err, "您已经执行过此操作。");
    // Only this row is compared, because the status line does change to show the error.
    EXPECT_EQ(testing::plainLines(app->View())[3], testing::plainLines(shown)[3]) << "topic 2 as it was";
}

TEST_F(AppTest, ResultsDoNotLeaveTheTitleEntry) {
    app->Update(ListMsg{pageOf(topicRows(1, 3), 0, true), false, sourceCategory, "分类: Market", kMarket});
    press("g");
    const Cmd notes = press("n");
    press("g");
    const Cmd cats = press("c");
    app->Update(answer(cats, CategoriesMsg{{kMarket}}));
    ASSERT_EQ(state().mode, Mode::Categories);
    press("n");
    ASSERT_EQ(state().mode, Mode::Title);
    // Two default notifications are enough, as only their number is checked. The request was made
    // before the title was opened, so its late answer may fill the data but not switch the screen.
    app->Update(answer(notes, NotificationsMsg{std::vector<model::Notification>(2)}));
    EXPECT_EQ(state().mode, Mode::Title);
    EXPECT_EQ(state().notifications.Size(), 2u) << "the data behind the screen is fresh";
    EXPECT_FALSE(state().loadingScreen());
    press("q");
    EXPECT_EQ(state().titleInput.Value(), "q");
}

// A topic that arrives after the user went to the categories still opens the reader.
TEST_F(AppTest, OtherScreensStillGiveWayToTheAwaitedTopic) {
    showTopics({topicRow(1, "A")});
    const Cmd load = press("enter");
    press("g");
    const Cmd cats = press("c");
    app->Update(answer(cats, CategoriesMsg{{kMarket}}));
    ASSERT_EQ(state().mode, Mode::Categories);
    // Unlike the title and body entries, the categories screen holds no typed text, so the topic
    // the user asked for may replace it.
    app->Update(answer(load, TopicMsg{topicWithPosts(1, 2)}));
    EXPECT_EQ(state().mode, Mode::Reader);
}

TEST(Guarded, AThrowingLoaderAnswersWithItsError) {
    // The exception is turned into an ErrMsg that carries the load's kind and number. Without them
    // the app could not tell which wait to end.
    const Cmd cmd = GuardedLoad(Load::Topic, 42, []() -> Message { throw std::runtime_error("boom"); });
    const auto e = MessageAs<ErrMsg>(cmd.RunNow());
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->For, Load::Topic);
    EXPECT_EQ(e->Request, 42u);
    EXPECT_EQ(e->Err.message, "内部错误: boom");
    // An int is not a std::exception and has no text to give, so the message stops after its fixed
    // part.
    const Cmd other = GuardedLoad(Load::List, 7, []() -> Message { throw 3; });
    EXPECT_EQ(MessageAs<ErrMsg>(other.RunNow())->Err.message, "内部错误");
}

TEST_F(AppTest, AFailedLoadEndsTheWait) {
    showTopics({topicRow(1, "A")});
    const Cmd load = press("enter");
    app->Update(failure(load, "内部错误: boom"));
    EXPECT_FALSE(state().loadingScreen());
    resize(80, 10);
    EXPECT_EQ(statusLine(), "内部错误: boom");
}

TEST_F(AppTest, ANewerReadCancelsTheOneItReplaces) {
    resize(80, 24);
    showTopics({topicRow(1, "A"), topicRow(2, "B")});
    const Cmd a = press("enter");
    press("j");
    const Cmd b = press("enter");
    // The order matters: A's command is run only after B was asked for, so its context is already
    // cancelled. Run earlier, it would have failed on the closed port instead.
    const auto first = MessageAs<ErrMsg>(a.RunNow());
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->Superseded);
    EXPECT_NE(first->Err.message.find("context canceled"), std::string::npos) << "stopped before it was sent";
    app->Update(*first);
    EXPECT_EQ(state().err, "") << "a replaced load says nothing";
    EXPECT_TRUE(state().loadingScreen()) << "B is still awaited";
    // B is still the latest request, so it really tries the closed port, and its error is an
    // ordinary failure that has to be shown.
    const auto second = MessageAs<ErrMsg>(b.RunNow());
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->Superseded);
    app->Update(*second);
    EXPECT_NE(state().err, "") << "the latest load's failure shows";

    // A page still loading for a list is cancelled when another list is asked for.
    showTopics(topicRows(1, 30));
    const Cmd more = press(" ");
    // Going to Top asks for a new first page, which must cancel the further page of the old list
    // although the two are tracked as separate loads.
    pressAll({"g", "t"});
    const auto page = MessageAs<ErrMsg>(more.RunNow());
    ASSERT_TRUE(page.has_value());
    EXPECT_TRUE(page->Superseded);
}

}  // namespace
}  // namespace lm::tui
