// Topic lists, categories and the site record: what the forum's list endpoints answer.
#include <algorithm>
#include <functional>

#include "forum_world.hpp"

namespace lm_sandbox {
namespace {

// siteReply sends this object as it stands. The numbers jump from 20 to 24, so they are
// identifiers and must not be renumbered by position.
const Json kNotificationTypes = {{"mentioned", 1},
                                 {"replied", 2},
                                 {"quoted", 3},
                                 {"edited", 4},
                                 {"liked", 5},
                                 {"private_message", 6},
                                 {"invited_to_private_message", 7},
                                 {"invitee_accepted", 8},
                                 {"posted", 9},
                                 {"moved_post", 10},
                                 {"linked", 11},
                                 {"granted_badge", 12},
                                 {"invited_to_topic", 13},
                                 {"custom", 14},
                                 {"group_mentioned", 15},
                                 {"group_message_summary", 16},
                                 {"watching_first_post", 17},
                                 {"topic_reminder", 18},
                                 {"liked_consolidated", 19},
                                 {"post_approved", 20},
                                 {"bookmark_reminder", 24},
                                 {"reaction", 25}};

// "base?k=v&...&page=N" with every query value but "page" kept.
std::string nextPageUrl(const std::string& base, const Params& query, long long page) {
    // The old page value is dropped and the new one appended, so it occurs once. Base /top with
    // period=all and page=1 in the query, asked for page 2, gives /top?period=all&page=2. A key
    // with several values is repeated for each of them.
    std::string url = base + "?";
    for (const auto& [key, values] : query) {
        if (key == "page") continue;
        for (const std::string& value : values) url += percentEncode(key) + "=" + percentEncode(value) + "&";
    }
    return url + "page=" + std::to_string(page);
}

// Gathers the topics the viewer may find in public lists, as pointers into world.topics that hold
// while those entries stay in place. Topics with allowed users are left to messagesReply. A
// category_id of 0 or less turns the category filter off.
std::vector<const TopicRecord*> listable(const World& world, const UserRecord* viewer, long long category_id) {
    std::vector<const TopicRecord*> out;
    for (const auto& [id, topic] : world.topics) {
        if (!topic.allowed_user_ids.empty() || !canSee(world, topic, viewer)) continue;
        if (category_id > 0) {
            const long long own = intOf(topic.meta, "category_id");
            const Json* category = world.category(own);
            // A topic counts for its own category and for that category's direct parent; the check
            // goes up one level and no further. The null test covers a topic whose category is not
            // found, which can then match by its own id alone.
            const bool inside =
                own == category_id || (category != nullptr && intOf(*category, "parent_category_id") == category_id);
            if (!inside) continue;
        }
        out.push_back(&topic);
    }
    return out;
}

// One page of a topic list; base is the more_topics_url path without query.
Json topicList(const World& world, const UserRecord* viewer, const Params& query, int page_size,
               const std::vector<const TopicRecord*>& topics, const std::string& base, Json extra) {
    long long page = 0;
    // Text that parseInt refuses and negative numbers both lead to the first page; the reset also
    // overrides whatever a failed parse left in page.
    if (!parseInt(firstValue(query, "page"), page) || page < 0) page = 0;
    const auto per_page = static_cast<long long>(page_size);
    const auto total = static_cast<long long>(topics.size());
    std::vector<const TopicRecord*> slice;
    // Pages count from 0. With 45 topics and 20 per page, page 2 takes indexes 40 to 44, and a
    // page past the end yields an empty list.
    for (long long i = page * per_page; i < total && i < (page + 1) * per_page; ++i) {
        slice.push_back(topics[static_cast<std::size_t>(i)]);
    }
    Json list = {{"can_create_topic", viewer != nullptr}};
    // With the same 45 topics, page 1 ends at 40 and links to page 2, while page 2 would end at 60
    // and gets no link. The missing key marks the last page.
    if ((page + 1) * per_page < total) list["more_topics_url"] = nextPageUrl(base, query, page + 1);
    list["per_page"] = per_page;
    // Extra keys replace those set above, but top_tags and topics are written afterwards and win
    // over them.
    for (auto& [key, value] : extra.items()) list[key] = value;
    list["top_tags"] = Json::array();
    Json entries = Json::array();
    for (const TopicRecord* topic : slice) entries.push_back(topicListEntry(world, *topic));
    list["topics"] = std::move(entries);
    // usersOf gets the slice and not the whole list, so the users sent belong to the topics on
    // this page.
    return Json{{"users", usersOf(world, slice)},
                {"primary_groups", Json::array()},
                {"flair_groups", Json::array()},
                {"topic_list", std::move(list)}};
}

// Sorts by one key of the list entries (computed once per topic), newest or largest first.
void sortTopics(const World& world, std::vector<const TopicRecord*>& topics, const std::string& order, bool ascending) {
    // An order that matches none of these names falls back to bumped_at.
    const char* key = order == "created" ? "created_at"
                      : order == "views" ? "views"
                      : order == "likes" ? "like_count"
                      : order == "posts" ? "posts_count"
                                         : "bumped_at";
    // Pinned topics lead in the activity order alone; with views, or with an unknown order, they
    // are sorted among the others.
    const bool pinned_first = order.empty() || order == "activity" || order == "default";
    struct Keyed {
        const TopicRecord* topic;
        bool pinned;
        Json key;
    };
    std::vector<Keyed> keyed;
    for (const TopicRecord* topic : topics) {
        // The entry is built here because the comparator runs many times per topic. A missing key
        // becomes null, which sorts below numbers and strings: last when descending, first when
        // ascending.
        const Json entry = topicListEntry(world, *topic);
        keyed.push_back({topic, pinned_first && flagOf(topic->meta, "pinned"), entry.value(key, Json(nullptr))});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        // Ascending reverses the key comparison and nothing else: pinned topics stay on top, and
        // among equal keys the higher id still comes first.
        if (a.pinned != b.pinned) return a.pinned;
        if (a.key == b.key) return intOf(a.topic->meta, "id") > intOf(b.topic->meta, "id");
        // Times are compared as text, which gives time order as long as the topics share one
        // fixed-width UTC format that starts with the year.
        return ascending ? a.key < b.key : b.key < a.key;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) topics[i] = keyed[i].topic;
}

}  // namespace

// The whole list is filtered and sorted before topicList cuts it, so that page borders fall in the
// final order. Any value of ascending other than the exact text "true" means descending.
Json latestReply(const World& world, const UserRecord* viewer, const Params& query, int per_page, long long category_id,
                 const std::string& base) {
    auto topics = listable(world, viewer, category_id);
    sortTopics(world, topics, firstValue(query, "order"), firstValue(query, "ascending") == "true");
    return topicList(world, viewer, query, per_page, topics, base, Json::object());
}

// keep is asked about topics that listable has already let through, so it can narrow the list but
// not bring back a hidden topic. Sorting is fixed to activity with pinned topics first, whatever
// order the query names.
Json selectedReply(const World& world, const UserRecord* viewer, const Params& query, int per_page,
                   const std::function<bool(const TopicRecord&)>& keep, const std::string& base) {
    std::vector<const TopicRecord*> topics;
    for (const TopicRecord* topic : listable(world, viewer, 0)) {
        if (keep(*topic)) topics.push_back(topic);
    }
    sortTopics(world, topics, "activity", false);
    return topicList(world, viewer, query, per_page, topics, base, Json::object());
}

// Takes a reference because a mailbox needs a known user. Being named in allowed_user_ids is the
// sole test, so an admin who is not named there does not get the topic listed.
Json messagesReply(const World& world, const UserRecord& viewer, const Params& query, int per_page,
                   const std::string& base) {
    std::vector<const TopicRecord*> topics;
    for (const auto& [id, topic] : world.topics) {
        const auto& allowed = topic.allowed_user_ids;
        if (std::find(allowed.begin(), allowed.end(), viewer.id) != allowed.end()) topics.push_back(&topic);
    }
    sortTopics(world, topics, "activity", false);
    return topicList(world, &viewer, query, per_page, topics, base, Json::object());
}

// A period passed by the caller wins over the one in the query, and "all" is the last resort. It
// is reported as for_period and plays no part in the ranking.
Json topReply(const World& world, const UserRecord* viewer, const Params& query, int per_page, std::string period) {
    if (period.empty()) period = firstValue(query, "period", "all");
    auto topics = listable(world, viewer, 0);
    std::vector<std::pair<long long, const TopicRecord*>> scored;
    for (const TopicRecord* topic : topics) {
        const Json entry = topicListEntry(world, *topic);
        // Likes weigh most, then posts, then views in whole thousands: 2 likes, 15 posts and 52013
        // views score 2000000 + 15000 + 52 = 2015052. A thousand posts weigh as much as one like,
        // and fewer than 1000 views add nothing.
        scored.emplace_back(
            intOf(entry, "like_count") * 1000000 + intOf(entry, "posts_count") * 1000 + intOf(entry, "views") / 1000,
            topic);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
        // Equal scores put the higher id first, which keeps the order the same from one page
        // request to the next.
        if (a.first != b.first) return a.first > b.first;
        return intOf(a.second->meta, "id") > intOf(b.second->meta, "id");
    });
    for (std::size_t i = 0; i < scored.size(); ++i) topics[i] = scored[i].second;
    return topicList(world, viewer, query, per_page, topics, "/top", Json{{"for_period", period}});
}

