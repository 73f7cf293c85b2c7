// Reading that counts: while the reader is shown a tick a second adds a second to every post on
// screen, and the batcher sends what was seen every ten seconds, when the reader is left and
// when the UI quits. And Enter on a topic read in part opens it at the first unread post.
#include <algorithm>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "base/terminal_text.hpp"
#include "tui/app.hpp"

namespace lm::tui {

using When = api::TimingsBatcher::When;

namespace {

constexpr std::chrono::milliseconds kTick{1'000};
constexpr std::int64_t kTickMs = 1'000;
// A retry timer fires this much after the retry is allowed, so that it never finds it early.
constexpr std::chrono::milliseconds kRetrySlack{50};

}  // namespace

Cmd App::loadTopicNear(std::int64_t id, std::int64_t postNumber, std::uint64_t request) const {
    return GuardedLoad(Load::Topic, request, [c = client, ctx = topicLoad.cancel, id, postNumber, request]() -> Message {
        auto got = c->TopicNear(ctx, id, postNumber);
        if (!got) return ErrMsg{got.error(), Load::Topic, request, ctx.Cancelled()};
        return TopicMsg{std::move(*got), request};
    });
}

Cmd App::requestTopicNear(std::int64_t id, std::int64_t postNumber) {
    const std::uint64_t request = topicLoad.startRead(requests, ctx);
    dropPendingJumps();
    topicOpenAt = -1;
    topicOpenNumber = postNumber;
    topicAfterSend = false;
    openAtPost = 0;
    topicWanted = id;
    topicError.clear();
    if (mode != Mode::Reader && !composing() && mode != Mode::Help) topicFrom = mode;
    return loadTopicNear(id, postNumber, request);
}

// A topic never opened, or read to its end, opens at its first post.
Cmd App::openTopicRow(const model::Topic& row) {
    if (row.LastReadPostNumber && *row.LastReadPostNumber > 0 && *row.LastReadPostNumber < row.HighestPostNumber)
        return requestTopicNear(row.ID, std::int64_t{*row.LastReadPostNumber} + 1);
    return requestTopic(row.ID, 0);
}

bool App::tracking() const {
    return live.on && client && client->ReadTracking() && !client->LoggedInUsername().empty();
}

Cmd App::readTick() {
    return Cmd::Tick(kTick, [] { return Msg(ReadTickMsg{}); });
}

Cmd App::applyReadTick() {
    live.tickArmed = false;
    if (!tracking() || mode != Mode::Reader || topic.ID <= 0) return {};
    const auto& posts = model::items(topic.PostStream.Posts);
    if (!posts.empty() && readerPostOffsets.size() == posts.size()) {
        const int top = std::clamp(reader.YOffset(), 0, reader.MaxYOffset());
        const int bottom = top + reader.Height();
        for (std::size_t i = 0; i < posts.size(); ++i) {
            const int start = readerPostOffsets[i];
            const int end = i + 1 < posts.size() ? readerPostOffsets[i + 1] : reader.TotalLines();
            if (start < bottom && end > top) live.timings.AddPost(topic.ID, posts[i].PostNumber, kTickMs);
        }
        live.timings.AddReadingTime(topic.ID, kTickMs);
    }
    live.tickArmed = true;
    return Cmd::Batch({sendTimings(When::Interval), readTick()});
}

Cmd App::sendTimings(When when) {
    auto batch = live.timings.Take(live.now(), when);
    if (!batch) return {};
    return GuardedLoad(Load::Timings, 0, [c = client, ctx = ctx, batch = std::move(*batch)]() -> Message {
        std::optional<std::chrono::seconds> retryAfter;
        auto done = c->SendTimings(ctx, batch, &retryAfter);
        if (!done) return TimingsMsg{done.error(), retryAfter};
        return TimingsMsg{};
    });
}

// A failure never stops reading: the batch waits for its retry, and the status line tells of
// the first failure only.
Cmd App::applyTimings(const TimingsMsg& got) {
    if (!got.Err) {
        live.timings.Succeeded();
        // What waits for a topic left meanwhile goes out now; while reading, with the interval.
        return sendTimings(mode == Mode::Reader ? When::Interval : When::Now);
    }
    live.timings.Failed(live.now(), got.RetryAfter);
    live.rateLimited = got.RetryAfter.has_value();
    if (!live.timingsWarned) {
        live.timingsWarned = true;
        status = SafeLine(fmt::format(fmt::runtime(kTimingsFailedStatus), got.Err->message));
    }
    return applyTimingsRetry();
}

// Arms the timer of the retry, or sends it when it is due.
Cmd App::applyTimingsRetry() {
    const auto retryAt = live.timings.RetryAt();
    if (!retryAt) return {};
    const auto now = live.now();
    if (now >= *retryAt) {
        live.timingsRetryArmed = false;
        return sendTimings(When::Now);
    }
    if (live.timingsRetryArmed) return {};
    live.timingsRetryArmed = true;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*retryAt - now) + kRetrySlack;
    return Cmd::Tick(wait, [] { return Msg(TimingsRetryMsg{}); });
}

std::vector<api::TimingsBatch> App::LastTimings() {
    std::vector<api::TimingsBatch> out;
    if (!tracking()) return out;
    const auto now = live.now();
    // The request the quit cut off goes again.
    if (live.timings.InFlight()) {
        live.timings.Failed(now);
        live.rateLimited = false;
    }
    // The waits between retries do not hold up the last request; the forum's Retry-After does.
    auto at = now;
    if (const auto retryAt = live.timings.RetryAt(); retryAt && !live.rateLimited) at = std::max(now, *retryAt);
    while (auto batch = live.timings.Take(at, When::Now)) {
        out.push_back(std::move(*batch));
        live.timings.Succeeded();
    }
    return out;
}

void sendLastTimings(const std::shared_ptr<api::Client>& client, std::vector<api::TimingsBatch> batches,
                     std::chrono::milliseconds limit) {
    if (!client || batches.empty()) return;
    const Context cancel = Context::WithCancel();
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::thread sender([&client, &batches, &finished, cancel] {
        for (const auto& batch : batches) {
            if (cancel.Cancelled()) break;
            (void)client->SendTimings(cancel, batch);
        }
        finished.set_value();
    });
    if (done.wait_for(limit) != std::future_status::ready) cancel.Cancel();
    sender.join();
}

}  // namespace lm::tui
