/*
 * Holds numbered messages in one queue per channel for long-polling clients, and works out the
 * read state those clients show. Publishing appends a message under the mutex and wakes the held
 * polls, and each poll then rescans its own channels from its own positions. The free functions
 * turn changes in the World into messages, or write read state into JSON replies. They lock
 * neither the World nor the read marks, so a caller sharing these between threads must hold its
 * own lock.
 */
#include "forum_bus.hpp"

#include <algorithm>

namespace lm_sandbox {

void MessageBus::publish(const std::string& channel, Json data, std::vector<long long> user_ids) {
    {
        std::lock_guard lock(mutex_);
        Message message;
        message.global_id = ++global_id_;
        // A new channel starts at 0, so its first message is 1 and position 0 means nothing seen
        // yet. Trimming the backlog does not lower this counter, so numbers do not repeat within a
        // channel.
        message.message_id = ++last_id_[channel];
        message.channel = channel;
        message.data = std::move(data);
        message.user_ids = std::move(user_ids);
        auto& queue = backlog_[channel];
        queue.push_back(std::move(message));
        while (queue.size() > kBacklog) queue.pop_front();
    }
    // Woken after the lock is released, so that a poll can take the mutex at once. All polls are
    // woken because they wait on different channels.
    published_.notify_all();
}

// Takes no lock itself: poll calls it with mutex_ held. Messages come out grouped by channel name,
// not in global_id order.
Json MessageBus::collect(const std::map<std::string, long long>& positions, long long viewer_id) const {
    Json out = Json::array();
    for (const auto& [channel, position] : positions) {
        const auto queue = backlog_.find(channel);
        if (queue == backlog_.end()) continue;
        for (const Message& message : queue->second) {
            if (message.message_id <= position) continue;
            // A message with recipients is passed over for everyone else; one without recipients
            // goes to any viewer.
            if (!message.user_ids.empty() &&
                std::find(message.user_ids.begin(), message.user_ids.end(), viewer_id) == message.user_ids.end())
                continue;
            out.push_back(Json{{"global_id", message.global_id},
                               {"message_id", message.message_id},
                               {"channel", message.channel},
                               {"data", message.data}});
        }
    }
    return out;
}

Json MessageBus::poll(const std::map<std::string, long long>& positions, long long viewer_id,
                      std::chrono::milliseconds hold) {
    std::unique_lock lock(mutex_);
    Json status = Json::object();
    for (const auto& [channel, position] : positions) {
        const auto last = last_id_.find(channel);
        const long long current = last == last_id_.end() ? 0 : last->second;
        // On a channel whose last id is 3, positions -1 and 7 are both answered with 3. Position 0
        // on a channel without messages is valid and waits.
        if (position < 0 || position > current) status[channel] = current;
    }
    if (!status.empty()) {
        return Json::array(
            {Json{{"global_id", -1}, {"message_id", -1}, {"channel", "/__status"}, {"data", std::move(status)}}});
    }
    // The deadline is fixed before the loop, so wake-ups for other channels do not lengthen the
    // hold.
    const auto until = std::chrono::steady_clock::now() + hold;
    while (true) {
        Json found = collect(positions, viewer_id);
        if (!found.empty() || stopped_) return found;
        // Read under the same lock as the scan, and the wait gives up the mutex only while
        // sleeping, so no publish can slip in between unnoticed. A message on an unrelated channel
        // also changes global_id_; the loop then rescans, finds nothing and waits out the
        // remaining time.
        const long long seen = global_id_;
        if (!published_.wait_until(lock, until, [&] { return stopped_ || global_id_ != seen; })) return Json::array();
    }
}

long long MessageBus::lastId(const std::string& channel) {
    std::lock_guard lock(mutex_);
    const auto last = last_id_.find(channel);
    return last == last_id_.end() ? 0 : last->second;
}

void MessageBus::stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so a poll about to sleep cannot miss it. Nothing resets it: later
        // polls return whatever their first scan finds.
        stopped_ = true;
    }
    published_.notify_all();
}

