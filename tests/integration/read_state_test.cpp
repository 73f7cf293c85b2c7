// Read state against the sandbox: `lm read --mark-read` tells the forum what was printed (and plain
// `lm read` tells it nothing), --from and --unread start where asked, and --follow prints a post
// another user makes while it waits, until SIGTERM.
#include <signal.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/client.hpp"
#include "base/context.hpp"
#include "http/transport.hpp"
#include "shared_sandbox.hpp"

namespace lm::testing {
namespace {

using nlohmann::json;

// Fixture for tests that run the real commands through `lm` and then judge them by the request log
// `sandbox` keeps. Helpers that run a command or call the control add to that same log, so counts
// are taken per path rather than over the whole log.
class ReadState : public SharedSandbox<ReadState> {
public:
    // Polls nothing answers are held one second, so a test that waits for one does not take 25.
    static std::vector<std::string> sandboxArgs() { return {"--bus-hold-ms", "1000"}; }

protected:
    // The tests count requests from zero and expect topic 11 to be read only to post 1, so none
    // may inherit the log, login or read position of the test before it.
    void SetUp() override { freshStart(); }

    // Asks through the real command, so the ids come in the order `lm unread` lists them;
    // comparing two results compares that order too.
    std::vector<std::int64_t> unreadIds() {
        auto r = lm->run({"unread", "--json"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::int64_t> out;
        const json page = json::parse(r.out);
        for (const auto& topic : page["Topics"]) out.push_back(topic["id"].get<std::int64_t>());
        return out;
    }

    // The path must match exactly and excludes the query, which the log keeps in its own field: a
    // request for /t/26/18.json?track_visit=true is found under "/t/26/18.json". Each call reads
    // the log anew, so a loop can wait on it.
    std::vector<json> requestsTo(const std::string& path) {
        std::vector<json> out;
        for (const auto& r : sandbox->requests()) {
            if (r["path"] == path) out.push_back(r);
        }
        return out;
    }

    // The sandbox's control: a reply to `topic` by `user`.
    void postAs(const std::string& user, int topic, const std::string& raw, const std::string& more = "") {
        // Nothing is escaped here: `raw` must come percent-encoded, as in "live%20reply%20here",
        // and `more` must start with its own "&".
        control("/__sandbox/post?topic=" + std::to_string(topic) + "&user=" + user + "&raw=" + raw + more);
    }
    // Sends with a transport of its own, so neither the login of `lm` nor a client under test is
    // involved. A failed ASSERT returns from this helper only; the calling test is marked failed
    // but runs on.
    void control(const std::string& path_and_query) {
        http::Transport transport(std::chrono::seconds(10));
        http::HttpRequest req{"POST", sandbox->url() + path_and_query, {"Connection: close"}, std::string()};
        auto res = transport.Do(Context::Background(), req);
        ASSERT_TRUE(res) << res.error().message;
        ASSERT_EQ(res->status, 200) << res->body;
    }
};

// The demo account's history: topic 11 read to post 1 of 3, topic 26 to post 19 of 21.
constexpr int kPartlyRead = 11;

TEST_F(ReadState, MarkReadChangesWhatUnreadListsAndPlainReadDoesNot) {
    loginDemo();
    const auto before = unreadIds();
    ASSERT_NE(before.size(), 0u);
    // Without this the later check that the topic is gone could pass without anything having
    // changed.
    ASSERT_NE(std::find(before.begin(), before.end(), kPartlyRead), before.end());

    ASSERT_EQ(lm->run({"read", std::to_string(kPartlyRead)}).status, 0);
    EXPECT_TRUE(requestsTo("/topics/timings").empty());
    EXPECT_EQ(unreadIds(), before);

    auto r = lm->run({"read", "--mark-read", std::to_string(kPartlyRead)});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto sent = requestsTo("/topics/timings");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["method"], "POST");
    // Every printed post counts 1000 ms, including post 1, which was already read: three posts
    // give a topic_time of 3000. The sandbox logs each form value as an array.
    EXPECT_EQ(sent[0]["form"],
              json::parse(R"({"timings[1]":["1000"],"timings[2]":["1000"],"timings[3]":["1000"],
                              "topic_id":["11"],"topic_time":["3000"]})"));
    EXPECT_EQ(sent[0]["headers"]["x-silence-logger"], "true");
    EXPECT_EQ(sent[0]["headers"]["discourse-background"], "true");
    EXPECT_TRUE(sent[0]["headers"].contains("x-csrf-token"));
    const auto after = unreadIds();
    EXPECT_EQ(std::find(after.begin(), after.end(), kPartlyRead), after.end());
    // Together with the check above: topic 11 left the list and the number of the others did not
    // change.
    EXPECT_EQ(after.size() + 1, before.size());
}

TEST_F(ReadState, MarkReadOfAWholeTopicSplitsAtSixtySeconds) {
    loginDemo();
    auto r = lm->run({"read", "--all", "--mark-read", "900000"});  // 500 posts
    ASSERT_EQ(r.status, 0) << r.err;
    const auto sent = requestsTo("/topics/timings");
    // 500 posts at one second each, at most 60 to a request: eight full requests carry 480 and a
    // ninth carries the last 20.
    ASSERT_EQ(sent.size(), 9u);
    std::size_t posts = 0;
    for (const auto& request : sent) {
        // The form holds one field per post plus topic_id and topic_time, so a full request has 62
        // fields for 60 posts.
        const std::size_t n = request["form"].size() - 2;
        EXPECT_LE(n, 60u);
        EXPECT_EQ(request["form"]["topic_time"][0], std::to_string(n * 1000));
        posts += n;
    }
    EXPECT_EQ(posts, 500u);
}

TEST_F(ReadState, NothingIsSentWithoutALoginOrWithTrackingOff) {
    auto anonymous = lm->run({"read", "--mark-read", "11"});
    EXPECT_EQ(anonymous.status, 1);
    EXPECT_EQ(anonymous.out, "");
    EXPECT_EQ(anonymous.err, "需要登录：请先运行 lm login\n");
    // The login check comes before any network use: not even the topic is fetched.
    EXPECT_EQ(sandbox->requestCount(), 0u);

    loginDemo();
    lm->env["LM_READ_TRACKING"] = "off";
    auto off = lm->run({"read", "--mark-read", "11"});
    // Tracking switched off is no failure: the topic is printed to its last post, the status is 0,
    // and the note goes to stderr, which keeps stdout clean for the text.
    EXPECT_EQ(off.status, 0) << off.err;
    EXPECT_NE(off.out.find("#3 "), std::string::npos);
    EXPECT_EQ(off.err, "LM_READ_TRACKING=off：未发送阅读进度\n");
    EXPECT_TRUE(requestsTo("/topics/timings").empty());
}

// A refused or redirected timings request fails the command after the topic was printed.
TEST_F(ReadState, TimingsThatWereNotTakenAreAnError) {
    loginDemo();
    struct Case {
        const char* fault;
        const char* want;
    };
    // Each fault is limited to the timings path, so fetching the topic still works. The wanted
    // texts are only beginnings; the second stops just before the redirect's target.
    const Case cases[] = {
        {"kind=html500&path=/topics/timings", "阅读进度未能同步: HTTP 500: Oops - Error 500\n"},
        {"kind=redirect&status=302&path=/topics/timings&location=/latest.json", "阅读进度未能同步: POST /topics/timings 被重定向到 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        sandbox->fault(c.fault);
        auto r = lm->run({"read", "--mark-read", "11"});
        // Cleared before the checks, so that neither the next case nor the `unread` after the loop
        // runs into it.
        sandbox->clearFault();
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("#3 "), std::string::npos);
        EXPECT_EQ(r.err.rfind(c.want, 0), 0u) << r.err;
    }
    // The comma belongs to the pattern: it keeps an id such as 110 from matching.
    auto r = lm->run({"unread", "--json"});
    EXPECT_NE(r.out.find("\"id\": 11,"), std::string::npos) << "still unread";
}

TEST_F(ReadState, FromPrintsTheHeaderAndThePostsFromP) {
    auto r = lm->run({"read", "--from", "18", "26"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The title and reply count are printed even though the output starts in the middle of the
    // topic.
    EXPECT_EQ(r.out.rfind("Big Filler Topic 1\n回复:20 ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("#17 "), std::string::npos);
    for (const char* n : {"\n#18 ", "\n#21 "}) EXPECT_NE(r.out.find(n), std::string::npos) << n;
    const auto window = requestsTo("/t/26/18.json");
    ASSERT_EQ(window.size(), 1u);
    EXPECT_EQ(window[0]["query"], "track_visit=true");

    // Past the window's posts, --all goes on to the end: the whole topic but its first post.
    auto whole = lm->run({"read", "--all", "900001"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    auto all = lm->run({"read", "--from", "2", "--all", "900001"});
    ASSERT_EQ(all.status, 0) << all.err;
    const std::size_t first = whole.out.find("#1 ");
    const std::size_t second = whole.out.find("\n#2 ");
    ASSERT_NE(second, std::string::npos);
    // Joins what precedes "#1 " to what starts at "#2 "; the + 1 skips the newline found in front
    // of "#2 ", which still belongs to post 1. Comparing inside EXPECT_TRUE keeps a failure from
    // dumping both long texts.
    EXPECT_TRUE(all.out == whole.out.substr(0, first) + whole.out.substr(second + 1));
}

TEST_F(ReadState, UnreadStartsAtTheFirstUnreadPostOrSaysThereIsNone) {
    loginDemo();
    auto r = lm->run({"read", "--unread", std::to_string(kPartlyRead)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("\n#1 "), std::string::npos);
    EXPECT_NE(r.out.find("\n#2 "), std::string::npos) << r.out;
    // Post 1 is read, so the window is requested from post 2.
    EXPECT_EQ(requestsTo("/t/11/2.json").size(), 1u);

    ASSERT_EQ(lm->run({"read", "--unread", "--mark-read", std::to_string(kPartlyRead)}).status, 0);
    auto none = lm->run({"read", "--unread", std::to_string(kPartlyRead)});
    // Having nothing to read is a success with empty stdout; only stderr says why.
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "没有未读帖子\n");
}

TEST_F(ReadState, FollowPrintsAPostAnotherUserMakesAndEndsOnSigterm) {
    auto follow = lm->start({"read", "--follow", std::to_string(kPartlyRead)});
    auto pollCount = [&] {
        std::size_t n = 0;
        // rfind with position 0 tests for a prefix, and the bool adds 0 or 1 to the count.
        for (const auto& r : sandbox->requests()) n += r["path"].get<std::string>().rfind("/message-bus/", 0) == 0;
        return n;
    };
    // The first poll starts from the topic reply's message_bus_last_id: a post made from then on is
    // not missed, however soon it comes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pollCount() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(pollCount(), 1u);
    postAs("lark", kPartlyRead, "live%20reply%20here");
    // The post is fetched by its id once its message arrives.
    while (requestsTo("/t/11/posts.json").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(requestsTo("/t/11/posts.json").size(), 1u);
    // The log shows the fetch was requested, not that its reply was printed; a SIGTERM sent right
    // away could come before the output.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    follow->kill(SIGTERM);
    const auto done = follow->wait();
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.err, "");
    // The topic had three posts, so the new one is number 4. `at` is the newline before its
    // heading, which also ends the separator line above.
    const std::size_t at = done.out.find("\n#4 云雀  ");
    ASSERT_NE(at, std::string::npos) << done.out;
    EXPECT_EQ(done.out.find("\n#4 ", at + 1), std::string::npos) << "printed once";
    const std::string block = done.out.substr(at + 1);
    EXPECT_NE(block.find("\n\nlive reply here\n"), std::string::npos) << block;
    // The new block ends with the separator line every post ends with: nothing was cut off.
    const std::size_t line = done.out.rfind('\n', at - 1);
    // Takes the separator with its closing newline: with `line` at 100 and `at` at 181 it is 81
    // characters, 80 visible ones and the newline.
    const std::string separator = done.out.substr(line + 1, at - line);
    // An empty line would give just "\n", and then any block ending in a newline would pass the
    // next check.
    ASSERT_GT(separator.size(), 1u);
    EXPECT_EQ(block.substr(block.size() - separator.size()), separator);
    bool first = true;
    bool anonymous = true;
    for (const auto& r : sandbox->requests()) {
        const std::string path = r["path"];
        if (path.rfind("/message-bus/", 0) != 0) continue;
        EXPECT_EQ(r["headers"]["dont-chunk"], "true");
        EXPECT_EQ(r["headers"]["x-silence-logger"], "true");
        // The client id between the two fixed parts is 32 characters long.
        EXPECT_EQ(path.size(), std::string("/message-bus/").size() + 32 + std::string("/poll").size());
        anonymous = anonymous && !r["headers"].contains("cookie");
        if (first) {
            EXPECT_NE(r["form"]["/topic/11"], json::array({"-1"})) << "a position from the topic reply";
        }
        first = false;
    }
    EXPECT_TRUE(anonymous) << "no login: no cookie";
}

// The forum client's poll against the sandbox's bus: a logged-in member's channels, each message once.
TEST_F(ReadState, TheBusCarriesPostsEditsAndNotifications) {
    loginDemo();
    auto made = api::NewClient(sandbox->url(), lm->sessionPath());
    ASSERT_TRUE(made) << made.error().message;
    // `made` owns the client, so it has to outlive this reference.
    api::Client& client = **made;
    const auto ctx = Context::Background();
    auto me = client.CurrentUser(ctx);
    ASSERT_TRUE(me) << me.error().message;
    api::BusChannels bus;
    for (const auto& channel : {api::NotificationChannel(me->ID), std::string(api::kLatestChannel), api::TopicChannel(11)})
        ASSERT_TRUE(bus.Add(channel));
    // `bus` is both what the poll asks for and what Apply updates from the reply, so the calls
    // must stay paired and in order for a message to be seen once. A failed poll is recorded and
    // yields no messages.
    auto poll = [&] {
        auto reply = client.PollBus(ctx, bus);
        EXPECT_TRUE(reply) << reply.error().message;
        return reply ? bus.Apply(std::move(*reply)) : std::vector<api::BusMessage>{};
    };
    EXPECT_TRUE(poll().empty()) << "the first poll is answered with the positions";

    // The member's own reply, then another user's reply to it: the topic, the latest list, and the
    // member's notification count.
    auto mine = lm->run({"reply", "--yes", "--body", "mine", "11"});
    ASSERT_EQ(mine.status, 0) << mine.err;
    std::vector<std::string> channels;
    for (const auto& m : poll()) channels.push_back(m.Channel + " " + api::DataText(m.Data, "type"));
    // The /latest message has no "type", hence the trailing blank. The member's own reply brings
    // no message on the notification channel.
    EXPECT_EQ(channels, (std::vector<std::string>{"/latest ", "/topic/11 created"}));
    postAs("lark", 11, "theirs", "&reply_to_post_number=4");
    std::map<std::string, api::BusMessage> got;
    // emplace keeps the first message of a channel, so the size check below counts channels, not
    // messages.
    for (auto& m : poll()) got.emplace(m.Channel, std::move(m));
    ASSERT_EQ(got.size(), 3u);
    ASSERT_TRUE(got.count(api::NotificationChannel(me->ID)));
    EXPECT_EQ(api::DataInt(got[api::NotificationChannel(me->ID)].Data, "unread_notifications"),
              me->UnreadNotifications + 1);
    const auto& created = got[api::TopicChannel(11)].Data;
    const std::int64_t theirs = api::DataInt(created, "id");
    // The member's own reply became post 4, so this one is 5.
    EXPECT_EQ(api::DataInt(created, "post_number"), 5);
    EXPECT_EQ(api::DataText(created, "type"), "created");

    control("/__sandbox/edit?post=" + std::to_string(theirs) + "&raw=edited");
    const auto edited = poll();
    // An edit is announced on the topic's channel alone.
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(api::DataText(edited[0].Data, "type"), "revised");
    EXPECT_EQ(api::DataInt(edited[0].Data, "id"), theirs);
    // Polls carry the session cookie: the notification channel is the member's own.
    const auto polls = requestsTo("/message-bus/" + bus.ClientID() + "/poll");
    ASSERT_FALSE(polls.empty());
    EXPECT_NE(polls.back()["headers"]["cookie"].get<std::string>().find("_t="), std::string::npos);
}

// A forum that answers every poll at once is not asked in a tight loop: polls start at most every
// 100 ms.
class FollowAgainstAnEagerBus : public SharedSandbox<FollowAgainstAnEagerBus> {
public:
    static std::vector<std::string> sandboxArgs() { return {"--bus-hold-ms", "0"}; }
};

TEST_F(FollowAgainstAnEagerBus, PollsAreSpaced) {
    // This fixture has no SetUp of its own, so the test starts afresh itself.
    freshStart();
    auto follow = lm->start({"read", "--follow", "11"});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    follow->kill(SIGTERM);
    EXPECT_EQ(follow->wait().status, 0);
    std::size_t polls = 0;
    for (const auto& r : sandbox->requests()) polls += r["path"].get<std::string>().rfind("/message-bus/", 0) == 0;
    // Without a lower bound, a command that never polled would pass as well spaced.
    EXPECT_GE(polls, 1u);
    // One second at 100 ms apart allows about ten polls; two more leave room for the time until
    // the signal takes effect.
    EXPECT_LE(polls, 12u) << "one poll every 100 ms at the most";
}

}  // namespace
}  // namespace lm::testing
