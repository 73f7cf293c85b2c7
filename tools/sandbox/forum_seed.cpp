// The world the forum starts from: Larkmoor's own users, categories and topics (data/larkmoor.json) beside
// topics captured from other Discourse forums (the sourcecred_* and reactions_* files, MIT/Apache).
#include <algorithm>
#include <exception>

#include "forum_world.hpp"
#include "http_text.hpp"
#include "seed_data.hpp"

namespace lm_sandbox {
namespace {

// reactions_t_374.json comes from another forum whose user ids overlap the sourcecred ones.
constexpr long long kReactionsUserOffset = 1000;
// Posts of topics known only from a list entry get ids from here on.
constexpr long long kSynthesizedPostIds = 3000;
// Fallback for topics whose category is absent or unknown to the world.
constexpr long long kUncategorized = 1;

// Finds an embedded file by exact name and parses it into out. On failure it returns false with
// error naming the seed, whether the text is malformed or the name is not embedded, so callers can
// simply pass the failure on.
bool parseSeed(const std::string& name, Json& out, std::string& error) {
    for (const SeedFile& file : seedFiles()) {
        if (file.name != name) continue;
        try {
            out = Json::parse(file.text.begin(), file.text.end());
            return true;
        } catch (const std::exception& e) {
            error = "seed " + name + ": " + e.what();
            return false;
        }
    }
    error = "seed " + name + ": not embedded";
    return false;
}


// Adds a user seen in fixture data unless the id is already known.
void noteUser(World& world, const Json& source, long long id) {
    // The first record for an id wins. Larkmoor's users are loaded earlier, so a captured user
    // with the same id never replaces one of them.
    if (id == 0 || world.users.count(id) != 0) return;
    UserRecord user;
    user.id = id;
    user.username = textOf(source, "username");
    user.name = textOf(source, "name");
    user.avatar_template = textOf(source, "avatar_template");
    user.admin = flagOf(source, "admin");
    user.moderator = flagOf(source, "moderator");
    user.trust_level = static_cast<int>(intOf(source, "trust_level"));
    // A source without a username is not stored, which leaves the id free for a later sighting
    // that has one.
    if (!user.username.empty()) world.users.emplace(id, std::move(user));
}

// Moves a fixture post's like count out of "actions_summary" (it is rebuilt per viewer).
PostRecord seedPost(Json post, const Json& meta) {
    // An entry with id 2 and count 4 becomes base_likes 4 and disappears from the summary; other
    // entries are kept in their order. The kept entries go into a separate array, which replaces
    // the old one after the loop, so nothing is removed while iterating.
    PostRecord record;
    if (auto it = post.find("actions_summary"); it != post.end() && it->is_array()) {
        Json kept = Json::array();
        for (const Json& entry : *it) {
            if (intOf(entry, "id") == 2) {
                record.base_likes = intOf(entry, "count");
            } else {
                kept.push_back(entry);
            }
        }
        *it = std::move(kept);
    } else {
        // Guarantees an array even when the key is absent or holds another type.
        post["actions_summary"] = Json::array();
    }
    // Uses the topic's slug and id, so the meta has to be complete before its posts are added.
    if (!post.contains("post_url")) post["post_url"] = postUrl(meta, intOf(post, "post_number"));
    record.post = std::move(post);
    return record;
}

// Ignores a category whose id is already present, so load order decides which version stays. Any
// embedded topic list is dropped, and parent_category_id is always present, null for a top-level
// category.
void addCategory(World& world, Json category) {
    category.erase("topics");
    if (!category.contains("parent_category_id")) category["parent_category_id"] = nullptr;
    for (const Json& existing : world.categories) {
        if (intOf(existing, "id") == intOf(category, "id")) return;
    }
    world.categories.push_back(std::move(category));
}

// Expands a short seed entry into the full set of keys that the captured categories carry beside
// it. One description fills the three description fields. The position given here is provisional,
// because loadCategories renumbers the whole list.
Json larkmoorCategory(const Json& source) {
    const std::string description = textOf(source, "description");
    Json category = {{"id", intOf(source, "id")},
                     {"name", textOf(source, "name")},
                     {"color", textOf(source, "color", "0088CC")},
                     {"text_color", textOf(source, "text_color", "FFFFFF")},
                     {"slug", textOf(source, "slug")},
                     {"topic_count", 0},
                     {"post_count", 0},
                     {"position", intOf(source, "position")},
                     {"description", description},
                     {"description_text", description},
                     {"description_excerpt", description},
                     {"topic_url", nullptr},
                     {"read_restricted", flagOf(source, "read_restricted")},
                     {"permission", nullptr},
                     {"notification_level", 1},
                     {"topic_template", nullptr},
                     {"has_children", false},
                     {"sort_order", nullptr},
                     {"sort_ascending", nullptr},
                     {"show_subcategory_list", false},
                     {"num_featured_topics", 3},
                     {"default_view", nullptr},
                     {"subcategory_list_style", "rows_with_featured_topics"},
                     {"default_top_period", "all"},
                     {"default_list_filter", "all"},
                     {"minimum_required_tags", 0},
                     {"navigate_to_first_post_after_read", false},
                     {"uploaded_logo", nullptr},
                     {"uploaded_background", nullptr}};
    // A parent of 0, or none at all, becomes null: 5 stays 5, while 0 gives null.
    const long long parent = intOf(source, "parent_category_id");
    category["parent_category_id"] = parent > 0 ? Json(parent) : Json(nullptr);
    return category;
}

// Builds the list-style meta for Larkmoor topics and, through newTopicMeta, for other new ones.
// Counts start at 0 and dates at null, to be filled in later. A message gets a null category even
// if its source names one; a regular topic without a category gets kUncategorized.
Json larkmoorTopicMeta(const Json& source) {
    const std::string title = textOf(source, "title");
    const bool is_message = textOf(source, "archetype") == "private_message";
    Json meta = {{"id", intOf(source, "id")},
                 {"title", title},
                 {"fancy_title", escapeHtml(title)},
                 {"slug", textOf(source, "slug", "topic")},
                 {"posts_count", 0},
                 {"reply_count", 0},
                 {"highest_post_number", 0},
                 {"image_url", nullptr},
                 {"created_at", nullptr},
                 {"last_posted_at", nullptr},
                 {"bumped", true},
                 {"bumped_at", nullptr},
                 {"archetype", is_message ? "private_message" : "regular"},
                 {"unseen", false},
                 {"pinned", flagOf(source, "pinned")},
                 {"unpinned", nullptr},
                 {"visible", true},
                 {"closed", flagOf(source, "closed")},
                 {"archived", false},
                 {"bookmarked", nullptr},
                 {"liked", nullptr},
                 {"tags", source.contains("tags") ? source["tags"] : Json::array()},
                 {"tags_descriptions", Json::object()},
                 {"views", intOf(source, "views")},
                 {"like_count", 0},
                 {"has_summary", false},
                 {"last_poster_username", nullptr},
                 {"category_id", is_message ? Json(nullptr) : Json(intOf(source, "category_id", kUncategorized))},
                 {"pinned_globally", false},
                 {"featured_link", nullptr},
                 {"has_accepted_answer", false},
                 {"posters", Json::array()}};
    return meta;
}

// Users go in before topics because each post needs its author's record. Required keys are read
// with at(), so a missing one throws and is turned into an error text by the catch below. A
// failure can leave the world partly filled.
bool loadLarkmoor(World& world, const std::string& demo_user, std::string& error) {
    Json data;
    if (!parseSeed("larkmoor.json", data, error)) return false;
    try {
        for (const Json& source : data.at("users")) {
            UserRecord user;
            user.id = source.at("id").get<long long>();
            // The user flagged as demo takes the configured name while keeping the seed's id, so
            // posts that refer to the id still find their author.
            user.username = flagOf(source, "demo") ? demo_user : source.at("username").get<std::string>();
            user.name = textOf(source, "name");
            user.email = textOf(source, "email");
            // Built from the final username, so the demo user's avatar follows the configured
            // name.
            user.avatar_template =
                "/letter_avatar_proxy/v4/letter/" + asciiLower(user.username.substr(0, 1)) + "/8797f3/{size}.png";
            user.admin = flagOf(source, "admin");
            user.moderator = flagOf(source, "moderator");
            user.trust_level = static_cast<int>(intOf(source, "trust_level"));
            user.can_login = flagOf(source, "can_login");
            world.users[user.id] = std::move(user);
        }
        for (const Json& source : data.at("categories")) {
            addCategory(world, larkmoorCategory(source));
            if (flagOf(source, "slug_path_missing")) world.slug_paths_missing.insert(intOf(source, "id"));
        }
        for (const Json& source : data.at("topics")) {
            TopicRecord topic;
            topic.meta = larkmoorTopicMeta(source);
            if (source.contains("allowed_user_ids")) {
                topic.allowed_user_ids = source["allowed_user_ids"].get<std::vector<long long>>();
            }
            // Post numbers come from the order of the posts in the file, starting at 1. A
            // reply_to_post_number in the seed refers to this numbering, so inserting or
            // reordering posts shifts its target.
            long long number = 0;
            for (const Json& post : source.at("posts")) {
                const UserRecord* author = world.userById(post.at("user_id").get<long long>());
                // An unknown author fails the whole load here, whereas synthesizePosts merely
                // skips such a post.
                if (author == nullptr) {
                    error = "seed larkmoor.json: post " + post.at("id").dump() + " has an unknown user";
                    return false;
                }
                const std::string created = post.at("created_at").get<std::string>();
                // The first post's date is also the topic's creation date; a topic without posts
                // keeps null.
                if (number == 0) topic.meta["created_at"] = created;
                PostRecord record;
                record.post = makePost(*author, topic, post.at("id").get<long long>(), ++number, created,
                                       post.at("cooked").get<std::string>(), intOf(post, "reply_to_post_number"));
                record.base_likes = intOf(post, "likes");
                // The reaction keys are added only to posts whose seed has them. The user count is
                // the sum over reactions, so counts of 2 and 3 give 5.
                if (const auto reactions = post.find("reactions"); reactions != post.end()) {
                    long long users = 0;
                    for (const Json& reaction : *reactions) users += intOf(reaction, "count");
                    record.post["reactions"] = *reactions;
                    record.post["current_user_reaction"] = nullptr;
                    record.post["reaction_users_count"] = users;
                    record.post["current_user_used_main_reaction"] = false;
                }
                topic.posts.push_back(std::move(record));
            }
            // Read before the move below, which leaves topic's meta unspecified.
            const long long id = intOf(topic.meta, "id");
            world.topics[id] = std::move(topic);
        }
        for (const Json& source : data.at("notifications")) world.notifications.push_back(source);
    } catch (const std::exception& e) {
        error = std::string("seed larkmoor.json: ") + e.what();
        return false;
    }
    return true;
}

// Topic list entries of the sourcecred forum; their posts come from the detail files or are synthesized.
bool loadListEntries(World& world, std::map<long long, Json>& entries, std::string& error) {
    for (const char* name : {"sourcecred_latest_page0.json", "sourcecred_latest_page1.json"}) {
        Json list;
        if (!parseSeed(name, list, error)) return false;
        for (const Json& user : list.value("users", Json::array())) noteUser(world, user, intOf(user, "id"));
        // emplace keeps the first entry, so a topic listed on both pages retains its page 0 data.
        for (const Json& topic : list["topic_list"]["topics"]) entries.emplace(intOf(topic, "id"), topic);
    }
    return true;
}

// Merges the detail files into topics, several files per topic if needed. The first file seen for
// a topic sets its meta; later ones only add posts.
bool loadDetails(World& world, std::map<long long, Json>& entries, std::string& error) {
    struct DetailFile {
        const char* name;
        long long user_offset;
    };
    // Order matters for topic 26: its first page supplies the meta, and page2 then adds further
    // posts. The offset moves user 12 of the reactions file to 1012, away from the sourcecred ids.
    const DetailFile files[] = {{"sourcecred_t_11.json", 0},
                                {"sourcecred_t_21.json", 0},
                                {"sourcecred_t_26.json", 0},
                                {"sourcecred_t_26_page2.json", 0},
                                {"reactions_t_374.json", kReactionsUserOffset}};
    for (const DetailFile& file : files) {
        Json detail;
        if (!parseSeed(file.name, detail, error)) return false;
        const long long id = intOf(detail, "id");
        // operator[] creates an empty topic for a new id, and its null meta is what marks it as
        // new in the check below.
        TopicRecord& topic = world.topics[id];
        if (topic.meta.is_null()) {
            // Starts from the list entry, if there is one, and lets the detail's keys overwrite
            // it, so fields found only in the list survive.
            topic.meta = entries.count(id) ? entries[id] : Json::object();
            for (const auto& [key, value] : detail.items()) {
                if (key == "post_stream" || key == "timeline_lookup" || key == "suggested_topics") continue;
                topic.meta[key] = value;
            }
            // Participants, creator and last poster are recomputed from the posts when the topic is served.
        }
        // Taken by value because the user id is rewritten. The offset has to be applied before
        // noteUser, so that the stored user and the post agree on the id.
        for (Json post : detail["post_stream"]["posts"]) {
            post["user_id"] = intOf(post, "user_id") + file.user_offset;
            noteUser(world, post, intOf(post, "user_id"));
            const long long post_id = intOf(post, "id");
            // Pages of one topic may overlap, so a post whose id is already present is skipped.
            const bool known = std::any_of(topic.posts.begin(), topic.posts.end(),
                                           [&](const PostRecord& p) { return intOf(p.post, "id") == post_id; });
            if (!known) topic.posts.push_back(seedPost(std::move(post), topic.meta));
        }
        // Restores post number order after each file, whichever order the pages arrived in.
        std::sort(topic.posts.begin(), topic.posts.end(), [](const PostRecord& a, const PostRecord& b) {
            return intOf(a.post, "post_number") < intOf(b.post, "post_number");
        });
    }
    return true;
}

// A topic known only from a list entry gets as many short posts as the entry counts.
void synthesizePosts(World& world, const std::map<long long, Json>& entries) {
    // One counter runs through all synthesized topics, which the map visits in ascending id order,
    // so the same seeds give the same ids each time.
    long long next_id = kSynthesizedPostIds;
    for (const auto& [id, entry] : entries) {
        // Topics that already have details are left alone, which is why this has to run after
        // loadDetails.
        if (world.topics.count(id) != 0) continue;
        TopicRecord topic;
        topic.meta = entry;
        std::vector<long long> posters;
        for (const Json& poster : entry.value("posters", Json::array())) posters.push_back(intOf(poster, "user_id"));
        // With no posters listed, user -1 is tried; if the world has no such user, the topic is
        // stored without posts.
        if (posters.empty()) posters.push_back(-1);
        // At least one post is attempted, even when the entry counts 0 or gives no count.
        const long long count = std::max<long long>(1, intOf(entry, "posts_count", 1));
        const std::string title = textOf(entry, "fancy_title", escapeHtml(textOf(entry, "title")));
        for (long long number = 1; number <= count; ++number) {
            // The first poster opens the topic and the last one writes the rest: with posters 5,
            // 8, 9 and three posts, post 1 is by 5 and posts 2 and 3 by 9.
            const long long author_id = number == 1 ? posters.front() : posters.back();
            const UserRecord* author = world.userById(author_id);
            // Skipping leaves a gap in the post numbers but uses up no post id.
            if (author == nullptr) continue;
            // The final post takes the last-posted date and earlier ones the creation date. In a
            // topic with a single post, that post is the final one and so gets the last-posted
            // date.
            const std::string created = number == count ? textOf(entry, "last_posted_at", textOf(entry, "created_at"))
                                                        : textOf(entry, "created_at");
            const std::string cooked = number == 1 ? "<p>" + textOf(entry, "excerpt", title) + "</p>"
                                                   : "<p>Reply " + std::to_string(number) + " to " + title + ".</p>";
            PostRecord record;
            record.post = makePost(*author, topic, next_id++, number, created, cooked, 0);
            topic.posts.push_back(std::move(record));
        }
        world.topics[id] = std::move(topic);
    }
}

// Runs after loadLarkmoor, so a Larkmoor category keeps its place when a captured one has the same
// id.
bool loadCategories(World& world, std::string& error) {
    for (const char* name : {"sourcecred_categories.json", "sourcecred_categories_parent5.json"}) {
        Json list;
        if (!parseSeed(name, list, error)) return false;
        for (const Json& category : list["category_list"]["categories"]) addCategory(world, category);
    }
    // The sources number their positions independently, so the merged list is renumbered from 0 in
    // load order.
    long long position = 0;
    for (Json& category : world.categories) category["position"] = position++;
    return true;
}

}  // namespace

const UserRecord* World::userById(long long id) const {
    const auto it = users.find(id);
    return it == users.end() ? nullptr : &it->second;
}

// Compares lowercased names in a linear scan. Returns a pointer into the world's own map, or
// nullptr when no name matches.
const UserRecord* World::userByName(const std::string& username) const {
    const std::string wanted = asciiLower(username);
    for (const auto& [id, user] : users) {
        if (asciiLower(user.username) == wanted) return &user;
    }
    return nullptr;
}

// Accepts either the username or the email. The empty check matters because users taken from
// captured topics have no email, and an empty login would otherwise match the first of them.
const UserRecord* World::userByLogin(const std::string& login) const {
    const std::string wanted = asciiLower(login);
    for (const auto& [id, user] : users) {
        if (asciiLower(user.username) == wanted || (!user.email.empty() && asciiLower(user.email) == wanted)) {
            return &user;
        }
    }
    return nullptr;
}

const Json* World::category(long long id) const {
    for (const Json& category : categories) {
        if (intOf(category, "id") == id) return &category;
    }
    return nullptr;
}

// Post ids are not indexed, so this walks the topics until one matches. post_index is written only
// on a hit; callers must check for nullptr before using it.
TopicRecord* World::topicOfPost(long long post_id, std::size_t& post_index) {
    for (auto& [id, topic] : topics) {
        for (std::size_t i = 0; i < topic.posts.size(); ++i) {
            if (intOf(topic.posts[i].post, "id") == post_id) {
                post_index = i;
                return &topic;
            }
        }
    }
    return nullptr;
}

// Slug "topic", id 131 and post 2 give "/t/topic/131/2"; a meta without a slug also uses "topic".
std::string postUrl(const Json& topic_meta, long long post_number) {
    return "/t/" + textOf(topic_meta, "slug", "topic") + "/" + std::to_string(intOf(topic_meta, "id")) + "/" +
           std::to_string(post_number);
}

// Gives a new post the full set of keys clients expect, with neutral values for what depends on
// the viewer, such as yours, bookmarked and the can_ flags. The author's name, avatar and roles
// are copied, so later changes to the user do not reach the post. A reply number of 0 means no
// reply and is stored as null.
Json makePost(const UserRecord& author, const TopicRecord& topic, long long id, long long post_number,
              const std::string& created_at, const std::string& cooked, long long reply_to_post_number) {
    const bool staff = author.admin || author.moderator;
    return Json{{"id", id},
                {"name", author.name},
                {"username", author.username},
                {"avatar_template", author.avatar_template},
                {"created_at", created_at},
                {"cooked", cooked},
                {"post_number", post_number},
                {"post_type", 1},
                {"updated_at", created_at},
                {"reply_count", 0},
                {"reply_to_post_number", reply_to_post_number > 0 ? Json(reply_to_post_number) : Json(nullptr)},
                {"quote_count", 0},
                {"incoming_link_count", 0},
                {"reads", 1},
                {"readers_count", 0},
                {"score", 0},
                {"yours", false},
                {"topic_id", intOf(topic.meta, "id")},
                {"topic_slug", textOf(topic.meta, "slug", "topic")},
                {"display_username", author.name},
                {"primary_group_name", nullptr},
                {"flair_name", nullptr},
                {"flair_url", nullptr},
                {"flair_bg_color", nullptr},
                {"flair_color", nullptr},
                {"version", 1},
                {"can_edit", false},
                {"can_delete", false},
                {"can_recover", false},
                {"can_wiki", false},
                {"read", true},
                {"user_title", nullptr},
                {"bookmarked", false},
                {"actions_summary", Json::array()},
                {"moderator", author.moderator},
                {"admin", author.admin},
                {"staff", staff},
                {"user_id", author.id},
                {"hidden", false},
                {"trust_level", author.trust_level},
                {"deleted_at", nullptr},
                {"user_deleted", false},
                {"edit_reason", nullptr},
                {"can_view_edit_history", true},
                {"wiki", false},
                {"reviewable_id", 0},
                {"reviewable_score_count", 0},
                {"reviewable_score_pending_count", 0},
                {"post_url", postUrl(topic.meta, post_number)}};
}

Json newTopicMeta(long long id, const std::string& title, long long category_id) {
    // Discourse's slugs keep ASCII letters and digits; a title without any (Chinese, say) gets "topic".
    std::string slug;
    // Runs of other characters collapse into one hyphen, and none is written at the start; the
    // loop after this one trims the end. "Hello, World 2!" becomes "hello-world-2".
    for (const char c : asciiLower(title)) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (keep) {
            slug.push_back(c);
        } else if (!slug.empty() && slug.back() != '-') {
            slug.push_back('-');
        }
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    Json source = {{"id", id}, {"title", title}, {"slug", slug.empty() ? "topic" : slug}};
    // Left out for 0 or less, so that larkmoorTopicMeta applies its default category.
    if (category_id > 0) source["category_id"] = category_id;
    return larkmoorTopicMeta(source);
}

// Discards the old world and loads in a fixed order, stopping at the first failure with error set.
// Larkmoor comes first so that its users and categories win over captured ones, list entries come
// before the details that build on them, and synthesized posts fill what remains. The member seed
// needs the users in place. The counters are computed last, once the seeded ids are known.
bool buildSeedWorld(World& world, const std::string& demo_user, std::string& error) {
    world = World{};
    std::map<long long, Json> entries;
    if (!loadLarkmoor(world, demo_user, error) || !loadCategories(world, error) ||
        !loadListEntries(world, entries, error) || !loadDetails(world, entries, error)) {
        return false;
    }
    synthesizePosts(world, entries);
    addMemberSeed(world, demo_user);
    for (auto& [id, topic] : world.topics) {
        const Json category = topic.meta.value("category_id", Json(nullptr));
        // Topics with an allowed list, such as messages, keep their null category. Others fall
        // back to kUncategorized when the category is null, not an integer, or unknown to the
        // world.
        if (topic.allowed_user_ids.empty() &&
            (!category.is_number_integer() || world.category(category.get<long long>()) == nullptr)) {
            topic.meta["category_id"] = kUncategorized;
        }
        // Ids from kFirstReservedTopicId upward are ignored here, so a seeded topic in that range
        // does not push ordinary new ids into it.
        if (id < kFirstReservedTopicId) world.next_topic_id = std::max(world.next_topic_id, id + 1);
        for (const PostRecord& post : topic.posts) {
            // New posts start above the highest seeded id; the member seed's last post, 5137, puts
            // this at 5138 or more.
            world.next_post_id = std::max(world.next_post_id, intOf(post.post, "id") + 1);
        }
    }
    for (const Json& notification : world.notifications) {
        world.next_notification_id = std::max(world.next_notification_id, intOf(notification, "id") + 1);
    }
    return true;
}

}  // namespace lm_sandbox
