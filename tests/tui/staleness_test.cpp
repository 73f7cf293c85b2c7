// Every kind of load applies only the answer to its latest request: an older request's
// result is dropped and its error does not end the wait, whatever else it would change.
#include <functional>
#include <utility>

#include "app_fixture.hpp"

namespace lm::tui {
namespace {

using testing::AppTest;
using testing::pageOf;
using testing::topicRow;
using testing::topicRows;
using testing::topicWithPosts;

// Topic 7 with the first three of its 45 posts loaded.
model::TopicDetail longTopic() {
    // The fixture's topic is kept but its stream is replaced by the IDs 1001 to 1045. The stream
    // therefore names more posts than are loaded, and this is what makes the app ask for further
    // posts when the topic arrives.
    auto t = topicWithPosts(7, 3);
    std::vector<std::int64_t> stream;
    for (int i = 1; i <= 45; ++i) stream.push_back(1000 + i);
    t.PostStream.Stream = stream;
    return t;
}

// The answer to a request for further posts of longTopic(): the twenty IDs 1004 to 1023, each with
// post number id - 1000, so 4 to 23. Asked and Posts hold the same IDs, as if none was missing.
// Added to the three loaded posts they make the 23 that the "posts" case checks for.
PostsMsg chunk() {
    PostsMsg m;
    m.TopicID = 7;
    for (std::int64_t id = 1004; id <= 1023; ++id) {
        m.Asked.push_back(id);
        m.Posts.push_back(testing::post(id, id - 1000, "u", "<p>post</p>"));
    }
    return m;
}

// The message-bus poll among the commands `cmd` holds (a batch: the reader's tick comes with it).
Cmd busPoll(const Cmd& cmd) {
    // A batch is searched depth first and the first poll found wins. An empty Cmd is false, so a
    // member without a poll lets the search go on.
    if (cmd.kind() == Cmd::Kind::Batch) {
        for (const auto& member : cmd.members())
            if (Cmd found = busPoll(member)) return found;
        return {};
    }
    // The kind of a load can't be read from the command, so the command is run and the load is
    // taken from the For field of the error it returns. The caller gets the command itself back,
    // not its result, and can still answer it.
    if (cmd.kind() != Cmd::Kind::Run) return {};
    const auto e = MessageAs<ErrMsg>(cmd.RunNow());
    return e && e->For == Load::Bus ? cmd : Cmd();
}

// Each case issues two requests of one kind. The loop then delivers the older one's error, the
// older one's result and the latest one's result, in that order, and checks after each whether the
// wait goes on and whether anything shows.
TEST_F(AppTest, OnlyTheLatestRequestOfEachKindApplies) {
    struct Case {
        const char* name;
        Load kind;
        std::function<std::pair<Cmd, Cmd>()> twoRequests;  // an older and the latest request of the kind
        std::function<Msg(const Cmd&)> result;             // the kind's result, answering a request
        std::function<bool()> applied;                     // that result shows
    };
    // A page of the latest topics. Only the rows, the page number and whether they are appended
    // differ between the cases.
    const auto listPage = [](std::vector<model::Topic> rows, std::int64_t page, bool append) {
        return ListMsg{pageOf(std::move(rows), page, true), append, sourceLatest, "最新发表", std::nullopt};
    };
    const Case cases[] = {
        {"list", Load::List,
         [&] {
             // R may be pressed again while the first reload is under way. The list starts with
             // topic 1, so a first row of 50 can only come from the result.
             showTopics(topicRows(1, 3));
             Cmd older = press("R");
             return std::pair{older, press("R")};
         },
         [&](const Cmd& c) { return Msg(answer(c, listPage(topicRows(50, 3), 0, false))); },
         [&] { return state().topics.Current() && state().topics.Current()->ID == 50; }},
        {"further page", Load::More,
         [&] {
             // A second Space is refused while a page is on its way, so the list is replaced
             // through "g l" before asking again. Rows 1 to 3 plus 6 to 8 give the six that are
             // checked; the older page applied to the new list would give six as well.
             showTopics(topicRows(1, 3));
             Cmd older = press(" ");
             press("g");
             app->Update(answer(press("l"), listPage(topicRows(1, 3), 0, false)));
             return std::pair{older, press(" ")};
         },
         [&](const Cmd& c) { return Msg(answer(c, listPage(topicRows(6, 3), 1, true))); },
         [&] { return state().topics.Size() == 6; }},
        {"topic", Load::Topic,
         [&] {
             // Both requests are answered with the same topic, so only the request a result
             // belongs to can decide whether the reader opens.
             showTopics(topicRows(1, 2));
             Cmd older = press("enter");
             press("j");
             return std::pair{older, press("enter")};
         },
         [&](const Cmd& c) { return Msg(answer(c, TopicMsg{topicWithPosts(1, 2)})); },
         [&] { return state().mode == Mode::Reader; }},
        {"categories", Load::Categories,
         [&] {
             press("g");
             Cmd older = press("c");
             press("g");
             return std::pair{older, press("c")};
         },
         [&](const Cmd& c) { return Msg(answer(c, CategoriesMsg{{model::Category{3, "C", "", 0, "", 1, 1, false}}})); },
         [&] { return state().mode == Mode::Categories && !state().categories.Empty(); }},
        {"notifications", Load::Notifications,
         [&] {
             press("g");
             Cmd older = press("n");
             press("g");
             return std::pair{older, press("n")};
         },
         [&](const Cmd& c) {
             model::Notification n;
             n.TopicID = 9;
             return Msg(answer(c, NotificationsMsg{{n}}));
         },
         [&] { return state().mode == Mode::Notifications && !state().notifications.Empty(); }},
        {"send", Load::Send,
         [&] {
             // Esc leaves the first reply while its send is unanswered, and a second reply is
             // written and sent. The late answer to the first must not mark the second as sent.
             openTopic(topicWithPosts(7, 3));
             pressAll({"r", "x", "ctrl+o"});
             Cmd older = press("s");
             pressAll({"esc", "r", "y", "ctrl+o"});
             return std::pair{older, press("s")};
         },
         [&](const Cmd& c) {
             model::CreatePostResponse sent;
             sent.TopicID = 7;
             sent.PostNumber = 4;
             return Msg(answer(c, SentMsg{sent}));
         },
         [&] { return state().composerSent; }},
        {"posts", Load::Posts,
         [&] {
             // A topic with unloaded posts makes Update return the command that loads them. Topic
             // 8 is opened in between and then topic 7 again, so both chunks name topic 7 and a
             // check of the topic ID alone would let the older one through.
             Cmd older = app->Update(TopicMsg{longTopic(), state().topicLoad.request});
             app->Update(TopicMsg{topicWithPosts(8, 1), state().topicLoad.request});
             return std::pair{older, app->Update(TopicMsg{longTopic(), state().topicLoad.request})};
         },
         [&](const Cmd& c) { return Msg(answer(c, chunk())); },
         [&] { return model::items(state().topic.PostStream.Posts).size() == 23; }},
        {"post source", Load::Source,
         [&] {
             openTopic(topicWithPosts(7, 3));
             Cmd older = press("Q");
             return std::pair{older, press("Q")};
         },
         [&](const Cmd& c) {
             model::PostSource src;
             src.ID = 1001;
             src.PostNumber = 1;
             return Msg(answer(c, SourceMsg{src, 7, false}));
         },
         [&] { return state().mode == Mode::Body; }},
        {"choice", Load::Options,
         [&] {
             openTopic(topicWithPosts(7, 3));
             Cmd older = press("w");
             return std::pair{older, press("w")};
         },
         [&](const Cmd& c) { return Msg(answer(c, ChoiceMsg{ChoiceKind::Watch, {{"关注", "3"}}, 7, 0})); },
         [&] { return state().mode == Mode::Choice; }},
        {"member write", Load::Member,
         [&] {
             // The first answer leaves a different text in the status line, so "已加书签" appears only
             // if a later result is applied. Here the older request's error and second answer
             // arrive after its own wait is over.
             openTopic(topicWithPosts(7, 3));
             Cmd older = press("B");  // one write at a time: the older is answered before the next
             app->Update(answer(older, MemberMsg{"已删除书签", 7, 1001, false}));
             return std::pair{older, press("B")};
         },
         [&](const Cmd& c) { return Msg(answer(c, MemberMsg{"已加书签", 7, 1001, true})); },
         [&] { return state().status == "已加书签"; }},
        {"live connection", Load::Bus,
         [&] {
             // The clock stands still at 1000 seconds. The user message starts the first poll, and
             // opening a topic starts another that replaces it.
             app->SetLive(true);
             state().live.now = [] { return api::TimingsBatcher::Clock::time_point(std::chrono::seconds(1000)); };
             model::CurrentUser user;
             user.ID = 5;
             Cmd older = busPoll(app->Update(BusUserMsg{user, state().busLoad.request}));
             return std::pair{older, busPoll(app->Update(TopicMsg{topicWithPosts(7, 1), state().topicLoad.request}))};
         },
         [&](const Cmd& c) {
             // The channel ends in 5, the ID of the user given above, and the count of 7 is what
             // the case looks for.
             auto messages = api::DecodeBusReply(
                 R"([{"global_id":1,"message_id":1,"channel":"/notification/5","data":{"unread_notifications":7}}])");
             return Msg(answer(c, BusMsg{*messages}));
         },
         [&] { return state().live.notificationCount == 7; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new app for each case keeps rows, modes and pending loads of one case out of the next.
        // The lambdas reach it through the fixture when they are called, so they must not run
        // before this line.
        app = std::make_unique<App>(Context::Background(), client);
        resize(80, 44);
        auto [older, latest] = c.twoRequests();
        // A reference, not a copy: the checks below read the flag as each Update leaves it.
        const Pending& load = *state().pendingFor(c.kind);
        ASSERT_TRUE(load.loading);
        app->Update(failure(older, "HTTP 502"));
        EXPECT_TRUE(load.loading) << "an older request's error does not end the wait";
        app->Update(c.result(older));
        EXPECT_FALSE(c.applied()) << "an older request's result is dropped";
        EXPECT_TRUE(load.loading);
        app->Update(c.result(latest));
        EXPECT_TRUE(c.applied()) << "the latest request's result applies";
        EXPECT_FALSE(load.loading);
    }
}

}  // namespace
}  // namespace lm::tui