Json notificationCounts(const World& world, long long user_id) {
    long long unread = 0;
    long long unread_high = 0;
    long long last_id = 0;
    for (const Json& notification : world.notifications) {
        if (intOf(notification, "user_id") != user_id) continue;
        // Taken before the read check, so the last id covers read notifications too, while the
        // counts cover unread ones alone.
        last_id = std::max(last_id, intOf(notification, "id"));
        if (flagOf(notification, "read")) continue;
        ++(flagOf(notification, "high_priority") ? unread_high : unread);
    }
    return Json{{"unread_notifications", unread},
                {"unread_high_priority_notifications", unread_high},
                {"all_unread_notifications_count", unread + unread_high},
                {"read_first_notification", false},
                {"last_notification", {{"notification", {{"id", last_id}}}}}};
}

void addReadState(Json& topic_view, const TopicRecord& topic, long long last_read) {
    // Relies on posts being kept in ascending post_number order.
    const long long highest = topic.posts.empty() ? 0 : intOf(topic.posts.back().post, "post_number");
    topic_view["highest_post_number"] = highest;
    topic_view["unseen"] = last_read <= 0;
    // A topic never read gets no last_read_post_number, unread_posts or new_posts at all.
    if (last_read <= 0) return;
    // Deleted posts do not count: with posts up to 12, last_read 9 and post 11 deleted, two are
    // unread.
    long long unread = 0;
    for (const PostRecord& post : topic.posts) {
        if (!post.deleted && intOf(post.post, "post_number") > last_read) ++unread;
    }
    topic_view["last_read_post_number"] = std::min(last_read, highest);
    topic_view["unread_posts"] = unread;
    topic_view["new_posts"] = 0;
}

Json topicWindow(const World& world, const TopicRecord& topic, const UserRecord* viewer, long long post_number) {
    // The whole reply of the page holding the post, then its posts replaced by the window.
    Json out = topicDetail(world, topic, viewer, 1);
    std::size_t at = topic.posts.size();
    for (std::size_t i = 0; i < topic.posts.size(); ++i) {
        // A number that is missing from the topic lands on the next higher post; one past the end
        // falls back to the last post below.
        if (intOf(topic.posts[i].post, "post_number") >= post_number) {
            at = i;
            break;
        }
    }
    if (at == topic.posts.size() && !topic.posts.empty()) at = topic.posts.size() - 1;
    const std::size_t before = static_cast<std::size_t>(kChunkSize / 4);
    const std::size_t first = at > before ? at - before : 0;
    Json posts = Json::array();
    // Deleted posts still use up places in the window, so fewer than kChunkSize posts may be
    // returned.
    for (std::size_t i = first; i < topic.posts.size() && i < first + static_cast<std::size_t>(kChunkSize); ++i) {
        if (!topic.posts[i].deleted) posts.push_back(postView(topic.posts[i], viewer));
    }
    out["post_stream"]["posts"] = std::move(posts);
    return out;
}

}  // namespace lm_sandbox

