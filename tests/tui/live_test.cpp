// Reading time, opening at the first unread post and the live updates of the message bus, on an
// App without a terminal: the commands are looked at, the forum's answers are made by hand.
#include <functional>

#include <fmt/format.h>

#include "app_fixture.hpp"

namespace lm::tui {
namespace {

using namespace std::chrono_literals;
using testing::AppTest;
using testing::post;
using testing::topicRow;
using testing::topicWithPosts;

// Walks the command tree depth first and appends what it finds in member order, so a test may rely
// on positions, such as the user request coming second from Init. A batch inside a batch is opened
// too. None commands are dropped, which is why an empty result means that nothing was asked for.
void leavesOf(const Cmd& cmd, std::vector<Cmd>& out) {
    if (cmd.kind() == Cmd::Kind::Batch) {
        for (const auto& m : cmd.members()) leavesOf(m, out);
    } else if (cmd.kind() != Cmd::Kind::None) {
        out.push_back(cmd);
    }
}
// A command that is not a batch comes back as a list of one, and None as an empty list, so callers
// need no case of their own for either.
std::vector<Cmd> leaves(const Cmd& cmd) {
    std::vector<Cmd> out;
    leavesOf(cmd, out);
    return out;
}
// The delays of the timers the command arms.
std::vector<std::chrono::milliseconds> ticks(const Cmd& cmd) {
    std::vector<std::chrono::milliseconds> out;
    // The tests compare the whole list of delays, so a second timer armed by mistake fails them
    // just as a wrong delay does.
    for (const auto& c : leaves(cmd))
        if (c.kind() == Cmd::Kind::Tick) out.push_back(c.delay());
    return out;
}
// The commands that run on a worker (requests).
std::vector<Cmd> runs(const Cmd& cmd) {
    std::vector<Cmd> out;
    for (const auto& c : leaves(cmd))
        if (c.kind() == Cmd::Kind::Run) out.push_back(c);
    return out;
}

// A topic whose stream lists `count` posts, of which `from` … `to` are loaded.
model::TopicDetail window(std::int64_t id, int count, int from, int to) {
    // Starts from the full topic and keeps only the posts in the range, both ends included, while
    // the stream still names all of them. For example window(7, 45, 30, 45) holds 16 posts, #30 to
    // #45, and a stream of 1001 to 1045, so the ids 1001 to 1029 are known but not loaded.
    auto t = topicWithPosts(id, count);
    std::vector<model::Post> posts;
    for (const auto& p : model::items(t.PostStream.Posts))
        if (p.PostNumber >= from && p.PostNumber <= to) posts.push_back(p);
    std::vector<std::int64_t> stream;
    // Post #i has the id 1000 + i in these tests; the ids expected in the requests rest on this
    // rule.
    for (int i = 1; i <= count; ++i) stream.push_back(1000 + i);
    t.PostStream.Posts = posts;
    t.PostStream.Stream = stream;
    t.HighestPostNumber = count;
    return t;
}

// Puts the live updates under a clock that stands still and feeds the app messages by hand. A
// returned command is inspected for its timers and requests; its outcome reaches the app only when
// a test passes in the matching message.
class LiveTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        app->SetLive(true);
        // The lambda reads the member `now` at each call, so a test moves the app's time by adding
        // to that member. It holds `this`, so it must not be called after the fixture is gone.
        state().live.now = [this] { return now; };
        resize(80, 30);
    }
    // Delivers the topic under the present request number of the topic load, so no key press or
    // request has to come before it.
    Cmd open(model::TopicDetail t) { return app->Update(TopicMsg{std::move(t), state().topicLoad.request}); }
    // Gives the milliseconds for each post number from what would be sent on quitting. With
    // nothing to send the map is empty and `topicTime` keeps the value the caller gave it.
    std::map<std::int64_t, std::int64_t> lastTimings(std::int64_t* topicTime = nullptr) {
        auto batches = app->LastTimings();
        if (batches.empty()) return {};
        // An EXPECT and not an ASSERT, since a fatal assertion needs a function that returns void.
        // The empty case has returned already, so reading the first batch below is in range.
        EXPECT_EQ(batches.size(), 1u);
        if (topicTime) *topicTime = batches[0].TopicTimeMs;
        return batches[0].Timings;
    }
    // The screen, where the reader's pinned first line shows "#n/m".
    std::string counters() const {
        std::string text;
        for (const auto& line : screen()) text += line + "\n";
        return text;
    }
    const AppState& state_() const { return app->state(); }
    // Looks at one screen line at a time, so a text wrapped over two lines is not found.
    bool screenHas(const std::string& text) const {
        for (const auto& line : screen())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    // The live connection as it stands once the forum told the user: the first poll in flight.
    Cmd connect(std::int64_t unread = 2, std::int64_t high = 1) {
        // The user id ends up in the channel name, so id 5 gives "/notification/5", the channel
        // the messages below are sent on. The two default counts, 2 and 1, are added up in the
        // header, which then shows 3.
        model::CurrentUser user;
        user.ID = 5;
        user.UnreadNotifications = unread;
        user.UnreadHighPriorityNotifications = high;
        return app->Update(BusUserMsg{user, state().busLoad.request});
    }
    // A poll's reply (JSON as the forum sends it) answering the latest poll.
    Cmd reply(const std::string& json) {
        auto messages = api::DecodeBusReply(json);
        // JSON that does not decode fails the test with its text, and the app then gets an empty
        // list of messages, so the missing value is never dereferenced.
        EXPECT_TRUE(messages.has_value()) << json;
        return app->Update(BusMsg{messages ? *messages : std::vector<api::BusMessage>{}, state().busLoad.request});
    }
    // Builds one message for topic 7, which has to be the open topic for it to matter. The message
    // id must grow from call to call, since an id seen before is ignored. The doubled braces are
    // fmt's escape for literal ones.
    Cmd topicMessage(int messageID, std::int64_t postID, int number, const std::string& type) {
        return reply(fmt::format(R"([{{"global_id":{0},"message_id":{0},"channel":"/topic/7","data":{{"id":{1},"post_number":{2},"type":"{3}"}}}}])",
                                 messageID, postID, number, type));
    }

    // The time the app sees. It moves only where a test adds to it, so the tests need no real
    // waiting.
    api::TimingsBatcher::Clock::time_point now = api::TimingsBatcher::Clock::time_point(1000s);
};

// The clock is not moved here, so the three seconds come from the three ticks alone. The first
// batch gets no answer, and its second is still part of the 3000 ms at the end.
TEST_F(LiveTest, TheReaderCountsTheSecondsOfThePostsOnScreen) {
    Cmd shown = open(topicWithPosts(7, 30));
    EXPECT_EQ(ticks(shown), std::vector{1000ms}) << "the reader shown starts the tick";
    // A tick arms only its successor, so the chain has to be renewed each time and ends by itself
    // once a tick arms nothing.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ticks(app->Update(ReadTickMsg{})), std::vector{1000ms});
    press("?");  // the help screen hides the reader: its seconds do not count
    EXPECT_TRUE(ticks(app->Update(ReadTickMsg{})).empty()) << "no tick while the reader is not shown";

    std::int64_t topicTime = 0;
    const auto timings = lastTimings(&topicTime);
    EXPECT_EQ(topicTime, 3000);
    // Must stop the test on failure, since `at(1)` below would throw for a missing post.
    ASSERT_TRUE(timings.count(1));
    EXPECT_EQ(timings.at(1), 3000);
    // Thirty posts do not fit on a screen of 30 lines, so the last one stays below the edge.
    EXPECT_FALSE(timings.count(30)) << "a post never on screen is not sent";
    for (const auto& [number, ms] : timings) EXPECT_EQ(ms, 3000) << "#" << number;
}

// The first tick sends at 0 s, the ticks at 1 to 9 s only add up, and the one at 10 s sends again.
// The interval is measured with the test's clock and not by counting ticks.
TEST_F(LiveTest, TimingsGoOutEveryTenSecondsAndWhenTheReaderIsLeft) {
    open(topicWithPosts(7, 3));
    EXPECT_EQ(runs(app->Update(ReadTickMsg{})).size(), 1u) << "the first batch goes out at once";
    // A TimingsMsg without an error reports that the request succeeded and ends it. Without this
    // answer the request would still count as being in flight.
    app->Update(TimingsMsg{});
    for (int s = 1; s < 10; ++s) {
        now += 1s;
        EXPECT_TRUE(runs(app->Update(ReadTickMsg{})).empty()) << "within ten seconds of the last, at " << s << " s";
    }
    now += 1s;
    EXPECT_EQ(runs(app->Update(ReadTickMsg{})).size(), 1u);
    app->Update(TimingsMsg{});
    now += 1s;
    // Gives the reader one more second after the last batch, so that there is something waiting
    // when "b" leaves it.
    app->Update(ReadTickMsg{});
    EXPECT_EQ(runs(press("b")).size(), 1u) << "leaving the reader sends what waits";
    // The batch sent on leaving was never answered, so it is still owed on quitting, with one
    // entry for each of the three posts on screen.
    EXPECT_EQ(lastTimings().size(), 3u) << "the request the quit cut off goes again";
}

TEST_F(LiveTest, AFailedRequestIsRetriedAndToldOfOnce) {
    open(topicWithPosts(7, 3));
    app->Update(ReadTickMsg{});
    // The delay is five seconds and a margin of 50 ms, so the timer fires after the waiting time
    // has passed and not just before it. The Retry-After of 30 s below becomes 30050 ms in the
    // same way.
    EXPECT_EQ(ticks(app->Update(TimingsMsg{Error{"HTTP 502", nullptr, {}}, std::nullopt})), std::vector{5050ms});
    // Finding the text at position 0 with rfind means that the line starts with it; whatever
    // follows in the status line is left open.
    EXPECT_EQ(statusLine().rfind("阅读进度未能同步: HTTP 502", 0), 0u) << statusLine();
    // Cleared by hand, so that an empty status after the second failure proves that no new text
    // was written.
    state().status.clear();
    now += 5s;
    EXPECT_EQ(runs(app->Update(TimingsRetryMsg{})).size(), 1u);
    EXPECT_EQ(ticks(app->Update(TimingsMsg{Error{"HTTP 429", nullptr, {}}, 30s})), std::vector{30050ms})
        << "a 429 waits its Retry-After";
    EXPECT_TRUE(state().status.empty()) << "one failure text per run";
    // Ten of the thirty seconds have passed, so a retry message that comes early must send
    // nothing, and quitting must hand over nothing either.
    now += 10s;
    EXPECT_TRUE(runs(app->Update(TimingsRetryMsg{})).empty()) << "not before the Retry-After";
    EXPECT_TRUE(lastTimings().empty()) << "quitting does not go past the forum's Retry-After";
}

// Keeps the setup of LiveTest, with live updates switched on, and changes only the user name. What
// stays quiet in the test below is therefore quiet for want of a login.
class LoggedOutLiveTest : public LiveTest {
    std::string username() const override { return ""; }
};

TEST_F(LoggedOutLiveTest, NothingIsCountedOrPolledWithoutALogin) {
    // With a login the same call gives two requests, the list and the user.
    EXPECT_EQ(leaves(app->Init()).size(), 1u) << "only the list: no live connection";
    EXPECT_TRUE(ticks(open(topicWithPosts(7, 3))).empty());
    EXPECT_TRUE(ticks(app->Update(ReadTickMsg{})).empty());
    EXPECT_TRUE(app->LastTimings().empty());
}

TEST_F(LiveTest, NothingIsCountedWithReadTrackingOff) {
    // Has to come before the topic is opened, since opening it is what starts the tick.
    client->SetReadTracking(false);
    EXPECT_TRUE(ticks(open(topicWithPosts(7, 3))).empty());
    // The tick is sent by hand although none was armed, to show that a stray one counts nothing.
    app->Update(ReadTickMsg{});
    EXPECT_TRUE(app->LastTimings().empty());
}

// The row decides where a topic opens. Read to 5 of 9, it is asked for from post 5 + 1 = 6; read
// to 9 of 9, or with no last read post, the plain topic address is used.
TEST_F(LiveTest, EnterOpensATopicReadInPartAtItsFirstUnreadPost) {
    auto partly = topicRow(7, "partly");
    partly.LastReadPostNumber = 5;
    partly.HighestPostNumber = 9;
    auto whole = topicRow(8, "whole");
    whole.LastReadPostNumber = 9;
    whole.HighestPostNumber = 9;
    showTopics({partly, whole, topicRow(9, "never")});
    const std::string base = std::string("Get \"") + testing::kDeadForum;
    Cmd opening = press("enter");
    EXPECT_EQ(requestOf(opening), base + "/t/7/6.json?track_visit=true\"");
    press("j");
    EXPECT_EQ(requestOf(press("enter")), base + "/t/topic/8.json\"") << "read to its end: from #1";
    press("j");
    EXPECT_EQ(requestOf(press("enter")), base + "/t/topic/9.json\"") << "never read: from #1";
    press("k");
    press("k");
    // The answer below must go with this last command. The first request for topic 7 was overtaken
    // by those for topics 8 and 9.
    opening = press("enter");

    // The forum answers posts 4 … 9 of 9; the reader shows #6, and the view near the top asks
    // for the posts before the first loaded one.
    Cmd earlier = app->Update(answer(opening, TopicMsg{window(7, 9, 4, 9)}));
    EXPECT_NE(counters().find("#6/9"), std::string::npos) << counters();
    const auto asked = runs(earlier);
    // Guards the access to the first element below.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(requestOf(asked[0]).find("/t/7/posts.json?post_ids%5B%5D=1001&post_ids%5B%5D=1002&post_ids%5B%5D=1003\""),
              std::string::npos)
        << requestOf(asked[0]);

