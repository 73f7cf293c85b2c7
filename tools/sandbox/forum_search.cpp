// Full-text search over titles and post text, as /search/query.json answers it.
#include <algorithm>

#include "forum_world.hpp"

namespace lm_sandbox {
namespace {

// Cap on posts in one reply, applied after sorting, so the newest 50 hits are the ones kept.
constexpr std::size_t kSearchLimit = 50;

// Post text for search: tags removed, white space collapsed; entities stay encoded, so it is still HTML.
std::string stripTags(const std::string& html) {
    std::string out;
    bool in_tag = false;
    // White space is remembered here and written just before the next visible character, so it
    // disappears at both ends: "  a   b " becomes "a b".
    bool space = false;
    for (const char c : html) {
        if (c == '<') {
            in_tag = true;
            continue;
        }
        if (in_tag) {
            if (c == '>') in_tag = false;
            continue;
        }
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            space = true;
            continue;
        }
        if (space && !out.empty()) out.push_back(' ');
        space = false;
        out.push_back(c);
    }
    return out;
}

// In UTF-8 the second and later bytes of a character have the form 10xxxxxx, that is 0x80 to 0xBF.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u; }

// About 100 bytes of context either side of the match, cut on character boundaries, match highlighted.
std::string blurb(const std::string& text, std::size_t match, std::size_t length) {
    constexpr std::size_t kBefore = 100;
    constexpr std::size_t kAfter = 160;
    // No position to show, for example when the word occurs only in the title: the blurb is then
    // the opening of the text, with no highlight and no leading dots.
    if (match == std::string::npos) {
        match = 0;
        length = 0;
    }
    // The comparison keeps the unsigned subtraction from wrapping: a match at 250 starts the
    // window at 150, one at 30 starts it at 0. Both ends then move outwards to a character
    // boundary, so the window can grow by a few bytes but does not cut into the match.
    std::size_t start = match > kBefore ? match - kBefore : 0;
    while (start > 0 && isContinuation(text[start])) --start;
    std::size_t end = std::min(text.size(), match + length + kAfter);
    while (end < text.size() && isContinuation(text[end])) ++end;
    std::string out = start > 0 ? "..." : "";
    out += text.substr(start, match - start);
    if (length > 0) out += "<span class=\"search-highlight\">" + text.substr(match, length) + "</span>";
    out += text.substr(match + length, end - match - length);
    if (end < text.size()) out += "...";
    return out;
}

// Splits on white space; empty or blank input gives an empty list, which searchReply treats as no
// hits.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!current.empty()) out.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is collected.
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

}  // namespace

Json searchReply(const World& world, const UserRecord* viewer, const std::string& term, long long search_log_id) {
    // Needles and post text are both lowered with asciiLower, which makes the comparison ignore
    // ASCII case.
    const std::vector<std::string> needles = words(asciiLower(term));
    // Points into world, so a hit is valid only while the topics and their posts stay unchanged.
    struct Hit {
        const TopicRecord* topic;
        const PostRecord* post;
    };
    std::vector<Hit> hits;
    // Without this check all_of would be true for an empty list and a blank term would match each
    // visible post.
    if (!needles.empty()) {
        for (const auto& [id, topic] : world.topics) {
            // Topics limited to named users are left out for everyone, including those users;
            // canSee decides about the rest.
            if (!topic.allowed_user_ids.empty() || !canSee(world, topic, viewer)) continue;
            const std::string title = asciiLower(textOf(topic.meta, "title"));
            for (const PostRecord& post : topic.posts) {
                // The title counts for the first post only, as it is that post's topic.
                const std::string text = asciiLower(stripTags(textOf(post.post, "cooked"))) +
                                         (intOf(post.post, "post_number") == 1 ? "\n" + title : "");
                // Each word must occur somewhere, in any order and also inside longer words, so
                // "cat" finds "category". Needles hold no white space, so the newline before the
                // title stops one from matching across the join.
                const bool all = std::all_of(needles.begin(), needles.end(), [&](const std::string& needle) {
                    return text.find(needle) != std::string::npos;
                });
                if (all) hits.push_back({&topic, &post});
            }
        }
    }
    // Newest first. The timestamps are compared as text, which follows time only while they share
    // one fixed-width format. Hits with equal times stay in the order they were found.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        return textOf(a.post->post, "created_at") > textOf(b.post->post, "created_at");
    });
    // Must be read before the list is cut: 51 hits give true, 50 give false.
    const bool more = hits.size() > kSearchLimit;
    if (more) hits.resize(kSearchLimit);
    Json posts = Json::array();
    Json topics = Json::array();
    Json post_ids = Json::array();
    std::vector<long long> seen_topics;
    for (const Hit& hit : hits) {
        const Json& post = hit.post->post;
        const std::string text = stripTags(textOf(post, "cooked"));
        // Only the first word is located and highlighted. The offset comes from the lowered copy
        // but is used on the original text, so asciiLower has to keep the byte length.
        const std::size_t at = needles.empty() ? std::string::npos : asciiLower(text).find(needles.front());
        posts.push_back(Json{{"id", intOf(post, "id")},
                             {"name", post.value("name", Json(nullptr))},
                             {"username", textOf(post, "username")},
                             {"avatar_template", textOf(post, "avatar_template")},
                             {"created_at", textOf(post, "created_at")},
                             {"like_count", likeCount(*hit.post)},
                             {"blurb", blurb(text, at, at == std::string::npos ? 0 : needles.front().size())},
                             {"post_number", intOf(post, "post_number")},
                             {"topic_title_headline", textOf(hit.topic->meta, "fancy_title")},
                             {"topic_id", intOf(hit.topic->meta, "id")}});
        post_ids.push_back(intOf(post, "id"));
        const long long topic_id = intOf(hit.topic->meta, "id");
        // Lists a topic once however many of its posts matched, in the order of its newest hit.
        if (std::find(seen_topics.begin(), seen_topics.end(), topic_id) == seen_topics.end()) {
            seen_topics.push_back(topic_id);
            topics.push_back(topicListEntry(world, *hit.topic));
        }
    }
    // The term goes back as it was given, not lowered, and more_full_page_results is true or null
    // rather than false.
    return Json{{"posts", std::move(posts)},
                {"topics", std::move(topics)},
                {"users", Json::array()},
                {"categories", Json::array()},
                {"tags", Json::array()},
                {"groups", Json::array()},
                {"grouped_search_result",
                 {{"more_posts", nullptr},
                  {"more_users", nullptr},
                  {"more_categories", nullptr},
                  {"term", term},
                  {"search_log_id", search_log_id},
                  {"more_full_page_results", more ? Json(true) : Json(nullptr)},
                  {"can_create_topic", viewer != nullptr},
                  {"error", nullptr},
                  {"post_ids", std::move(post_ids)},
                  {"user_ids", Json::array()},
                  {"category_ids", Json::array()},
                  {"tag_ids", Json::array()},
                  {"group_ids", Json::array()}}}};
}

}  // namespace lm_sandbox
