// How the world is served: topic list entries, topics, posts, categories and users as JSON.
#include <algorithm>
#include <set>

#include "forum_world.hpp"

namespace lm_sandbox {
namespace {

// A post without an integer "user_id" gives 0 here, so such posts are grouped under user id 0
// wherever authors are compared or counted.
long long authorOf(const PostRecord& post) { return intOf(post.post, "user_id"); }

Json userSummary(const World& world, long long id) {
    const UserRecord* user = world.userById(id);
    // An unknown id still yields an object with the same four keys, so a topic whose author has no
    // user record keeps a well-formed participant entry.
    if (user == nullptr) return Json{{"id", id}, {"username", ""}, {"name", ""}, {"avatar_template", ""}};
    return Json{{"id", user->id},
                {"username", user->username},
                {"name", user->name},
                {"avatar_template", user->avatar_template}};
}

// Discourse's "posters": the original poster, up to three frequent posters, the most recent poster.
Json posters(const TopicRecord& topic) {
    // Works on authors, not posts. Authors 1, 2, 3, 2, 4 give first 1, last 4 and others {2, 3},
    // so the entries come out as 1, 2, 3, 4. Authors 1, 2, 1 give a combined entry for 1, then 2.
    // A topic without posts gives an empty array.
    Json out = Json::array();
    if (topic.posts.empty()) return out;
    const long long first = authorOf(topic.posts.front());
    const long long last = authorOf(topic.posts.back());
    std::vector<long long> others;
    for (const PostRecord& post : topic.posts) {
        const long long id = authorOf(post);
        // The first and last authors get entries of their own, so they are kept out here; the rest
        // stay in order of first appearance, which decides who makes the cut of three.
        if (id != first && id != last && std::find(others.begin(), others.end(), id) == others.end()) {
            others.push_back(id);
        }
    }
    auto entry = [](Json extras, const char* description, long long id) {
        return Json{{"extras", std::move(extras)},
                    {"description", description},
                    {"user_id", id},
                    {"primary_group_id", nullptr},
                    {"flair_group_id", nullptr}};
    };
    if (first == last) {
        // One person opened the topic and posted last, so a single entry carries both roles;
        // "single" is added only when nobody else posted at all.
        out.push_back(entry(others.empty() ? "latest single" : "latest", "Original Poster, Most Recent Poster", first));
    } else {
        out.push_back(entry(nullptr, "Original Poster", first));
    }
    for (std::size_t i = 0; i < others.size() && i < 3; ++i)
        out.push_back(entry(nullptr, "Frequent Poster", others[i]));
    if (first != last) out.push_back(entry("latest", "Most Recent Poster", last));
    return out;
}

// A topic without posts falls back to its own creation time.
std::string lastPostedAt(const TopicRecord& topic) {
    return topic.posts.empty() ? textOf(topic.meta, "created_at") : textOf(topic.posts.back().post, "created_at");
}

long long topicLikes(const TopicRecord& topic) {
    long long total = 0;
    for (const PostRecord& post : topic.posts) total += likeCount(post);
    return total;
}

// The fields every view computes from the posts rather than taking from the seed.
void applyCounts(Json& out, const World& world, const TopicRecord& topic) {
    const std::string last = lastPostedAt(topic);
    out["posts_count"] = static_cast<long long>(topic.posts.size());
    // The opening post is not a reply; the clamp keeps an empty topic at 0 instead of -1.
    out["reply_count"] = std::max<long long>(static_cast<long long>(topic.posts.size()) - 1, 0);
    // Taken from the last post rather than from the size, because post numbers can have gaps; this
    // relies on posts being in post-number order.
    out["highest_post_number"] = topic.posts.empty() ? 0 : intOf(topic.posts.back().post, "post_number");
    out["last_posted_at"] = last;
    // Compared as text, which gives the later time only while both timestamps share one
    // fixed-width, year-first format. A missing "bumped_at" is an empty string and loses to any
    // real time.
    out["bumped_at"] = std::max(textOf(topic.meta, "bumped_at"), last);
    out["like_count"] = topicLikes(topic);
    if (!topic.posts.empty()) {
        const UserRecord* poster = world.userById(authorOf(topic.posts.back()));
        // Both branches are wrapped in Json because the conditional operator needs one common type
        // for a string and a null.
        out["last_poster_username"] = poster != nullptr ? Json(poster->username) : Json(nullptr);
    }
}

// Both the filter and the output order of a list entry: a meta key not named here never reaches a
// topic list.
const char* const kListKeys[] = {"id",
                                 "title",
                                 "fancy_title",
                                 "slug",
                                 "posts_count",
                                 "reply_count",
                                 "highest_post_number",
                                 "image_url",
                                 "created_at",
                                 "last_posted_at",
                                 "bumped",
                                 "bumped_at",
                                 "archetype",
                                 "unseen",
                                 "pinned",
                                 "unpinned",
                                 "excerpt",
                                 "visible",
                                 "closed",
                                 "archived",
                                 "bookmarked",
                                 "liked",
                                 "tags",
                                 "tags_descriptions",
                                 "views",
                                 "like_count",
                                 "has_summary",
                                 "last_poster_username",
                                 "category_id",
                                 "pinned_globally",
                                 "featured_link",
                                 "has_accepted_answer",
                                 "posters"};

}  // namespace

// A category without a boolean "read_restricted" counts as public. Restricted ones need an admin
// or moderator, and the null test comes first so that an anonymous viewer is never dereferenced.
bool canSeeCategory(const Json& category, const UserRecord* viewer) {
    if (!flagOf(category, "read_restricted")) return true;
    return viewer != nullptr && (viewer->admin || viewer->moderator);
}

bool canSee(const World& world, const TopicRecord& topic, const UserRecord* viewer) {
    // A non-empty user list settles the answer alone, without looking at the category. Admins see
    // every such topic, while a moderator must be in the list.
    if (!topic.allowed_user_ids.empty()) {
        if (viewer == nullptr) return false;
        return viewer->admin || std::find(topic.allowed_user_ids.begin(), topic.allowed_user_ids.end(), viewer->id) !=
                                    topic.allowed_user_ids.end();
    }
    const Json* category = world.category(intOf(topic.meta, "category_id"));
    // A topic whose category cannot be found is visible to everyone.
    return category == nullptr || canSeeCategory(*category, viewer);
}

// Seeded likes are a plain number and likes given here are a set of user ids, so one user adds at
// most one. With base_likes 3 and likers {7, 9} the count is 5.
long long likeCount(const PostRecord& post) { return post.base_likes + static_cast<long long>(post.likers.size()); }

Json topicListEntry(const World& world, const TopicRecord& topic) {
    Json computed = Json::object();
    applyCounts(computed, world, topic);
    computed["posters"] = posters(topic);
    Json out = Json::object();
    for (const char* key : kListKeys) {
        // Computed values win over stored ones, and a key found in neither is left out rather than
        // sent as null.
        if (computed.contains(key)) {
            out[key] = computed[key];
        } else if (topic.meta.contains(key)) {
            out[key] = topic.meta[key];
        }
    }
    return out;
}

Json postView(const PostRecord& post, const UserRecord* viewer) {
    // Works on a copy, so the viewer's fields never end up in the stored post.
    Json out = post.post;
    const bool yours = viewer != nullptr && authorOf(post) == viewer->id;
    const bool acted = viewer != nullptr && post.likers.count(viewer->id) != 0;
    out["yours"] = yours;
    out["can_edit"] = yours;
    Json like = {{"id", 2}};
    // The count is omitted at zero. With likers {7, 9}, viewer 7 gets "acted" and "can_undo",
    // viewer 8 gets "can_act", and the post's author or an anonymous viewer who is not among the
    // likers gets none of them.
    if (likeCount(post) > 0) like["count"] = likeCount(post);
    if (acted) {
        like["acted"] = true;
        like["can_undo"] = true;
    } else if (viewer != nullptr && !yours) {
        like["can_act"] = true;
    }
    Json actions = Json::array({like});
    // The like entry goes first and the stored entries follow; the stored array holds no like
    // entry of its own, so none is doubled.
    for (const Json& entry : post.post.value("actions_summary", Json::array())) actions.push_back(entry);
    out["actions_summary"] = std::move(actions);
    addPostMemberView(out, post, viewer);
    return out;
}

Json topicDetail(const World& world, const TopicRecord& topic, const UserRecord* viewer, long long page,
                 long long chunk_size) {
    // Page 0 and negative pages are served as page 1.
    if (page < 1) page = 1;
    Json posts = Json::array();
    Json stream = Json::array();
    for (std::size_t i = 0; i < topic.posts.size(); ++i) {
        if (!postVisible(topic.posts[i], viewer)) continue;
        stream.push_back(intOf(topic.posts[i].post, "id"));
        const auto index = static_cast<long long>(i);
        // The window is measured on positions in topic.posts: page 2 with chunk_size 20 covers
        // indexes 20 to 39. A deleted post keeps its place and its id in the stream, so a page may
        // hold fewer posts than chunk_size.
        if (index >= (page - 1) * chunk_size && index < page * chunk_size && !topic.posts[i].deleted)
            posts.push_back(postView(topic.posts[i], viewer));
    }
    Json out = {{"post_stream", {{"posts", std::move(posts)}, {"stream", std::move(stream)}}}};
    for (const auto& [key, value] : topic.meta.items()) {
        // "details" is rebuilt further down; "posters" and "excerpt" are left to the list entries.
        if (key == "posters" || key == "details" || key == "excerpt") continue;
        out[key] = value;
    }
    // Must follow the meta copy so that live counts overwrite the stored ones.
    applyCounts(out, world, topic);
    out["chunk_size"] = chunk_size;
    if (!out.contains("tags")) out["tags"] = Json::array();

    // Starts from the stored details, so keys not set below are passed through unchanged.
    Json details = topic.meta.value("details", Json::object());
    const bool open = !flagOf(topic.meta, "closed") && !flagOf(topic.meta, "archived");
    details["can_create_post"] = viewer != nullptr && open;
    details["can_reply_as_new_topic"] = viewer != nullptr;
    std::map<long long, long long> counts;
    std::vector<long long> order;
    for (const PostRecord& post : topic.posts) {
        // The map creates a missing count as 0, so the test holds only at an author's first post.
        // Authors 5, 7, 5 give order {5, 7} with counts 2 and 1; the map alone would list them by
        // id.
        if (counts[authorOf(post)]++ == 0) order.push_back(authorOf(post));
    }
    Json participants = Json::array();
    for (const long long id : order) {
        Json participant = userSummary(world, id);
        participant["post_count"] = counts[id];
        participants.push_back(std::move(participant));
    }
    details["participants"] = std::move(participants);
    if (!topic.posts.empty()) {
        details["created_by"] = userSummary(world, authorOf(topic.posts.front()));
        details["last_poster"] = userSummary(world, authorOf(topic.posts.back()));
    }
    out["details"] = std::move(details);
    // Runs last, when out already holds the counts, tags and details.
    addTopicMemberKeys(out, world, topic, viewer);
    return out;
}

Json topicPosts(const TopicRecord& topic, const UserRecord* viewer, const std::vector<long long>& ids) {
    // The set drops repeated ids from the request and keeps each lookup cheap.
    const std::set<long long> wanted(ids.begin(), ids.end());
    std::vector<const PostRecord*> found;
    for (const PostRecord& post : topic.posts) {
        if (!post.deleted && postVisible(post, viewer) && wanted.count(intOf(post.post, "id")) != 0)
            found.push_back(&post);
    }
    // Needed because topic.posts is in post-number order, and a post moved in from another topic
    // can carry a higher id than its neighbours. Pointers are sorted, so no post is copied.
    std::sort(found.begin(), found.end(),
              [](const PostRecord* a, const PostRecord* b) { return intOf(a->post, "id") < intOf(b->post, "id"); });
    Json posts = Json::array();
    for (const PostRecord* post : found) posts.push_back(postView(*post, viewer));
    return Json{{"post_stream", {{"posts", std::move(posts)}}}, {"id", intOf(topic.meta, "id")}};
}

Json categoryView(const World& world, const Json& category) {
    Json out = category;
    const long long id = intOf(category, "id");
    long long topics = 0;
    long long posts = 0;
    for (const auto& [topic_id, topic] : world.topics) {
        // Private messages are never counted, and a topic counts only for the category it is filed
        // under directly, not for the parent.
        if (!topic.allowed_user_ids.empty() || intOf(topic.meta, "category_id") != id) continue;
        ++topics;
        posts += static_cast<long long>(topic.posts.size());
    }
    out["topic_count"] = topics;
    out["post_count"] = posts;
    Json children = Json::array();
    for (const Json& other : world.categories) {
        if (intOf(other, "parent_category_id") == id) children.push_back(intOf(other, "id"));
    }
    // Must be read before children is moved from on the next line.
    out["has_children"] = !children.empty();
    out["subcategory_ids"] = std::move(children);
    return out;
}

Json currentUserView(const World& world, const UserRecord& user) {
    long long unread = 0;
    long long unread_high = 0;
    for (const Json& notification : world.notifications) {
        // A notification without a boolean "read" counts as unread.
        if (intOf(notification, "user_id") != user.id || flagOf(notification, "read")) continue;
        if (flagOf(notification, "high_priority")) {
            ++unread_high;
        } else {
            ++unread;
        }
    }
    return Json{{"id", user.id},
                {"username", user.username},
                {"name", user.name},
                {"avatar_template", user.avatar_template},
                {"admin", user.admin},
                {"moderator", user.moderator},
                {"staff", user.admin || user.moderator},
                {"trust_level", user.trust_level},
                {"title", nullptr},
                {"unread_notifications", unread},
                {"unread_high_priority_notifications", unread_high},
                {"all_unread_notifications_count", unread + unread_high},
                {"unread_private_messages", 0},
                {"can_create_topic", true},
                {"can_send_private_messages", true}};
}

Json usersOf(const World& world, const std::vector<const TopicRecord*>& topics) {
    Json out = Json::array();
    std::set<long long> seen;
    for (const TopicRecord* topic : topics) {
        for (const PostRecord& post : topic->posts) {
            const long long id = authorOf(post);
            // The id is recorded before the user lookup, so an unknown author is looked up once
            // and then skipped for good.
            if (!seen.insert(id).second) continue;
            const UserRecord* user = world.userById(id);
            // Unlike topic participants, authors without a user record are left out instead of
            // getting a blank entry.
            if (user == nullptr) continue;
            Json entry = userSummary(world, id);
            entry["trust_level"] = user->trust_level;
            // The role keys appear only when true; a missing key means the user does not have the
            // role.
            if (user->admin) entry["admin"] = true;
            if (user->moderator) entry["moderator"] = true;
            out.push_back(std::move(entry));
        }
    }
    return out;
}

}  // namespace lm_sandbox
