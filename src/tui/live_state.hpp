#pragma once
// What the UI keeps while it runs with a login: the timings of what is read (sent to the forum in
// batches) and the message-bus poll that brings replies, new topics and the notification count
// while the screen stays open. The messages below are the results of their commands and timers.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/message_bus.hpp"
#include "api/read_state.hpp"
#include "base/result.hpp"
#include "model/records.hpp"

namespace lm::tui {

// The reader's one-second tick: every post on screen counts one more second.
struct ReadTickMsg {};

// A timings request ended: Err empty on success; RetryAfter is what a 429 asked for.
struct TimingsMsg {
    std::optional<Error> Err;
    std::optional<std::chrono::seconds> RetryAfter;
};

// A failed timings request may be tried again now.
struct TimingsRetryMsg {};

// The logged-in user (/session/current.json), asked for the notification channel's user id; the
// first step of the live connection, answering busLoad's request. A failed step of it comes back
// as an ErrMsg for Load::Bus.
struct BusUserMsg {
    model::CurrentUser User;
    std::uint64_t Request = 0;
};

// One message-bus poll came back, answering busLoad's request.
struct BusMsg {
    std::vector<api::BusMessage> Messages;
    std::uint64_t Request = 0;
};

// The wait after a failed poll (or user request) is over; it applies only while `Request` is
// still busLoad's latest.
struct BusRetryMsg {
    std::uint64_t Request = 0;
};

// A post of the topic shown, fetched because the bus said it was created or changed.
struct LivePostMsg {
    std::int64_t TopicID = 0;
    std::int64_t PostID = 0;
    std::string Type;  // the bus message's type: "created", "revised", …
    std::vector<model::Post> Posts;  // a failure comes back as an ErrMsg for Load::LivePost
};

inline constexpr const char* kTimingsFailedStatus = "阅读进度未能同步: {}";
inline constexpr const char* kFreshTopicsStatus = "有 {} 个新主题或新回复，按 . 刷新";
inline constexpr const char* kNewReplyStatus = "新回复: #{} {}";
inline constexpr const char* kDeletedPostText = "（帖子已删除）";
// What quitting waits at most for the last timings request.
inline constexpr std::chrono::milliseconds kLastTimingsWait{2'000};

struct LiveState {
    using Clock = api::TimingsBatcher::Clock;

    bool on = false;  // set by the real run; an App in the tests runs without it unless asked
    std::function<Clock::time_point()> now = [] { return Clock::now(); };

    // Reading time.
    api::TimingsBatcher timings;
    bool tickArmed = false;          // a tick is on its way
    bool timingsWarned = false;      // the one status text of a failure was shown
    bool timingsRetryArmed = false;  // a timer waits for the retry of a failed request
    bool rateLimited = false;        // the failed request's wait is the forum's Retry-After
    std::int64_t readingTopic = 0;   // the topic whose reader was shown after the last message

    // Message bus.
    api::BusChannels channels;
    api::PollBackoff backoff;
    std::int64_t userID = 0;
    std::int64_t notificationCount = 0;  // unread + unread high priority
    std::int64_t watchedTopic = 0;       // the topic channel polled
    Clock::time_point lastPollStart{};
    int fetching = 0;                    // posts the bus named, being fetched
    std::set<std::int64_t> freshTopics;  // topics created or bumped since the latest list loaded
};

}  // namespace lm::tui
