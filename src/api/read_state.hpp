#pragma once
// What a member has read, told to the forum: the timings of one topic's posts (POST /topics/timings),
// gathered by a TimingsBatcher that decides when a batch goes out and what happens to a batch that
// failed. The batcher and the poll back-off are plain values with no clock of their own: the caller
// hands in the time, so they run the same in the UI's loop, the CLI and the tests.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace lm::api {

// The most one post's time, and a request's topic_time, may say, in milliseconds.
inline constexpr std::int64_t kMaxTimingMs = 60'000;

// A Retry-After header in whole seconds (a date is not used); nullopt when it is not a plain number.
// Values beyond nine digits are refused.
std::optional<std::chrono::seconds> ParseRetryAfter(std::string_view header);

// One timings request: the milliseconds each post number was seen, and the reading time.
struct TimingsBatch {
    std::int64_t TopicID = 0;
    std::int64_t TopicTimeMs = 0;
    std::map<std::int64_t, std::int64_t> Timings;  // post number -> ms, each within 1..kMaxTimingMs

    bool Empty() const { return Timings.empty(); }
};

// The batches of `lm read --mark-read`: `ms_each` for every post number given (in order, each once),
// at most kMaxTimingMs in total per batch, topic_time the batch's total.
std::vector<TimingsBatch> PrintedTimings(std::int64_t topic_id, const std::vector<std::int64_t>& post_numbers,
                                         std::int64_t ms_each = 1'000);

// Gathers what was seen and hands out the requests to send. One request is in flight at a time; a
// batch that failed is merged back into what is waiting for its topic and tried again after 5, 10,
// 20 and 40 seconds (a 429: after its Retry-After), then dropped.
class TimingsBatcher {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kSendEvery{10};
    static constexpr std::chrono::seconds kRetryAfter[] = {std::chrono::seconds(5), std::chrono::seconds(10),
                                                           std::chrono::seconds(20), std::chrono::seconds(40)};
    // The longest Retry-After a 429 is granted.
    static constexpr std::chrono::seconds kMaxRetryAfter{3600};

    // `ms` more of post `post_number` seen; values at or below 0 are ignored, each post's sum stops at
    // kMaxTimingMs.
    void AddPost(std::int64_t topic_id, std::int64_t post_number, std::int64_t ms);
    // `ms` more reading time of the topic (topic_time), at most kMaxTimingMs a batch.
    void AddReadingTime(std::int64_t topic_id, std::int64_t ms);

    enum class When {
        Interval,  // while reading: only kSendEvery after the last request went out
        Now,       // leaving the reader or quitting: whatever waits, at once
    };
    // Whether Take would hand out a batch now.
    bool Due(Clock::time_point now, When when = When::Interval) const;
    // The next request to send, taken out of what waits (the lowest topic id first); nothing while a
    // request is in flight, while a failed one waits for its retry, or (Interval) within kSendEvery of
    // the last. The caller reports its outcome with Succeeded or Failed.
    std::optional<TimingsBatch> Take(Clock::time_point now, When when = When::Interval);
    void Succeeded();
    // The request in flight failed: merged back, to be retried, or dropped after its fifth failure.
    // `retry_after`: the wait a 429 asked for. Returns whether the batch was dropped.
    bool Failed(Clock::time_point now, std::optional<std::chrono::seconds> retry_after = std::nullopt);

    bool InFlight() const { return inFlight_.has_value(); }
    bool Pending() const { return !waiting_.empty(); }
    // When the next retry is allowed; nullopt when no failed batch waits.
    std::optional<Clock::time_point> RetryAt() const { return retryAt_; }

private:
    void merge(const TimingsBatch& batch);

    std::map<std::int64_t, TimingsBatch> waiting_;  // by topic id
    std::optional<TimingsBatch> inFlight_;
    std::optional<Clock::time_point> lastSent_;
    std::optional<Clock::time_point> retryAt_;
    int failures_ = 0;  // of the batch in flight, counting its earlier attempts
};

// The wait before the next message-bus poll after a failure: 2, 4, 8 … 120 seconds; a 429 its
// Retry-After, at least 15 seconds (at most kMaxRetryAfter). A reply resets it.
class PollBackoff {
public:
    static constexpr std::chrono::seconds kFirst{2};
    static constexpr std::chrono::seconds kMax{120};
    static constexpr std::chrono::seconds kRateLimitedAtLeast{15};
    static constexpr std::chrono::seconds kMaxRetryAfter{3600};

    std::chrono::seconds Failed(std::optional<std::chrono::seconds> retry_after = std::nullopt);
    void Succeeded() { next_ = kFirst; }

private:
    std::chrono::seconds next_ = kFirst;
};

}  // namespace lm::api
