#include "api/read_state.hpp"

#include <algorithm>
#include <iterator>

namespace lm::api {
namespace {

std::int64_t capped(std::int64_t a, std::int64_t b) { return std::min(kMaxTimingMs, a + b); }

}  // namespace

std::optional<std::chrono::seconds> ParseRetryAfter(std::string_view header) {
    while (!header.empty() && (header.front() == ' ' || header.front() == '\t')) header.remove_prefix(1);
    while (!header.empty() && (header.back() == ' ' || header.back() == '\t')) header.remove_suffix(1);
    if (header.empty() || header.size() > 9 || header.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::int64_t seconds = 0;
    for (const char c : header) seconds = seconds * 10 + (c - '0');
    return std::chrono::seconds(seconds);
}

std::vector<TimingsBatch> PrintedTimings(std::int64_t topic_id, const std::vector<std::int64_t>& post_numbers,
                                         std::int64_t ms_each) {
    ms_each = std::clamp<std::int64_t>(ms_each, 1, kMaxTimingMs);
    std::vector<TimingsBatch> out;
    for (const std::int64_t number : post_numbers) {
        if (number < 1) continue;
        bool seen = false;
        for (const auto& batch : out) seen = seen || batch.Timings.count(number) != 0;
        if (seen) continue;
        if (out.empty() || out.back().TopicTimeMs + ms_each > kMaxTimingMs) {
            out.push_back(TimingsBatch{topic_id, 0, {}});
        }
        out.back().Timings[number] = ms_each;
        out.back().TopicTimeMs += ms_each;
    }
    return out;
}

void TimingsBatcher::AddPost(std::int64_t topic_id, std::int64_t post_number, std::int64_t ms) {
    if (ms <= 0 || post_number < 1) return;
    TimingsBatch& batch = waiting_[topic_id];
    batch.TopicID = topic_id;
    std::int64_t& value = batch.Timings[post_number];
    value = capped(value, std::min(ms, kMaxTimingMs));
}

void TimingsBatcher::AddReadingTime(std::int64_t topic_id, std::int64_t ms) {
    if (ms <= 0) return;
    TimingsBatch& batch = waiting_[topic_id];
    batch.TopicID = topic_id;
    batch.TopicTimeMs = capped(batch.TopicTimeMs, std::min(ms, kMaxTimingMs));
}

bool TimingsBatcher::Due(Clock::time_point now, When when) const {
    if (inFlight_) return false;
    if (retryAt_ && now < *retryAt_) return false;
    // A retry keeps its own schedule; otherwise, while reading, one request each kSendEvery.
    if (when == When::Interval && !retryAt_ && lastSent_ && now < *lastSent_ + kSendEvery) return false;
    // Reading time alone, with no post seen, tells the forum nothing.
    return std::any_of(waiting_.begin(), waiting_.end(), [](const auto& entry) { return !entry.second.Empty(); });
}

std::optional<TimingsBatch> TimingsBatcher::Take(Clock::time_point now, When when) {
    if (!Due(now, when)) return std::nullopt;
    auto it = std::find_if(waiting_.begin(), waiting_.end(), [](const auto& entry) { return !entry.second.Empty(); });
    inFlight_ = std::move(it->second);
    waiting_.erase(it);
    lastSent_ = now;
    return inFlight_;
}

void TimingsBatcher::Succeeded() {
    inFlight_.reset();
    retryAt_.reset();
    failures_ = 0;
}

void TimingsBatcher::merge(const TimingsBatch& batch) {
    TimingsBatch& into = waiting_[batch.TopicID];
    into.TopicID = batch.TopicID;
    into.TopicTimeMs = capped(into.TopicTimeMs, batch.TopicTimeMs);
    for (const auto& [number, ms] : batch.Timings) {
        std::int64_t& value = into.Timings[number];
        value = capped(value, ms);
    }
}

bool TimingsBatcher::Failed(Clock::time_point now, std::optional<std::chrono::seconds> retry_after) {
    if (!inFlight_) return false;
    const TimingsBatch batch = std::move(*inFlight_);
    inFlight_.reset();
    ++failures_;
    constexpr int kRetries = static_cast<int>(std::size(kRetryAfter));
    if (failures_ > kRetries) {
        // Given up: what was seen since it was taken still waits, without the failed part.
        failures_ = 0;
        retryAt_.reset();
        return true;
    }
    merge(batch);
    std::chrono::seconds wait = kRetryAfter[failures_ - 1];
    if (retry_after) wait = std::clamp(*retry_after, std::chrono::seconds(1), kMaxRetryAfter);
    retryAt_ = now + wait;
    return false;
}

std::chrono::seconds PollBackoff::Failed(std::optional<std::chrono::seconds> retry_after) {
    const std::chrono::seconds wait = next_;
    next_ = std::min(kMax, next_ * 2);
    if (retry_after) return std::clamp(*retry_after, kRateLimitedAtLeast, kMaxRetryAfter);
    return wait;
}

}  // namespace lm::api
