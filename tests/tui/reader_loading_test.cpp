// The rest of a long topic: chunks loaded near the end, counted in "#n/m", walked by "n",
// kept by a reload, dropped when they no longer answer; rate-limit waits in the status line.
#include <algorithm>

#include "app_fixture.hpp"

namespace lm::tui {
namespace {

using testing::AppTest;
using testing::topicWithPosts;

// Topic 7: posts 1001… loaded for the first `loaded` of `total` stream ids (1001 … 1000+total).
model::TopicDetail longTopic(int loaded, int total) {
    auto t = topicWithPosts(7, loaded);
    std::vector<std::int64_t> stream;
    for (int i = 1; i <= total; ++i) stream.push_back(1000 + i);
    t.PostStream.Stream = stream;
    return t;
}

// The forum's answer for `ids`, leaving out those in `gone`.
PostsMsg served(std::int64_t topicID, std::vector<std::int64_t> ids, std::vector<std::int64_t> gone = {}) {
    PostsMsg m;
    m.TopicID = topicID;
    m.Asked = ids;
    for (auto id : ids) {
        if (std::find(gone.begin(), gone.end(), id) != gone.end()) continue;
        const auto n = id - 1000;
        m.Posts.push_back(testing::post(id, n, "user" + std::to_string(n), "<p>post " + std::to_string(n) + "</p>"));
    }
    return m;
}

std::vector<std::int64_t> idsFrom(std::int64_t first, std::int64_t last) {
    std::vector<std::int64_t> out;
    for (auto id = first; id <= last; ++id) out.push_back(id);
    return out;
}

std::vector<std::int64_t> loadedIds(const AppState& s) {
    std::vector<std::int64_t> out;
    for (const auto& p : model::items(s.topic.PostStream.Posts)) out.push_back(p.ID);
    return out;
}

class ReaderLoadingTest : public AppTest {
protected:
    // The post ids a chunk command asks the forum for, in the order asked.
    static std::vector<std::int64_t> askedIds(const Cmd& cmd) {
        const std::string url = requestOf(cmd);
        const std::string key = "post_ids%5B%5D=";
        std::vector<std::int64_t> out;
        for (auto at = url.find(key); at != std::string::npos; at = url.find(key, at + 1))
            out.push_back(std::stoll(url.substr(at + key.size())));
        return out;
    }
    Cmd open(model::TopicDetail t) { return app->Update(TopicMsg{std::move(t), state().topicLoad.request}); }
    std::string countersLine() {
        return screen()[2];  // the pinned line
    }
};

TEST_F(ReaderLoadingTest, NextChunkLoadsWithinAScreenOfTheLastLoadedPost) {
    resize(80, 44);  // viewport of 40 lines; three posts take 24
    Cmd more = open(longTopic(3, 45));
    const std::string asked = requestOf(more);
    EXPECT_NE(asked.find("/t/7/posts.json?post_ids%5B%5D=1004&"), std::string::npos) << asked;
    EXPECT_NE(asked.find("post_ids%5B%5D=1023\""), std::string::npos) << asked << " (twenty ids, in stream order)";
    EXPECT_EQ(statusLine().substr(0, 27), "正在加载更多帖子...");
    EXPECT_NE(countersLine().find("#1/45"), std::string::npos) << "the whole topic counts";

    press("j");
    EXPECT_TRUE(state().postsLoad.loading) << "one chunk in flight at a time";
    EXPECT_EQ(state().postsLoad.request, MessageAs<ErrMsg>(more.RunNow())->Request);

    // The chunk arrives out of order and one post is gone: stream order, gone ids never asked again.
    const int before = state().reader.YOffset();
    auto chunk = answer(more, served(7, idsFrom(1004, 1023), {1010}));
    std::reverse(chunk.Posts.begin(), chunk.Posts.end());
    Cmd next = app->Update(chunk);
    EXPECT_EQ(loadedIds(state()), [] {
        auto ids = idsFrom(1001, 1023);
        std::erase(ids, 1010);
        return ids;
    }());
    EXPECT_FALSE(state().postsLoad.loading);
    EXPECT_EQ(next.kind(), Cmd::Kind::None) << "the view is far from the end now";
    EXPECT_EQ(state().reader.YOffset(), before) << "the view stays where it was";
    EXPECT_NE(countersLine().find("#1/44"), std::string::npos);

    // Scrolling down to within a screen of the end asks for the next ids, past the gone one.
    Cmd scrolled;
    while (scrolled.kind() == Cmd::Kind::None && !state().reader.AtBottom()) scrolled = press("ctrl+d");
    const std::string second = requestOf(scrolled);
    EXPECT_NE(second.find("post_ids%5B%5D=1024&"), std::string::npos) << second;
    EXPECT_EQ(second.find("=1010"), std::string::npos) << second;
}

TEST_F(ReaderLoadingTest, NextPostPastTheLoadedOnesWaitsForTheChunk) {
    resize(80, 44);
    Cmd first = open(longTopic(3, 30));
    app->Update(answer(first, served(7, idsFrom(1004, 1023))));
    // Walk to the last loaded post; "n" there asks for the rest and moves on once it arrives.
    Cmd pending;
    for (int i = 0; i < 22; ++i) {
        Cmd c = press("n");
        if (c.kind() != Cmd::Kind::None) pending = c;
    }
    ASSERT_EQ(state().readerPostIndex, 22);
    if (pending.kind() == Cmd::Kind::None) pending = press("n");
    else press("n");
    ASSERT_EQ(pending.kind(), Cmd::Kind::Run);
    EXPECT_EQ(state().readerPostIndex, 22);
    app->Update(answer(pending, served(7, idsFrom(1024, 1030))));
    EXPECT_EQ(state().readerPostIndex, 23);
    EXPECT_EQ(state().reader.YOffset(), std::min(state().readerPostOffsets[23], state().reader.MaxYOffset()));
    pressAll({"n", "n", "n", "n", "n", "n", "n"});
    EXPECT_EQ(state().readerPostIndex, 29) << "the last post of the whole topic";
    EXPECT_FALSE(state().postsLoad.loading);
}

TEST_F(ReaderLoadingTest, ChunksForAnotherTopicOrAnOlderRequestAreDropped) {
    resize(80, 44);
    Cmd first = open(longTopic(3, 45));
    const auto chunk = answer(first, served(7, idsFrom(1004, 1023)));

    // Another topic replaces this one before the chunk arrives.
    auto other = longTopic(3, 3);
    other.ID = 8;
    state().topicLoad.request = ++state().requests;
    open(other);
    app->Update(chunk);
    EXPECT_EQ(loadedIds(state()).size(), 3u);
    EXPECT_FALSE(state().postsLoad.loading);

    // Back on topic 7, a new chunk request is in flight: the old answer is not it.
    state().topicLoad.request = ++state().requests;
    Cmd again = open(longTopic(3, 45));
    app->Update(chunk);
    EXPECT_EQ(loadedIds(state()).size(), 3u);
    EXPECT_TRUE(state().postsLoad.loading);
    app->Update(answer(again, served(7, idsFrom(1004, 1023))));
    EXPECT_EQ(loadedIds(state()).size(), 23u);

    // A failed chunk ends its loading and shows the error; the topic stays.
    Cmd failing;
    while (failing.kind() == Cmd::Kind::None && !state().reader.AtBottom()) failing = press("ctrl+d");
    app->Update(failure(failing, "连接失败"));
    EXPECT_FALSE(state().postsLoad.loading);
    EXPECT_EQ(statusLine().substr(0, 12), "连接失败");
    EXPECT_EQ(loadedIds(state()).size(), 23u);
}

TEST_F(ReaderLoadingTest, ReloadKeepsThePostsLoadedSince) {
    resize(80, 44);
    Cmd first = open(longTopic(3, 45));
    app->Update(answer(first, served(7, idsFrom(1004, 1023))));
    pressAll({"n", "n", "n", "n", "n"});
    press("f5");
    auto fresh = longTopic(3, 45);
    auto stream = idsFrom(1001, 1045);
    std::erase(stream, 1012);  // deleted meanwhile
    fresh.PostStream.Stream = stream;
    open(fresh);
    auto want = idsFrom(1001, 1023);
    std::erase(want, 1012);
    EXPECT_EQ(loadedIds(state()), want);
    EXPECT_EQ(state().readerPostIndex, 5);
    EXPECT_FALSE(state().loadingScreen());
}

TEST_F(ReaderLoadingTest, EndLoadsTheRestChunkByChunkThenShowsTheBottom) {
    resize(80, 44);
    app->Update(answer(open(longTopic(3, 65)), served(7, idsFrom(1004, 1023))));
    ASSERT_EQ(state().reader.YOffset(), 0);

    Cmd next = press("end");
    std::vector<std::vector<std::int64_t>> chunks;
    while (next.kind() == Cmd::Kind::Run && chunks.size() < 10) {
        EXPECT_EQ(statusLine().substr(0, 27), "正在加载更多帖子...");
        EXPECT_TRUE(state().reader.AtBottom()) << "the bottom of what is loaded so far";
        chunks.push_back(askedIds(next));
        if (chunks.size() == 1) {
            EXPECT_EQ(press("G").kind(), Cmd::Kind::None) << "one chunk in flight at a time";
        }
        next = app->Update(answer(next, served(7, chunks.back(), {1050})));
    }
    EXPECT_EQ(chunks, (std::vector<std::vector<std::int64_t>>{idsFrom(1024, 1043), idsFrom(1044, 1063), idsFrom(1064, 1065)}));
    EXPECT_EQ(loadedIds(state()).size(), 64u);
    EXPECT_TRUE(state().reader.AtBottom());
    const auto shown = screen();
    const auto last = std::find_if(shown.begin(), shown.end(), [](const std::string& l) { return l.rfind("#65 user65", 0) == 0; });
    EXPECT_NE(last, shown.end()) << "the last post is on screen";
    EXPECT_EQ(statusLine().substr(0, 9), "阅读：") << "nothing loads any more";
}

// A key that moves the view or leaves the reader while End waits for posts is the newer
// intent: the chunk in flight is merged, and the view is left where that key put it.
TEST_F(ReaderLoadingTest, MovingTheViewCancelsAPendingEnd) {
    resize(80, 44);
    const std::vector<std::vector<std::string>> cases = {{"j"}, {"k"}, {"pgup"}, {"home"}, {"p"}, {"b"}, {"?"}, {"g", "u"}};
    std::int64_t id = 100;
    for (const auto& keys : cases) {
        SCOPED_TRACE(keys.back());
        auto t = longTopic(3, 65);
        t.ID = ++id;
        state().topicLoad.request = ++state().requests;
        app->Update(answer(open(t), served(id, idsFrom(1004, 1023))));
        Cmd pending = press("end");
        ASSERT_EQ(pending.kind(), Cmd::Kind::Run);
        for (const auto& k : keys) press(k);
        const int at = state().reader.YOffset();
        Cmd next = app->Update(answer(pending, served(id, askedIds(pending))));
        EXPECT_EQ(loadedIds(state()).size(), 43u) << "the late chunk is merged";
        EXPECT_EQ(next.kind(), Cmd::Kind::None) << requestOf(next);
        EXPECT_EQ(state().reader.YOffset(), at);
        EXPECT_FALSE(state().reader.AtBottom());
    }
}

TEST_F(ReaderLoadingTest, AFailedChunkStopsEndWithTheError) {
    resize(80, 44);
    app->Update(answer(open(longTopic(3, 65)), served(7, idsFrom(1004, 1023))));
    Cmd first = press("end");
    Cmd second = app->Update(answer(first, served(7, askedIds(first))));
    ASSERT_EQ(askedIds(second), idsFrom(1044, 1063));
    EXPECT_EQ(app->Update(failure(second, "连接失败")).kind(), Cmd::Kind::None);
    EXPECT_FALSE(state().postsLoad.loading);
    EXPECT_EQ(statusLine().substr(0, 12), "连接失败");
    EXPECT_EQ(loadedIds(state()).size(), 43u);
    // The chunk that failed goes out again at the next End.
    EXPECT_EQ(askedIds(press("G")), idsFrom(1044, 1063));
}

TEST_F(ReaderLoadingTest, RateLimitWaitShowsWhileARequestIsInFlight) {
    resize(80, 24);
    app->Update(RateLimitMsg{7});
    EXPECT_EQ(statusLine().rfind("论坛限流，7 秒后重试...", 0), 0u) << "the first list is loading";
    showTopics(testing::topicRows(1, 3));
    EXPECT_EQ(statusLine().substr(0, 9), "列表：") << "the result ends the wait";
    app->Update(RateLimitMsg{3});
    EXPECT_EQ(statusLine().substr(0, 9), "列表：") << "nothing waits without a request";
}

}  // namespace
}  // namespace lm::tui