    // The earlier posts go in above: the view stays on #6.
    PostsMsg chunk;
    chunk.TopicID = 7;
    // Names the ids this chunk answers, the same three the request listed, beside the posts that
    // came back.
    chunk.Asked = {1001, 1002, 1003};
    for (int i = 1; i <= 3; ++i) chunk.Posts.push_back(post(1000 + i, i, "user" + std::to_string(i), "<p>early</p>"));
    app->Update(answer(asked[0], chunk));
    // Six posts were loaded and three go in before them.
    ASSERT_EQ(model::items(state().topic.PostStream.Posts).size(), 9u);
    // The index counts from 0 over the loaded posts. #6 was at index 2 while #4 came first, and
    // the three posts inserted above move it to 5.
    EXPECT_EQ(state().readerPostIndex, 5);
    EXPECT_EQ(state().reader.YOffset(), state().readerPostOffsets[5]) << "the view did not move off #6";
    EXPECT_NE(counters().find("#6/9"), std::string::npos) << counters();
}

// Follows Home through two chunks: #30 to #45 are loaded, then #10 to #29 and #1 to #9 come in, 16
// + 20 + 9 = 45 posts.
TEST_F(LiveTest, HomeLoadsTheEarlierPostsAndShowsTheTop) {
    const auto first = runs(open(window(7, 45, 30, 45)));
    ASSERT_EQ(first.size(), 1u) << "the view is near the first loaded post";
    EXPECT_NE(requestOf(first[0]).find("post_ids%5B%5D=1010&"), std::string::npos) << "the twenty just before #30";
    // Pressed while the first chunk is still on its way, so the wish to reach the top has to be
    // remembered until the posts are there.
    press("home");
    EXPECT_TRUE(state().topAfterPosts);
    // Builds the reply for the posts from `from` to `to`, both included, with the asked ids and
    // the posts in step.
    const auto chunkOf = [](int from, int to) {
        PostsMsg m;
        m.TopicID = 7;
        for (int i = from; i <= to; ++i) {
            m.Asked.push_back(1000 + i);
            m.Posts.push_back(post(1000 + i, i, "u", "<p>early</p>"));
        }
        return m;
    };
    const auto second = runs(app->Update(answer(first[0], chunkOf(10, 29))));
    ASSERT_EQ(second.size(), 1u) << "Home goes on to the first post";
    EXPECT_NE(requestOf(second[0]).find("post_ids%5B%5D=1001&"), std::string::npos) << requestOf(second[0]);
    // Post #1 is loaded now, so the chain of requests has to end here.
    EXPECT_TRUE(runs(app->Update(answer(second[0], chunkOf(1, 9)))).empty());
    EXPECT_EQ(model::items(state().topic.PostStream.Posts).size(), 45u);
    EXPECT_EQ(state().reader.YOffset(), 0);
    EXPECT_EQ(state().readerPostIndex, 0);
}

