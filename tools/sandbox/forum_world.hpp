#pragma once
// Internal to the forum (forum*.cpp only): the in-memory world and the JSON it is served as.
// Replies are built with nlohmann/json here, never with the client's record code.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "http_text.hpp"

namespace lm_sandbox {

// Keys keep the order they were inserted in, so fixture objects are served in their own key order.
using Json = nlohmann::ordered_json;

// The integer (or text) under key, or the fallback when it is missing or of another type.
inline long long intOf(const Json& object, const char* key, long long fallback = 0) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<long long>() : fallback;
}
inline std::string textOf(const Json& object, const char* key, const std::string& fallback = "") {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}
inline bool flagOf(const Json& object, const char* key, bool fallback = false) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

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
    long long base_likes = 0;    // likes the seed data gave the post
    std::set<long long> likers;  // users who liked it here
    // Deleted after the topic was read: its id stays in the stream, but no reply serves the post.
    bool deleted = false;
    // What members did to the post here (forum_member.cpp): each user's bookmark
    // {"id","name","created_at"}, poll votes (poll name -> option ids) and reaction.
    std::map<long long, Json> bookmarks;
    std::map<long long, std::map<std::string, std::vector<std::string>>> poll_votes;
    std::map<long long, std::string> reactions_given;
};

struct TopicRecord {
    Json meta;                                // topic-level keys (list entry and detail keys), no posts
    std::vector<PostRecord> posts;            // in post-number order
    std::vector<long long> allowed_user_ids;  // non-empty: a private message between these users
    std::map<long long, int> notification_levels;  // user id -> level set here (forum_member.cpp)
};

struct World {
    std::map<long long, UserRecord> users;
    std::vector<Json> categories;  // in display order
    // Categories served only by their id path: /c/{slug}/{id} answers 404, as on a forum whose slug
    // route does not serve the category (a renamed slug, say), so clients fall back to /c/{id}.
    std::set<long long> slug_paths_missing;
    std::map<long long, TopicRecord> topics;
    std::vector<Json> notifications;  // each carries "user_id"
    long long next_post_id = 1;
    long long next_topic_id = 1;
    long long next_notification_id = 1;
    // Members' state beyond posting (forum_member.cpp).
    long long next_bookmark_id = 1;
    long long next_pending_post_id = 1;
    std::set<long long> reviewed_user_ids;         // users whose posts wait for a moderator
    std::map<long long, long long> pending_posts;  // user id -> their posts waiting

    const UserRecord* userById(long long id) const;
    const UserRecord* userByName(const std::string& username) const;  // letter case ignored
    const UserRecord* userByLogin(const std::string& login) const;    // user name or e-mail, case ignored
    const Json* category(long long id) const;
    // The topic holding post id, or nullptr; post_index receives the post's index.
    TopicRecord* topicOfPost(long long post_id, std::size_t& post_index);
};

// Builds the world from the embedded seed files. The seed's demo account is renamed to demo_user.
// Returns false and sets error when the seed data is malformed.
bool buildSeedWorld(World& world, const std::string& demo_user, std::string& error);

// A full post object in the shape the forum serves, for a new or seeded post.
Json makePost(const UserRecord& author, const TopicRecord& topic, long long id, long long post_number,
              const std::string& created_at, const std::string& cooked, long long reply_to_post_number);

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
inline constexpr long long kChunkSize = 20;

// A whole topic; page counts from 1, chunk_size stream entries a page (deleted posts are not served).
Json topicDetail(const World& world, const TopicRecord& topic, const UserRecord* viewer, long long page,
                 long long chunk_size = kChunkSize);
// {"post_stream":{"posts":[...]},"id":ID}: the posts of the topic whose ids are asked for, in id order
// (as the forum sorts them), each once; unknown and deleted ids are left out.
Json topicPosts(const TopicRecord& topic, const UserRecord* viewer, const std::vector<long long>& ids);
// A category with its live topic and post counts.
Json categoryView(const World& world, const Json& category);
// "current_user" / the login reply's "user".
Json currentUserView(const World& world, const UserRecord& user);
// {"id","username","name","avatar_template"} of each poster of the topics, once each.
Json usersOf(const World& world, const std::vector<const TopicRecord*>& topics);

