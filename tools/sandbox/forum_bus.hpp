#pragma once
// Internal to the forum (forum*.cpp only): the message bus and the member's read state.
//
// The bus works as Discourse's does for its web client: POST /message-bus/{client id}/poll with one
// form field per channel (its last message id; -1 for none), answered at once with a "/__status"
// message of the positions when a channel is new to the client (or ahead of the bus), at once with the
// messages past the positions when there are any, else held until one is published (or the hold ends:
// then []). Messages may be meant for some users only.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "forum.hpp"
#include "forum_world.hpp"

namespace lm_sandbox {

class MessageBus {
public:
    // Each channel keeps its last kBacklog messages.
    static constexpr std::size_t kBacklog = 200;

    // `user_ids` empty: for everyone who may poll the channel.
    void publish(const std::string& channel, Json data, std::vector<long long> user_ids = {});
    // The reply to one poll of `positions` by `viewer_id` (0: anonymous), waiting at most `hold`.
    Json poll(const std::map<std::string, long long>& positions, long long viewer_id, std::chrono::milliseconds hold);
    // The channel's last message id (0: none yet).
    long long lastId(const std::string& channel);
    // Wakes every held poll and answers the next ones at once (the server is stopping).
    void stop();

private:
    struct Message {
        long long global_id = 0;
        long long message_id = 0;
        std::string channel;
        Json data;
        std::vector<long long> user_ids;
    };
    Json collect(const std::map<std::string, long long>& positions, long long viewer_id) const;

    std::mutex mutex_;
    std::condition_variable published_;
    std::map<std::string, std::deque<Message>> backlog_;
    std::map<std::string, long long> last_id_;
    long long global_id_ = 0;
    bool stopped_ = false;
};

// {"unread_notifications", "unread_high_priority_notifications", …} of the user, as the forum publishes
// them on /notification/{user id}.
Json notificationCounts(const World& world, long long user_id);

// The read state of one topic for a member: last_read_post_number (when they have read any of it),
// highest_post_number, unread_posts, new_posts and unseen, set on a list entry or a topic reply.
// `last_read` 0: never read.
void addReadState(Json& topic_view, const TopicRecord& topic, long long last_read);

// /t/{id}/{n}.json: the posts around post number n (from five before it, a chunk in all) and the whole
// stream, as the forum answers it.
Json topicWindow(const World& world, const TopicRecord& topic, const UserRecord* viewer, long long post_number);

// How far a user has read each topic: topic id -> highest post number read.
using ReadMarks = std::map<long long, long long>;

// The entries of a topic list reply (topic_list.topics) with the viewer's read state.
void addListReadState(Json& reply, const World& world, const ReadMarks& marks);

// POST /topics/timings by `viewer` for `topic` (nullptr: unknown or not visible, 403/404 by the caller):
// the highest post number of "timings[N]" (within the topic) becomes the topic's read mark when it is
// higher, and the viewer's notifications of those posts are read. Answers 200 with an empty body.
Reply applyTimings(World& world, const TopicRecord& topic, ReadMarks& marks, const UserRecord& viewer,
                   const Params& form, MessageBus& bus);

// What the forum publishes when a post is made (topics[index] of its topic): /topic/{id}, /latest, and
// /new for a topic's first post (private messages only to their members).
void publishPost(MessageBus& bus, const TopicRecord& topic, std::size_t index);
// A change of a post: "liked", "unliked", "revised" …
void publishPostChange(MessageBus& bus, const TopicRecord& topic, std::size_t index, const std::string& type);
// The user's notification counts on /notification/{id}.
void publishNotifications(MessageBus& bus, const World& world, long long user_id);

// The form of a poll: channel -> position, for the fields whose name starts with "/" (at most 50).
std::map<std::string, long long> pollPositions(const Params& form);

}  // namespace lm_sandbox