namespace lm::tui {
namespace {

// "/" searches the whole topic: the posts still missing are loaded first, then the match shows.
TEST_F(ReaderLoadingTest, SearchLoadsTheRestOfTheTopicFirst) {
    resize(80, 14);
    Cmd none = open(longTopic(3, 45));
    EXPECT_EQ(none.kind(), Cmd::Kind::None) << "the end is far";
    press("/");
    for (const char* k : {"p", "o", "s", "t", " ", "4", "2"}) press(k);
    Cmd chunk = press("enter");
    ASSERT_EQ(chunk.kind(), Cmd::Kind::Run);
    EXPECT_EQ(statusLine(), "正在搜索...");
    Cmd next = app->Update(answer(chunk, served(7, idsFrom(1004, 1023))));
    ASSERT_EQ(next.kind(), Cmd::Kind::Run) << "until every post is there";
    EXPECT_EQ(state().readerPostIndex, 0);
    app->Update(answer(next, served(7, idsFrom(1024, 1045))));
    EXPECT_EQ(statusLine(), "第 1/1 处");
    EXPECT_EQ(state().readerPostIndex, 41) << "post 42 is marked";
    EXPECT_NE(screen()[2].find("#42/45"), std::string::npos) << screen()[2];
}

// After a reply to a long topic the reader loads on to the new post and shows it.
TEST_F(ReaderLoadingTest, ASentReplyPastTheLoadedPostsIsLoadedAndShown) {
    resize(80, 14);
    open(longTopic(3, 45));
    press("r");
    app->Update(KeyMsg{"x", true});
    press("ctrl+o");
    const Cmd send = press("s");
    const Cmd reload = app->Update(answer(send, SentMsg{model::CreatePostResponse{1046, 7, 46, "", "", 0}}));
    Cmd chunk = app->Update(answer(reload, TopicMsg{longTopic(3, 46)}));
    for (std::int64_t first = 1004; first <= 1046; first += 20) {
        ASSERT_EQ(chunk.kind(), Cmd::Kind::Run) << "loads on from " << first;
        chunk = app->Update(answer(chunk, served(7, idsFrom(first, std::min<std::int64_t>(first + 19, 1046)))));
    }
    EXPECT_EQ(state().mode, Mode::Reader);
    EXPECT_EQ(state().readerPostIndex, 45) << "the new post is current";
    EXPECT_EQ(statusLine(), "已发送");
}

}  // namespace
}  // namespace lm::tui