TEST_F(LiveTest, RowsWithUnreadPostsAreMarked) {
    auto unread = topicRow(1, "unread");
    unread.UnreadPosts = 2;
    auto fresh = topicRow(2, "new posts");
    fresh.NewPosts = 1;
    auto unseen = topicRow(3, "unseen");
    unseen.Unseen = true;
    auto huge = topicRow(5, "counts a hostile server sent");
    // Two counts at the limit of 32 bits: their sum does not fit in an int32, and the row must
    // still get its mark.
    huge.UnreadPosts = INT32_MAX;
    huge.NewPosts = INT32_MAX;
    showTopics({unread, fresh, unseen, topicRow(4, "read"), huge});
    const auto lines = screen();
    // The first two rows of the screen are not topics, so topics start at index 2. Column 0 holds
    // the cursor, column 1 the mark and column 2 the start of the number.
    EXPECT_EQ(lines[2].substr(0, 3), ">*1");
    EXPECT_EQ(lines[3].substr(0, 3), " *2");
    EXPECT_EQ(lines[4].substr(0, 3), " *3");
    EXPECT_EQ(lines[5].substr(0, 3), "  4");
    EXPECT_EQ(lines[6].substr(0, 3), " *5");
}

TEST_F(LiveTest, TheLiveConnectionAsksForTheUserThenPollsItsChannels) {
    const auto first = runs(app->Init());
    ASSERT_EQ(first.size(), 2u) << "the list and the user";
    EXPECT_EQ(requestOf(first[1]), std::string("Get \"") + testing::kDeadForum + "/session/current.json\"");
    const auto poll = runs(connect());
    ASSERT_EQ(poll.size(), 1u);
    EXPECT_NE(requestOf(poll[0]).find("/message-bus/"), std::string::npos) << requestOf(poll[0]);
    for (const char* channel : {"/notification/5", "/latest", "/new"}) EXPECT_TRUE(state().live.channels.Has(channel)) << channel;
    // The header must show the count directly after the title. Both `find` and `size` count bytes,
    // so the multi-byte characters do not disturb the comparison.
    EXPECT_EQ(screen()[0].find("  通知 3"), std::string("Larkmoor · alice 最新发表").size()) << screen()[0];

    // Opening a topic cuts the poll in flight and polls with the topic's channel; leaving it drops it.
    const std::uint64_t before = state().busLoad.request;
    auto t = topicWithPosts(7, 3);
    // The topic says how far its channel has got, and the poll starts from there, at 41.
    t.MessageBusLastID = 41;
    open(t);
    // The request number has grown, so a late reply to the poll that was cut carries an old number
    // and can be told apart.
    EXPECT_GT(state().busLoad.request, before);
    EXPECT_EQ(state().live.channels.Position("/topic/7"), 41);
    press("b");
    EXPECT_FALSE(state().live.channels.Has("/topic/7"));
}

