// The pure parts of read state and live updates: the timings batcher, the poll back-off, the
// message-bus positions and the decoders of its replies.
#include <gtest/gtest.h>

#include <string>

#include "api/message_bus.hpp"
#include "api/read_state.hpp"

namespace lm::api {
namespace {

using std::chrono::seconds;
using Clock = TimingsBatcher::Clock;

// The batcher takes the time as an argument and reads no clock here, so the tests step through
// minutes of schedule as offsets from this fixed point without sleeping.
const Clock::time_point t0{};

TEST(TimingsBatcher, AccumulatesCapsAndSendsAtMostEveryTenSeconds) {
    TimingsBatcher b;
    EXPECT_FALSE(b.Due(t0));
    b.AddReadingTime(7, 5'000);
    EXPECT_FALSE(b.Due(t0)) << "reading time alone is not sent";
    // Post 1 gets 40 s twice, 80 s in all, and is cut to 60 s. Topic time has its own sum: 5 s and
    // 70 s of reading make 75 s, cut to kMaxTimingMs.
    b.AddPost(7, 1, 40'000);
    b.AddPost(7, 1, 40'000);  // capped at 60 s
    b.AddPost(7, 2, 1'500);
    b.AddPost(7, 3, 0);       // ignored
    b.AddPost(7, 0, 1'000);   // no post 0
    b.AddReadingTime(7, 70'000);
    auto batch = b.Take(t0);
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->TopicID, 7);
    EXPECT_EQ(batch->TopicTimeMs, kMaxTimingMs);
    EXPECT_EQ(batch->Timings, (std::map<std::int64_t, std::int64_t>{{1, 60'000}, {2, 1'500}}));
    EXPECT_TRUE(b.InFlight());
    // Time added while a batch is in flight collects for the next one. It comes out below as {3:
    // 1'000}, without the posts already sent.
    b.AddPost(7, 3, 1'000);
    EXPECT_FALSE(b.Take(t0, TimingsBatcher::When::Now)) << "one request in flight at a time";
    b.Succeeded();
    EXPECT_FALSE(b.Take(t0 + seconds(9))) << "within ten seconds of the last";
    // When::Now skips the ten-second spacing, but not the wait for a request in flight, as the
    // refused take above shows.
    auto now = b.Take(t0 + seconds(9), TimingsBatcher::When::Now);
    ASSERT_TRUE(now) << "leaving the reader sends at once";
    EXPECT_EQ(now->Timings, (std::map<std::int64_t, std::int64_t>{{3, 1'000}}));
    b.Succeeded();
    b.AddPost(7, 4, 1'000);
    // The spacing runs from the last batch taken, even one taken with When::Now: t0 + 9 s plus ten
    // is t0 + 19 s, and the boundary itself is allowed.
    EXPECT_TRUE(b.Take(t0 + seconds(19)));
}

TEST(TimingsBatcher, AFailedBatchIsMergedRetriedOnScheduleThenDropped) {
    TimingsBatcher b;
    b.AddPost(7, 1, 50'000);
    auto now = t0;
    ASSERT_TRUE(b.Take(now));
    // Seconds from each failure to the next attempt: they start at 5 and double.
    const int waits[] = {5, 10, 20, 40};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Failed returns false while the batch is kept for another try and true once it is given
        // up.
        EXPECT_FALSE(b.Failed(now));
        b.AddPost(7, 1, 5'000);  // seen again meanwhile: merged, still capped
        ASSERT_TRUE(b.RetryAt());
        EXPECT_EQ(*b.RetryAt() - now, seconds(waits[i]));
        // One second early is refused even with When::Now, so leaving the reader can't cut a retry
        // wait short.
        EXPECT_FALSE(b.Take(now + seconds(waits[i]) - seconds(1), TimingsBatcher::When::Now));
        now += seconds(waits[i]);
        auto retried = b.Take(now);
        ASSERT_TRUE(retried);
        // The failed 50 s and the 5 s seen since give 55 s at i = 0 and 60 s at i = 1; from then
        // on the cap holds the sum at 60 s.
        EXPECT_EQ(retried->Timings.at(1), std::min<std::int64_t>(kMaxTimingMs, 55'000 + 5'000 * i));
    }
    // The fourth retry is in flight here, so post 2 is collected apart from it. Dropping the batch
    // loses post 1 and keeps post 2.
    b.AddPost(7, 2, 1'000);  // seen after the last attempt was taken
    EXPECT_TRUE(b.Failed(now)) << "dropped after the fourth retry";
    EXPECT_FALSE(b.RetryAt());
    auto rest = b.Take(now, TimingsBatcher::When::Now);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->Timings, (std::map<std::int64_t, std::int64_t>{{2, 1'000}}));
}

TEST(TimingsBatcher, ARateLimitedBatchWaitsItsRetryAfterWithinBounds) {
    struct Case {
        std::optional<seconds> retry_after;
        seconds want;
    };
    // The server's wait replaces the usual first wait of 5 s, but is held between one second and
    // one hour: 0 becomes 1 and 999'999 becomes 3600.
    const Case cases[] = {{seconds(30), seconds(30)}, {seconds(0), seconds(1)}, {seconds(999'999), seconds(3600)}};
    for (const auto& c : cases) {
        TimingsBatcher b;
        b.AddPost(3, 1, 1'000);
        ASSERT_TRUE(b.Take(t0));
        b.Failed(t0, c.retry_after);
        EXPECT_EQ(*b.RetryAt() - t0, c.want);
    }
}

TEST(PrintedTimings, OneSecondEachAtMostSixtyAPerRequest) {
    std::vector<std::int64_t> numbers;
    for (std::int64_t n = 1; n <= 130; ++n) numbers.push_back(n);
    numbers.push_back(5);  // printed twice: counted once
    // The 130 distinct numbers split into 60, 60 and 10, in rising order, so the second batch
    // starts at 61. Topic time is the sum of its posts, 60 × 1'000 ms for a full batch.
    const auto batches = PrintedTimings(9, numbers);
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].Timings.size(), 60u);
    EXPECT_EQ(batches[0].TopicTimeMs, 60'000);
    EXPECT_EQ(batches[1].Timings.begin()->first, 61);
    EXPECT_EQ(batches[2].Timings.size(), 10u);
    EXPECT_EQ(batches[2].TopicTimeMs, 10'000);
    for (const auto& batch : batches) {
        EXPECT_EQ(batch.TopicID, 9);
        for (const auto& [number, ms] : batch.Timings) EXPECT_EQ(ms, 1'000);
    }
    EXPECT_TRUE(PrintedTimings(9, {}).empty());
}

TEST(PollBackoff, DoublesToTwoMinutesAndRateLimitsWaitAtLeastFifteen) {
    PollBackoff b;
    std::vector<std::int64_t> got;
    // Each failure doubles the wait from 2 s; after 64 the next would be 128, so it stops at 120
    // and stays there.
    for (int i = 0; i < 8; ++i) got.push_back(b.Failed().count());
    EXPECT_EQ(got, (std::vector<std::int64_t>{2, 4, 8, 16, 32, 64, 120, 120}));
    b.Succeeded();
    EXPECT_EQ(b.Failed(), seconds(2));
    // Without a server wait this second failure would give 4 s. A given wait is raised to at least
    // 15 s, and may pass the two-minute limit up to an hour.
    EXPECT_EQ(b.Failed(seconds(3)), seconds(15));
    EXPECT_EQ(b.Failed(seconds(40)), seconds(40));
    EXPECT_EQ(b.Failed(seconds(99'999)), seconds(3600));
}

TEST(ParseRetryAfter, SecondsOnly) {
    EXPECT_EQ(ParseRetryAfter(" 12 "), seconds(12));
    EXPECT_EQ(ParseRetryAfter("0"), seconds(0));
    EXPECT_FALSE(ParseRetryAfter(""));
    EXPECT_FALSE(ParseRetryAfter("-3"));
    EXPECT_FALSE(ParseRetryAfter("Wed, 21 Oct 2015 07:28:00 GMT"));
    // Ten digits would fit a 32-bit integer, yet they are refused, so the limit is tighter than
    // overflow.
    EXPECT_FALSE(ParseRetryAfter("1234567890"));
}

TEST(BusChannels, StatusSetsPositionsAndOnlyNewMessagesOfWatchedChannelsPass) {
    BusChannels bus("0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(bus.Add("/topic/5"));
    ASSERT_TRUE(bus.Add("/latest"));
    // A channel name needs a leading slash, has no spaces and is at most kMaxBusChannelName long;
    // the last name here is one character over because of its slash.
    EXPECT_FALSE(bus.Add("topic/5"));
    EXPECT_FALSE(bus.Add(""));
    EXPECT_FALSE(bus.Add("/a b"));
    EXPECT_FALSE(bus.Add("/" + std::string(kMaxBusChannelName, 'x')));
    // A channel added without a position polls from -1.
    auto form = bus.PollForm();
    EXPECT_EQ(form, (http::Values{{"/topic/5", {"-1"}}, {"/latest", {"-1"}}, {"__seq", {"0"}}}));

    auto reply = DecodeBusReply(
        R"([{"global_id":-1,"message_id":-1,"channel":"/__status","data":{"/topic/5":7,"/latest":"x","/other":3}}])");
    ASSERT_TRUE(reply) << reply.error().message;
    // A status message only moves the positions of watched channels. It is not passed on to the
    // caller, and it doesn't start watching "/other".
    EXPECT_TRUE(bus.Apply(std::move(*reply)).empty());
    EXPECT_EQ(bus.Position("/topic/5"), 7);
    EXPECT_EQ(bus.Position("/latest"), 0) << "a position that is not a number reads as 0";
    EXPECT_FALSE(bus.Has("/other"));

    reply = DecodeBusReply(R"([
        {"global_id":10,"message_id":7,"channel":"/topic/5","data":{"id":1}},
        {"global_id":11,"message_id":8,"channel":"/topic/5","data":{"id":99,"post_number":4,"type":"created"}},
        {"global_id":12,"message_id":1,"channel":"/notification/2","data":{}},
        {"global_id":13,"message_id":2,"channel":"/latest","data":{"topic_id":5,"message_type":"latest"}}])");
    ASSERT_TRUE(reply) << reply.error().message;
    // Message 7 equals the position of "/topic/5" and is dropped as already seen, while 8 passes.
    // "/notification/2" is not watched. Message 2 on "/latest" is above its position 0 and passes.
    const auto passed = bus.Apply(std::move(*reply));
    ASSERT_EQ(passed.size(), 2u);
    EXPECT_EQ(DataInt(passed[0].Data, "id"), 99);
    EXPECT_EQ(DataText(passed[0].Data, "type"), "created");
    EXPECT_EQ(DataText(passed[1].Data, "message_type"), "latest");
    EXPECT_EQ(bus.Position("/topic/5"), 8);
    // Two replies were applied since the first form, yet the number went up by one: it counts the
    // forms built, so an extra PollForm call changes it.
    EXPECT_EQ(bus.PollForm().at("__seq"), std::vector<std::string>{"1"});

    // A topic reply's position starts a channel new to the poll, and only such a one.
    EXPECT_TRUE(bus.Add("/topic/6", 41));
    EXPECT_EQ(bus.Position("/topic/6"), 41);
    // Adding a watched channel again succeeds but leaves its position alone; taking the 3 would
    // replay messages up to 41.
    EXPECT_TRUE(bus.Add("/topic/6", 3));
    EXPECT_EQ(bus.Position("/topic/6"), 41);
    EXPECT_TRUE(bus.Add("/topic/7", -1));
    EXPECT_EQ(bus.Position("/topic/7"), -1);

    // A topic left and opened again keeps its position.
    bus.Remove("/topic/5");
    // Remove takes the channel out of the poll but remembers its position, so the plain Add below
    // resumes at 8 and not at -1.
    EXPECT_FALSE(bus.PollForm().count("/topic/5"));
    bus.Add("/topic/5");
    EXPECT_EQ(bus.Position("/topic/5"), 8);
}

TEST(DecodeBusReply, BoundsAndShapes) {
    struct Case {
        const char* name;
        std::string body;
        bool ok;
        std::size_t count;
    };
    std::string many = "[";
    // The loop runs to kMaxBusMessages inclusive, which makes one message more than allowed.
    for (std::size_t i = 0; i <= kMaxBusMessages; ++i) many += std::string(i ? "," : "") + R"({"channel":"/latest"})";
    many += "]";
    // An empty body counts as a reply without messages. One bad message fails the whole reply, but
    // the shape of "data" is left open for the readers of it.
    const Case cases[] = {
        {"empty body", "", true, 0},
        {"empty array", "[]", true, 0},
        {"not an array", R"({"channel":"/latest"})", false, 0},
        {"wrong type", R"([{"message_id":"x"}])", false, 0},
        {"too many", many, false, 0},
        {"long channel", R"([{"channel":"/)" + std::string(kMaxBusChannelName, 'c') + R"("}])", false, 0},
        {"data of any shape", R"([{"channel":"/latest","data":[1,"two",null]}])", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = DecodeBusReply(c.body);
        EXPECT_EQ(got.has_value(), c.ok);
        if (got) {
            EXPECT_EQ(got->size(), c.count);
        }
    }
    // A value that is no object has no "id", and DataInt answers 0 for it instead of failing.
    model::JsonValue none;
    EXPECT_EQ(DataInt(none, "id"), 0);
}

TEST(BusClientID, ThirtyTwoHexDigitsFreshEachTime) {
    const std::string a = NewBusClientID();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, NewBusClientID());
}

}  // namespace
}  // namespace lm::api
