#pragma once
// Internal to the forum (forum*.cpp only): the in-memory world and the JSON it is served as.
// Replies are built with nlohmann/json here, never with the client's record code.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lm_sandbox {

// Keys keep the order they were inserted in, so fixture objects are served in their own key order.
using Json = nlohmann::ordered_json;

struct UserRecord {
    long long id = 0;
    std::string username;
    std::string name;
    std::string email;
    std::string avatar_template;
    bool admin = false;
    bool moderator = false;
    int trust_level = 0;
    bool can_login = false;
};

struct PostRecord {
    // The post as served, without the viewer-dependent fields ("yours", the like entry of
    // "actions_summary"), which are added per request.
    Json post;
    long long base_likes = 0;       // likes the seed data gave the post
    std::set<long long> likers;     // users who liked it here
};

struct TopicRecord {
    Json meta;                       // topic-level keys (list entry and detail keys), no posts
    std::vector<PostRecord> posts;   // in post-number order
    std::vector<long long> allowed_user_ids;  // non-empty: a private message between these users
};

struct World {
    std::map<long long, UserRecord> users;
    std::vector<Json> categories;  // in display order
    std::map<long long, TopicRecord> topics;
    std::vector<Json> notifications;  // each carries "user_id"
    long long next_post_id = 1;
    long long next_topic_id = 1;
    long long next_notification_id = 1;

    const UserRecord* userById(long long id) const;
    const UserRecord* userByName(const std::string& username) const;  // letter case ignored
    const UserRecord* userByLogin(const std::string& login) const;     // user name or e-mail, case ignored
    const Json* category(long long id) const;
    // The topic holding post id, or nullptr; post_index receives the post's index.
    TopicRecord* topicOfPost(long long post_id, std::size_t& post_index);
};

// Builds the world from the embedded seed files. The seed's demo account is renamed to demo_user.
// Returns false and sets error when the seed data is malformed.
bool buildSeedWorld(World& world, const std::string& demo_user, std::string& error);

// A full post object in the shape the forum serves, for a new or seeded post.
Json makePost(const UserRecord& author, const TopicRecord& topic, long long id,
              long long post_number, const std::string& created_at, const std::string& cooked,
              long long reply_to_post_number);

// Topic-level keys of a new topic (no posts yet); category_id 0 or less files it under Uncategorized.
Json newTopicMeta(long long id, const std::string& title, long long category_id);

// "/t/{slug}/{topic id}/{post number}".
std::string postUrl(const Json& topic_meta, long long post_number);

// --- views (forum_views.cpp); viewer is nullptr for an anonymous request ---

bool canSee(const World& world, const TopicRecord& topic, const UserRecord* viewer);
bool canSeeCategory(const Json& category, const UserRecord* viewer);
long long likeCount(const PostRecord& post);
// One entry of a topic list.
Json topicListEntry(const World& world, const TopicRecord& topic);
// The post with the viewer's "yours" and like state.
Json postView(const PostRecord& post, const UserRecord* viewer);
// A whole topic; page counts from 1, chunk_size posts a page.
Json topicDetail(const World& world, const TopicRecord& topic, const UserRecord* viewer, long long page);
// A category with its live topic and post counts.
Json categoryView(const World& world, const Json& category);
// "current_user" / the login reply's "user".
Json currentUserView(const World& world, const UserRecord& user);
// {"id","username","name","avatar_template"} of each poster of the topics, once each.
Json usersOf(const World& world, const std::vector<const TopicRecord*>& topics);

inline constexpr long long kChunkSize = 20;

}  // namespace lm_sandbox