TEST_F(LiveTest, FailedPollsBackOff) {
    connect();
    // Fails the poll under the request number of the moment and returns the timers armed for it.
    // The number is read anew at each call because the steps in between change it.
    const auto failed = [&](std::optional<std::chrono::seconds> retryAfter = std::nullopt) {
        return ticks(app->Update(ErrMsg{Error{"HTTP 502", nullptr, {}}, Load::Bus, state().busLoad.request, false, retryAfter}));
    };
    EXPECT_EQ(failed(), std::vector{2000ms});
    EXPECT_EQ(failed(), std::vector{4000ms});
    // The forum asks for 3 s, which is raised to the lower limit of 15 s.
    EXPECT_EQ(failed(3s), std::vector{15000ms}) << "a 429 waits at least 15 s";
    EXPECT_TRUE(state().err.empty()) << "a failed poll is not an error of the screen";
    const auto again = runs(app->Update(BusRetryMsg{state().busLoad.request}));
    ASSERT_EQ(again.size(), 1u);
    reply("[]");
    EXPECT_EQ(failed(), std::vector{2000ms}) << "a reply resets the back-off";
    EXPECT_TRUE(runs(app->Update(BusRetryMsg{state().busLoad.request - 1})).empty()) << "a timer of an older step";
}

// The clock stands still between the first poll and its reply, so the whole 100 ms are still to
// wait. Later the poll is answered after 25 s, long past that gap, and the next one needs no
// timer.
TEST_F(LiveTest, PollsStartATenthOfASecondApartAtLeast) {
    connect();
    EXPECT_EQ(ticks(reply("[]")), std::vector{100ms}) << "a reply at once is not followed by a poll at once";
    now += 2s;
    // Stands for the 100 ms timer firing. It starts the poll whose age the next reply is measured
    // against.
    app->Update(BusRetryMsg{state().busLoad.request});
    now += 25s;
    EXPECT_EQ(runs(reply("[]")).size(), 1u) << "after a held poll the next starts at once";
}