// Returns a single level: the categories directly under parent that the viewer may see. A null
// viewer is accepted and gets both rights as false.
Json categoriesReply(const World& world, const UserRecord* viewer, long long parent) {
    Json list = Json::array();
    for (const Json& category : world.categories) {
        if (!canSeeCategory(category, viewer) || intOf(category, "parent_category_id") != parent) continue;
        list.push_back(categoryView(world, category));
    }
    return Json{{"category_list",
                 {{"can_create_category", viewer != nullptr && viewer->admin},
                  {"can_create_topic", viewer != nullptr},
                  {"categories", std::move(list)}}}};
}

// Unlike categoriesReply, puts the visible categories of all levels into one flat list, in the
// order of world.categories.
Json siteReply(const World& world, const UserRecord* viewer) {
    Json list = Json::array();
    for (const Json& category : world.categories) {
        if (canSeeCategory(category, viewer)) list.push_back(categoryView(world, category));
    }
    Json action_types = Json::array();
    const std::pair<int, const char*> actions[] = {{2, "like"},        {3, "off_topic"},         {4, "inappropriate"},
                                                   {6, "notify_user"}, {7, "notify_moderators"}, {8, "spam"}};
    for (const auto& [id, name] : actions) {
        // The like, id 2, is the one action here that is not a flag.
        action_types.push_back(Json{{"id", id}, {"name_key", name}, {"is_flag", id != 2}});
    }
    return Json{{"default_archetype", "regular"},
                {"notification_types", kNotificationTypes},
                {"post_types", {{"regular", 1}, {"moderator_action", 2}, {"small_action", 3}, {"whisper", 4}}},
                {"trust_levels", {{"newuser", 0}, {"basic", 1}, {"member", 2}, {"regular", 3}, {"leader", 4}}},
                {"archetypes", Json::array({Json{{"id", "regular"}, {"name", "Regular Topic"}}})},
                {"post_action_types", std::move(action_types)},
                {"can_create_tag", false},
                {"can_tag_topics", viewer != nullptr},
                {"categories", std::move(list)}};
}

}  // namespace lm_sandbox
