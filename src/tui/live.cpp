// Live updates: with a login the UI keeps one message-bus poll open, on the member's notification
// channel, /latest, /new and the channel of the topic the reader shows. A reply starts the next
// poll at once; a failure waits as PollBackoff says. Opening or leaving a topic cancels the poll
// in flight and starts one with the new channels (their positions kept).
#include <algorithm>

#include <fmt/format.h>

#include "base/terminal_text.hpp"
#include "tui/app.hpp"

namespace lm::tui {

using When = api::TimingsBatcher::When;

namespace {

// The most topics the "new topics" note counts.
constexpr std::size_t kMaxFreshTopics = 1'000;
// The most posts named by the bus that are fetched at a time; the others show with the next reload.
constexpr int kMaxLiveFetches = 8;
// A notification count beyond this is the forum's mistake.
constexpr std::int64_t kMaxNotificationCount = 1'000'000;

bool changesPost(const std::string& type) {
    return type == "revised" || type == "rebaked" || type == "liked" || type == "unliked" || type == "acted";
}

std::int64_t count(const model::JsonValue& data, std::string_view key) {
    return std::clamp<std::int64_t>(api::DataInt(data, key), 0, kMaxNotificationCount);
}

}  // namespace

Cmd App::afterUpdate() {
    std::vector<Cmd> cmds;
    // The reader stays behind the composer and the help screen; a list or another screen leaves it.
    std::int64_t reading = live.readingTopic;
    if (mode == Mode::Reader) reading = topic.ID;
    else if (mode == Mode::List || mode == Mode::Categories || mode == Mode::Notifications) reading = 0;
    if (reading != live.readingTopic) {
        if (live.readingTopic != 0 && tracking()) cmds.push_back(sendTimings(When::Now));
        live.readingTopic = reading;
    }
    if (tracking() && mode == Mode::Reader && topic.ID > 0 && !live.tickArmed) {
        live.tickArmed = true;
        cmds.push_back(readTick());
    }
    if (reading != live.watchedTopic) {
        if (live.watchedTopic > 0) live.channels.Remove(api::TopicChannel(live.watchedTopic));
        if (reading > 0) live.channels.Add(api::TopicChannel(reading), topic.MessageBusLastID);
        live.watchedTopic = reading;
        // A poll in flight names the old channels: it gives way to one with the new.
        if (live.userID > 0 && busLoad.loading) cmds.push_back(requestPoll());
    }
    return Cmd::Batch(std::move(cmds));
}

Cmd App::requestBusUser() {
    const std::uint64_t request = busLoad.startRead(requests, ctx);
    return GuardedLoad(Load::Bus, request, [c = client, cx = busLoad.cancel, request]() -> Message {
        auto user = c->CurrentUser(cx);
        if (!user) return ErrMsg{user.error(), Load::Bus, request, cx.Cancelled()};
        return BusUserMsg{std::move(*user), request};
    });
}

Cmd App::requestPoll() {
    const std::uint64_t request = busLoad.startRead(requests, ctx);
    live.lastPollStart = live.now();
    Cmd poll = GuardedLoad(Load::Bus, request, [c = client, cx = busLoad.cancel, channels = live.channels, request]() -> Message {
        api::BusChannels copy = channels;
        std::optional<std::chrono::seconds> retryAfter;
        auto reply = c->PollBus(cx, copy, &retryAfter);
        if (!reply) return ErrMsg{reply.error(), Load::Bus, request, cx.Cancelled(), retryAfter};
        return BusMsg{std::move(*reply), request};
    });
    live.channels.PollForm();  // counts the poll the command sends with its copy
    return poll;
}

Cmd App::applyBusUser(const BusUserMsg& got) {
    if (!busLoad.settle(got.Request)) return {};
    live.backoff.Succeeded();
    live.userID = got.User.ID;
    live.notificationCount = std::clamp<std::int64_t>(got.User.UnreadNotifications, 0, kMaxNotificationCount) +
                             std::clamp<std::int64_t>(got.User.UnreadHighPriorityNotifications, 0, kMaxNotificationCount);
    if (live.userID > 0) live.channels.Add(api::NotificationChannel(live.userID));
    live.channels.Add(api::kLatestChannel);
    live.channels.Add(api::kNewChannel);
    return requestPoll();
}

Cmd App::applyBus(const BusMsg& got) {
    if (!busLoad.settle(got.Request)) return {};
    live.backoff.Succeeded();
    std::vector<Cmd> cmds;
    for (const auto& message : live.channels.Apply(got.Messages)) cmds.push_back(applyBusMessage(message));
    const auto since = live.now() - live.lastPollStart;
    if (since >= api::kMinPollSpacing) {
        cmds.push_back(requestPoll());
    } else {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(api::kMinPollSpacing - since);
        cmds.push_back(Cmd::Tick(wait, [request = busLoad.request] { return Msg(BusRetryMsg{request}); }));
    }
    return Cmd::Batch(std::move(cmds));
}

Cmd App::busFailed(std::optional<std::chrono::seconds> retryAfter) {
    const auto wait = live.backoff.Failed(retryAfter);
    return Cmd::Tick(std::chrono::duration_cast<std::chrono::milliseconds>(wait),
                     [request = busLoad.request] { return Msg(BusRetryMsg{request}); });
}

// Only the wait after the latest step applies; a newer step (a poll for other channels) has
// taken its place otherwise.
Cmd App::applyBusRetry(const BusRetryMsg& got) {
    if (!busLoad.latest(got.Request) || busLoad.loading) return {};
    return live.userID > 0 ? requestPoll() : requestBusUser();
}

Cmd App::applyLiveError(const ErrMsg& failed) {
    switch (failed.For) {
        case Load::Bus:
            if (!busLoad.settle(failed.Request)) return {};
            return busFailed(failed.RetryAfter);
        case Load::Timings:
            return applyTimings(TimingsMsg{failed.Err, std::nullopt});
        case Load::LivePost:
            live.fetching = std::max(0, live.fetching - 1);
            return {};  // a post the bus named and that could not be fetched: the next reload shows it
        default:
            return {};
    }
}

Cmd App::applyBusMessage(const api::BusMessage& message) {
    if (live.userID > 0 && message.Channel == api::NotificationChannel(live.userID)) {
        live.notificationCount =
            count(message.Data, "unread_notifications") + count(message.Data, "unread_high_priority_notifications");
        if (mode == Mode::Notifications && !notificationsLoad.loading) {
            // The rows again, in place: the screen stays whatever the user has moved to meanwhile.
            Cmd reload = requestNotifications();
            notificationsRefresh = true;
            return reload;
        }
        return {};
    }
    if (message.Channel == api::kLatestChannel || message.Channel == api::kNewChannel) {
        const std::int64_t id = api::DataInt(message.Data, "topic_id");
        if (id > 0 && live.freshTopics.size() < kMaxFreshTopics) live.freshTopics.insert(id);
        return {};
    }
    if (topic.ID <= 0 || live.watchedTopic != topic.ID || message.Channel != api::TopicChannel(topic.ID)) return {};
    const std::int64_t postID = api::DataInt(message.Data, "id");
    const std::string type = api::DataText(message.Data, "type");
    if (postID <= 0) return {};
    auto& posts = topic.PostStream.Posts;
    if (!posts) posts.emplace();
    const auto it = std::find_if(posts->begin(), posts->end(), [&](const model::Post& p) { return p.ID == postID; });
    const bool loaded = it != posts->end();
    if (type == "created") return loaded ? Cmd() : fetchLivePost(postID, type);
    if (changesPost(type)) return loaded ? fetchLivePost(postID, type) : Cmd();
    if (type == "deleted" && loaded) {
        const ViewAnchor anchor = viewAnchor();
        it->Cooked = fmt::format("<p>{}</p>", kDeletedPostText);
        it->Reactions.reset();
        restoreView(anchor);
    }
    return {};
}

Cmd App::fetchLivePost(std::int64_t postID, std::string type) {
    if (live.fetching >= kMaxLiveFetches) return {};
    ++live.fetching;
    return GuardedLoad(Load::LivePost, 0, [c = client, cx = ctx, topicID = topic.ID, postID, type = std::move(type)]() -> Message {
        const std::int64_t ids[] = {postID};
        auto got = c->TopicPosts(cx, topicID, ids);
        if (!got) return ErrMsg{got.error(), Load::LivePost, 0, cx.Cancelled()};
        return LivePostMsg{topicID, postID, type, std::move(*got)};
    });
}

// A changed post is replaced where it stands. A new one is appended when the loaded posts reach
// the end of the topic (else it joins the posts still to load); the view follows it when the
// last post was on screen, and the status line names it otherwise.
Cmd App::applyLivePost(const LivePostMsg& got) {
    live.fetching = std::max(0, live.fetching - 1);
    if (got.TopicID != topic.ID) return {};
    std::vector<model::Post> all = model::items(topic.PostStream.Posts);
    std::vector<std::int64_t> stream = model::items(topic.PostStream.Stream);
    const bool atEnd = nextPostChunk().empty();
    bool lastInView = false;
    if (!readerPostOffsets.empty()) {
        const int top = std::clamp(reader.YOffset(), 0, reader.MaxYOffset());
        lastInView = readerPostOffsets.back() < top + reader.Height() && reader.TotalLines() > top;
    }
    const ViewAnchor anchor = viewAnchor();
    const model::Post* added = nullptr;
    bool appended = false;
    for (const auto& post : got.Posts) {
        if (post.ID != got.PostID) continue;
        if (auto it = std::find_if(all.begin(), all.end(), [&](const model::Post& p) { return p.ID == post.ID; });
            it != all.end()) {
            *it = post;
            continue;
        }
        if (got.Type != "created") continue;
        if (std::find(stream.begin(), stream.end(), post.ID) == stream.end()) stream.push_back(post.ID);
        if (atEnd) {
            all.push_back(post);
            appended = true;
        }
        ++topic.ReplyCount;
        topic.HighestPostNumber = std::max<std::int32_t>(topic.HighestPostNumber, static_cast<std::int32_t>(post.PostNumber));
        added = &post;
    }
    topic.PostStream.Posts = std::move(all);
    topic.PostStream.Stream = std::move(stream);
    restoreView(anchor);
    if (!added) return {};
    if (appended && lastInView) {
        const int start = readerPostOffsets.empty() ? 0 : readerPostOffsets.back();
        reader.SetYOffset(std::min(reader.MaxYOffset(), start));
        followScroll();
    } else {
        status = fmt::format(fmt::runtime(kNewReplyStatus), added->PostNumber, SafeLine(added->Author()));
    }
    return {};
}

Cmd App::reloadList() {
    live.freshTopics.clear();
    page = 0;
    return requestList(source, 0, category, false, sourceTitle);
}

std::string App::liveHeaderNote() const {
    if (live.notificationCount <= 0) return {};
    return fmt::format("  通知 {}", live.notificationCount);
}

std::string App::liveStatusNote() const {
    if (mode != Mode::List || source != sourceLatest || live.freshTopics.empty()) return {};
    return fmt::format(fmt::runtime(kFreshTopicsStatus), live.freshTopics.size());
}

}  // namespace lm::tui