TEST_F(LiveTest, NotificationAndListMessages) {
    connect();
    reply(R"([{"global_id":1,"message_id":1,"channel":"/notification/5","data":{"unread_notifications":4,"unread_high_priority_notifications":3}}])");
    EXPECT_NE(screen()[0].find("  通知 7"), std::string::npos) << screen()[0];
    // The high-priority field is left out here, and the 3 from the message before must not live
    // on: the sum is 0 and the count disappears.
    reply(R"([{"global_id":2,"message_id":2,"channel":"/notification/5","data":{"unread_notifications":0}}])");
    EXPECT_EQ(screen()[0].find("通知"), std::string::npos) << "no count while none is unread: " << screen()[0];

    press("g");
    app->Update(answer(press("n"), NotificationsMsg{}));
    const auto reload = runs(reply(R"([{"global_id":3,"message_id":3,"channel":"/notification/5","data":{"unread_notifications":1}}])"));
    ASSERT_EQ(reload.size(), 1u) << "the notification list shown reloads";
    EXPECT_EQ(requestOf(reload[0]), std::string("Get \"") + testing::kDeadForum + "/notifications.json\"");
    // The user opens a topic before the reload answers: the reload changes the rows, not the screen.
    open(topicWithPosts(7, 3));
    ASSERT_EQ(state().mode, Mode::Reader);
    // Answers the reload asked for while the notifications were on screen, after the reader has
    // taken their place.
    app->Update(answer(reload[0], NotificationsMsg{}));
    EXPECT_EQ(state().mode, Mode::Reader);

    press("g");
    app->Update(answer(press("l"), ListMsg{testing::pageOf(testing::topicRows(1, 3), 0, true), false, sourceLatest, "最新发表", std::nullopt}));
    // Four messages give a count of 2: topic 11 comes twice but counts once, topic 12 adds one,
    // and the channel that was not subscribed to adds nothing. Message ids run per channel, so
    // "/latest" and "/new" may both start at 1.
    reply(R"([{"global_id":4,"message_id":1,"channel":"/latest","data":{"topic_id":11,"message_type":"latest"}},
              {"global_id":5,"message_id":1,"channel":"/new","data":{"topic_id":12,"message_type":"new_topic"}},
              {"global_id":6,"message_id":2,"channel":"/latest","data":{"topic_id":11,"message_type":"latest"}},
              {"global_id":7,"message_id":9,"channel":"/elsewhere","data":{"topic_id":13}}])");
    EXPECT_EQ(statusLine().rfind("有 2 个新主题或新回复，按 . 刷新", 0), 0u) << statusLine();
    Cmd reloaded = press(".");
    EXPECT_EQ(requestOf(reloaded), std::string("Get \"") + testing::kDeadForum + "/latest.json?order=created\"");
    EXPECT_EQ(statusLine().find("新主题或新回复"), std::string::npos) << "the count is cleared";
}