// --- what members do beyond posting (forum_member.cpp) ---

// Raw text becomes paragraphs and line breaks, HTML-escaped (Markdown is not rendered).
std::string cookRaw(const std::string& raw);
// The seed's member data (forum_member_seed.cpp): a topic with polls, a small action, a moderator
// action and a whisper; a message between the demo user and lark; the new member whose posts wait
// for review. Posts created before 2026-12-01 are past the edit window for members who are not staff.
void addMemberSeed(World& world, const std::string& demo_user);
// The post's raw text; for seeded posts that came without one, the text of its cooked HTML.
std::string rawOf(const PostRecord& post);
// Whispers are served to staff only.
bool postVisible(const PostRecord& post, const UserRecord* viewer);
// The viewer's bookmark, poll votes and counts and reactions on a served post.
void addPostMemberView(Json& out, const PostRecord& post, const UserRecord* viewer);
// The topic reply's keys of the current schema: timeline, suggested topics, message bus id, the
// viewer's notification level and permissions, tags as objects, the forum's reactions.
void addTopicMemberKeys(Json& out, const World& world, const TopicRecord& topic, const UserRecord* viewer);

// --- benchmark data (forum_bench.cpp) ---

// Topic ids from here on are reserved for fixture and benchmark topics; new topics never get one.
inline constexpr long long kFirstReservedTopicId = 800000;
// The large topic: kBenchPosts posts, all served on its first page. Reachable by id only: it is in no
// list, search or category count, so the data tests rely on stays as it is.
inline constexpr long long kBenchTopicId = 900000;
inline constexpr long long kBenchPosts = 500;
// The topics --bench adds (ids kFirstReservedTopicId + 1 onwards), newer than every seeded topic.
inline constexpr long long kBenchListTopics = 100;

// The long topic: kLongTopicPosts ids in its stream, served kChunkSize posts a page like any topic,
// the rest through /t/ID/posts.json. Its post numbers have gaps (posts removed from the stream),
// some ids in the stream are of deleted posts that no reply serves, and some posts carry ids far
// above their neighbours' (moved in from another topic), so stream order is not id order.
// Reachable by id only, like the bench topic.
inline constexpr long long kLongTopicId = 900001;
inline constexpr long long kLongTopicPosts = 2000;

// Built from the world's seeded posts, whose cooked HTML it cycles through.
TopicRecord benchTopic(const World& world);
TopicRecord longTopic(const World& world);
void addBenchTopics(World& world);

// --- list replies (forum_lists.cpp) ---

// One page ("page" in query, from 0) of the topics the viewer may see, newest first by "order"
// (activity by default, pinned topics first); category_id 0 lists every category. base is the path
// the reply's more_topics_url starts with.
Json latestReply(const World& world, const UserRecord* viewer, const Params& query, int per_page, long long category_id,
                 const std::string& base);
// The topics by likes, posts and views; period is echoed as "for_period" ("all" when empty).
Json topReply(const World& world, const UserRecord* viewer, const Params& query, int per_page, std::string period);
// The listable topics that keep accepts, by activity (the unread and new lists).
Json selectedReply(const World& world, const UserRecord* viewer, const Params& query, int per_page,
                   const std::function<bool(const TopicRecord&)>& keep, const std::string& base);
// The private messages viewer takes part in, by activity.
Json messagesReply(const World& world, const UserRecord& viewer, const Params& query, int per_page,
                   const std::string& base);
// The categories whose parent is parent_category_id (0: the top-level ones).
Json categoriesReply(const World& world, const UserRecord* viewer, long long parent_category_id);
// /site.json: every visible category (subcategories included) and the forum's type tables.
Json siteReply(const World& world, const UserRecord* viewer);

// --- search (forum_search.cpp) ---

// Posts whose text (or, for a first post, topic title) holds every word of term, letter case ignored.
Json searchReply(const World& world, const UserRecord* viewer, const std::string& term, long long search_log_id);

}  // namespace lm_sandbox