namespace lm_sandbox {
namespace {

long long topicId(const TopicRecord& topic) { return intOf(topic.meta, "id"); }

std::string topicChannel(const TopicRecord& topic) { return "/topic/" + std::to_string(topicId(topic)); }

}  // namespace

void addListReadState(Json& reply, const World& world, const ReadMarks& marks) {
    if (!reply.contains("topic_list") || !reply["topic_list"].contains("topics")) return;
    for (Json& entry : reply["topic_list"]["topics"]) {
        const long long id = intOf(entry, "id");
        const auto topic = world.topics.find(id);
        // Entries whose topic is not in the world stay as they are.
        if (topic == world.topics.end()) continue;
        const auto mark = marks.find(id);
        addReadState(entry, topic->second, mark == marks.end() ? 0 : mark->second);
    }
}

Reply applyTimings(World& world, const TopicRecord& topic, ReadMarks& marks, const UserRecord& viewer,
                   const Params& form, MessageBus& bus) {
    const long long highest = topic.posts.empty() ? 0 : intOf(topic.posts.back().post, "post_number");
    long long read = 0;
    std::vector<long long> numbers;
    for (const auto& [key, values] : form) {
        if (key.rfind("timings[", 0) != 0 || key.back() != ']') continue;
        long long number = 0;
        long long ms = 0;
        // For "timings[12]", 11 characters long, this takes 2 characters from offset 8: "12".
        if (!parseInt(key.substr(8, key.size() - 9), number) || values.empty() || !parseInt(values.front(), ms)) continue;
        // Numbers outside the topic are dropped, so a client cannot push its mark past the last
        // post.
        if (number < 1 || number > highest || ms <= 0) continue;
        read = std::max(read, number);
        numbers.push_back(number);
    }
    const long long id = topicId(topic);
    // Without this test, marks[id] would create an entry of 0 for a request that read nothing.
    if (read > 0) {
        long long& mark = marks[id];
        mark = std::max(mark, read);
    }
    bool cleared = false;
    for (Json& notification : world.notifications) {
        if (intOf(notification, "user_id") != viewer.id || intOf(notification, "topic_id") != id ||
            flagOf(notification, "read"))
            continue;
        // Only posts named in this request clear their notifications, not every post below the
        // mark.
        if (std::find(numbers.begin(), numbers.end(), intOf(notification, "post_number")) == numbers.end()) continue;
        notification["read"] = true;
        cleared = true;
    }
    // Sent once after the loop, so the counts include every flag changed above.
    if (cleared) publishNotifications(bus, world, viewer.id);
    Reply reply;
    reply.status = 200;
    reply.content_type.clear();
    return reply;
}

void publishPost(MessageBus& bus, const TopicRecord& topic, std::size_t index) {
    const Json& post = topic.posts[index].post;
    const long long number = intOf(post, "post_number");
    bus.publish(topicChannel(topic), Json{{"id", intOf(post, "id")},
                                          {"post_number", number},
                                          {"updated_at", textOf(post, "updated_at", textOf(post, "created_at"))},
                                          {"user_id", intOf(post, "user_id")},
                                          {"last_editor_id", intOf(post, "user_id")},
                                          {"type", "created"},
                                          {"version", 1}});
    // One message serves many viewers, so last_read_post_number stays null.
    const Json change = {{"topic_id", topicId(topic)},
                         {"message_type", number == 1 ? "new_topic" : "latest"},
                         {"payload",
                          {{"topic_id", topicId(topic)},
                           {"highest_post_number", number},
                           {"last_read_post_number", nullptr},
                           {"created_at", textOf(post, "created_at")},
                           {"category_id", intOf(topic.meta, "category_id")},
                           {"archetype", topic.allowed_user_ids.empty() ? "regular" : "private_message"}}}};
    // An empty member list means a regular topic and addresses everyone; a private message reaches
    // its members alone.
    bus.publish("/latest", change, topic.allowed_user_ids);
    if (number == 1) bus.publish("/new", change, topic.allowed_user_ids);
}

void publishPostChange(MessageBus& bus, const TopicRecord& topic, std::size_t index, const std::string& type) {
    const Json& post = topic.posts[index].post;
    bus.publish(topicChannel(topic), Json{{"id", intOf(post, "id")},
                                          {"post_number", intOf(post, "post_number")},
                                          {"user_id", intOf(post, "user_id")},
                                          {"type", type}});
}

void publishNotifications(MessageBus& bus, const World& world, long long user_id) {
    // Carries full counts, not a difference, so a later message makes up for one the client
    // missed.
    bus.publish("/notification/" + std::to_string(user_id), notificationCounts(world, user_id), {user_id});
}

std::map<std::string, long long> pollPositions(const Params& form) {
    std::map<std::string, long long> out;
    for (const auto& [key, values] : form) {
        if (key.empty() || key.front() != '/' || values.empty()) continue;
        long long position = -1;
        // A value that is not a number becomes -1, which makes poll answer with the channel's
        // current position.
        if (!parseInt(values.front(), position)) position = -1;
        out[key] = position;
        if (out.size() >= 50) break;
    }
    return out;
}

}  // namespace lm_sandbox