TEST_F(LiveTest, TopicMessagesChangeTheOpenTopic) {
    connect();
    auto t = topicWithPosts(7, 3);
    t.PostStream.Stream = std::vector<std::int64_t>{1001, 1002, 1003};
    open(t);
    // Returns the text of the request if there is exactly one, and otherwise a note with the
    // number of requests, so a failed check shows what happened instead.
    const auto fetches = [](const Cmd& cmd) {
        const auto r = runs(cmd);
        return r.size() == 1 ? requestOf(r[0]) : std::string("<") + std::to_string(r.size()) + " requests>";
    };

    // created: fetched and appended; the last post was on screen, so the view follows.
    const std::string created = fetches(topicMessage(1, 1004, 4, "created"));
    EXPECT_NE(created.find("/t/7/posts.json?post_ids%5B%5D=1004\""), std::string::npos) << created;
    // The fetch is not run; its result is passed in by hand, with the message type that decides
    // between appending and replacing.
    app->Update(LivePostMsg{7, 1004, "created", std::vector{post(1004, 4, "bob", "<p>a new reply</p>")}});
    ASSERT_EQ(model::items(state().topic.PostStream.Posts).size(), 4u);
    EXPECT_TRUE(screenHas("a new reply"));
    // The total grows to 4 while the current post is still the first, as the whole topic fits on
    // the screen.
    EXPECT_NE(counters().find("#1/4"), std::string::npos) << counters();
    EXPECT_TRUE(state().status.empty());

    // Changes re-fetch the post and replace it where it stands.
    for (const char* type : {"revised", "rebaked", "liked", "unliked", "acted"}) {
        // Static, so that it lives on from one type to the next and gives the message ids 2 to 6.
        // A repeated id would be taken for a message sent again and fetch nothing.
        static int id = 2;
        const std::string asked = fetches(topicMessage(id++, 1002, 2, type));
        EXPECT_NE(asked.find("post_ids%5B%5D=1002\""), std::string::npos) << type << ": " << asked;
    }
    app->Update(LivePostMsg{7, 1002, "revised", std::vector{post(1002, 2, "user2", "<p>edited text</p>")}});
    ASSERT_EQ(model::items(state().topic.PostStream.Posts).size(), 4u);
    EXPECT_EQ(model::items(state().topic.PostStream.Posts)[1].Cooked, "<p>edited text</p>");
    EXPECT_EQ(fetches(topicMessage(8, 1099, 9, "revised")), "<0 requests>") << "a post not loaded is not fetched";

    // No fetched post is passed in after this message, yet the screen changes: a deletion is
    // applied from the message alone.
    topicMessage(9, 1003, 3, "deleted");
    EXPECT_TRUE(screenHas("（帖子已删除）"));
    EXPECT_EQ(fetches(topicMessage(10, 1004, 4, "created")), "<0 requests>") << "a post already shown";
    // The same message id 10 with a post that is not loaded yet, so only the repeated id can be
    // what stops the fetch.
    EXPECT_EQ(fetches(topicMessage(10, 1005, 5, "created")), "<0 requests>") << "a message sent again";
    app->Update(LivePostMsg{8, 1005, "created", std::vector{post(1005, 5, "bob", "<p>other topic</p>")}});
    EXPECT_EQ(model::items(state().topic.PostStream.Posts).size(), 4u) << "a post of a topic no longer shown";
}

TEST_F(LiveTest, AFloodOfNewPostsIsFetchedAFewAtATime) {
    connect();
    open(topicWithPosts(7, 3));
    std::string json = "[";
    // Thirty messages in one reply, with the post ids 2001 to 2030 and the numbers 4 to 33,
    // following the three posts loaded.
    for (int i = 1; i <= 30; ++i)
        json += fmt::format(R"({}{{"global_id":{},"message_id":{},"channel":"/topic/7","data":{{"id":{},"post_number":{},"type":"created"}}}})",
                            i > 1 ? "," : "", i, i, 2000 + i, 3 + i);
    EXPECT_EQ(runs(reply(json + "]")).size(), 8u) << "eight fetches in flight at most";
    app->Update(LivePostMsg{7, 2001, "created", std::vector{post(2001, 4, "bob", "<p>one</p>")}});
    // One of the eight places became free with the post above, so the new message may start one
    // fetch and no more.
    EXPECT_EQ(runs(topicMessage(31, 2031, 34, "created")).size(), 1u) << "one more once one has come back";
}

TEST_F(LiveTest, ANewReplyBelowTheViewIsNamedInTheStatusLine) {
    connect();
    // Thirty posts are more than the screen can show, so the view at the top is away from the end
    // and must not follow the new reply. In a short topic, with the last post on screen, no such
    // status text appears.
    open(window(7, 30, 1, 30));
    topicMessage(1, 1031, 31, "created");
    app->Update(LivePostMsg{7, 1031, "created", std::vector{post(1031, 31, "bob", "<p>far below</p>")}});
    EXPECT_EQ(state().status, "新回复: #31 bob");
    EXPECT_EQ(state().readerPostIndex, 0) << "the view stays";
    EXPECT_EQ(model::items(state().topic.PostStream.Posts).size(), 31u);
}

}  // namespace
}  // namespace lm::tui
