// The forum's endpoints: topic lists, categories, topics, search, notifications, posts and likes.

#include <charconv>
#include <unordered_map>

#include <fmt/format.h>

#include "api/client.hpp"
#include "base/strings.hpp"
#include "model/codec.hpp"
#include "text/case.hpp"

namespace lm::api {
namespace {

// A reply whose content is not used: it still has to be a JSON object.
struct ignoredReply {};

// An optional sign followed by decimal digits, within the range of an id.
std::optional<std::int64_t> parseID(std::string_view text) {
    std::string_view digits = text;
    // Only one sign is stripped, and only for this check, so "+-5" and a lone "-" are refused by
    // the tests below. The emptiness test also protects the later read of the first character.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    // std::from_chars understands a leading minus but not a plus, so "+12" is parsed from its "1"
    // while "-12" keeps its sign.
    const char* first = text.data() + (text.front() == '+' ? 1 : 0);
    auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
    // Digits beyond the 64-bit range end here: "9223372036854775808" gives no id, and
    // ResolveCategory then tries it as a slug or name.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace
}  // namespace lm::api

// The specialisation must stand outside lm::api and before the first decoding of an ignoredReply,
// which is why the namespace is closed above and reopened below. Its empty tuple means that no
// member of the reply is read.
template <>
constexpr auto lm::model::fields<lm::api::ignoredReply>() {
    return std::tuple{};
}

namespace lm::api {

void addPage(http::Values& query, std::int64_t page) {
    // Page 0 and negative pages add nothing, so the first page is requested without the parameter.
    if (page > 0) query["page"] = {std::to_string(page)};
}

model::TopicPage topicPage(model::TopicListResponse reply, std::int64_t page) {
    model::TopicPage out;
    out.Topics = std::move(reply.TopicList.Topics);
    out.Page = page;
    out.MoreTopicsURL = std::move(reply.TopicList.MoreTopicsURL);
    // A non-empty page counts as having a successor even without a link to more. If page 3 has 30
    // topics and no link, HasMore is true; if page 4 then comes back empty without a link, it is
    // false and paging ends. The test reads `out`, since the members of `reply` have been moved
    // from.
    out.HasMore = !out.MoreTopicsURL.empty() || (out.Topics && !out.Topics->empty());
    return out;
}

Result<model::TopicPage> Client::topicList(const Context& ctx, const std::string& path, const http::Values& query,
                                           std::int64_t page) {
    auto reply = getJSON<model::TopicListResponse>(ctx, path, query);
    if (!reply) return tl::unexpected(reply.error());
    return topicPage(std::move(*reply), page);
}

// The lists that only a logged-in user has: the forum's refusal of an anonymous request is told in
// the user's words; the forum's error stays reachable as the cause and its detail.
Result<model::TopicPage> Client::personalList(const Context& ctx, const std::string& path, http::Values query,
                                              std::int64_t page) {
    // The query is taken by value so that the page can be added to this call's own copy.
    addPage(query, page);
    auto list = topicList(ctx, path, query, page);
    if (!list) {
        const ForumError* refused = list.error().Forum();
        if (refused && refused->ErrorType == "not_logged_in") {
            // The detail is copied before the error is moved into the cause, because the new error
            // carries both. `refused` points into that same error and must not be used after the
            // move.
            auto detail = list.error().detail;
            auto cause = std::make_shared<const Error>(std::move(list.error()));
            return tl::unexpected(Error{kLoginRequired, std::move(cause), std::move(detail)});
        }
    }
    return list;
}

Result<model::TopicPage> Client::latest(const Context& ctx, const http::Values& query, std::int64_t page) {
    return topicList(ctx, "/latest.json", query, page);
}

Result<model::TopicPage> Client::LatestCreatedPage(const Context& ctx, std::int64_t page) {
    // This order is the only difference from LatestRepliedPage, which sends none and takes the
    // forum's own ordering of the same list.
    http::Values query{{"order", {"created"}}};
    addPage(query, page);
    return latest(ctx, query, page);
}

Result<model::TopicPage> Client::LatestRepliedPage(const Context& ctx, std::int64_t page) {
    http::Values query;
    addPage(query, page);
    return latest(ctx, query, page);
}

Result<model::TopicPage> Client::TopPage(const Context& ctx, std::int64_t page) { return TopPeriodPage(ctx, "", page); }

Result<model::TopicPage> Client::TopPeriodPage(const Context& ctx, const std::string& period, std::int64_t page) {
    http::Values query;
    if (!period.empty()) query["period"] = {period};
    addPage(query, page);
    return topicList(ctx, "/top.json", query, page);
}

Result<model::TopicPage> Client::UnreadPage(const Context& ctx, std::int64_t page) {
    // Nothing is checked locally here: an anonymous request is sent, and personalList turns the
    // forum's "not_logged_in" answer into kLoginRequired.
    return personalList(ctx, "/unread.json", {}, page);
}

Result<model::TopicPage> Client::NewTopicsPage(const Context& ctx, std::int64_t page) {
    return personalList(ctx, "/new.json", {}, page);
}

Result<model::TopicPage> Client::PrivateMessagesPage(const Context& ctx, std::int64_t page) {
    // One copy of the name serves both the check and the path, so a login changing on another
    // thread cannot come between them.
    const std::string username = LoggedInUsername();
    if (username.empty()) return fail(kLoginRequired);
    return personalList(ctx, "/topics/private-messages/" + http::PathSegmentEscape(username) + ".json", {}, page);
}

// Paths in the order they are to be tried. Slug "dev" with id 7 gives "/c/dev/7.json" and then
// "/c/7.json"; without a slug only the second remains. The result is never empty, and
// CategoryTopics relies on that.
std::vector<std::string> categoryPaths(const model::Category& category) {
    std::vector<std::string> paths;
    if (!category.Slug.empty())
        paths.push_back(fmt::format("/c/{}/{}.json", http::PathSegmentEscape(category.Slug), category.ID));
    paths.push_back(fmt::format("/c/{}.json", category.ID));
    return paths;
}

Result<model::TopicPage> Client::CategoryTopics(const Context& ctx, std::int64_t page,
                                                const model::Category& category) {
    // Id 0 marks a category that was never filled in, so it fails before a request is made.
    if (category.ID == 0) return fail("category id is required");
    http::Values query;
    addPage(query, page);
    std::optional<Error> last;
    for (const auto& path : categoryPaths(category)) {
        auto reply = getJSON<model::TopicListResponse>(ctx, path, query);
        if (reply) return topicPage(std::move(*reply), page);
        // Any error moves on to the next path, and only the error of the last path reaches the
        // caller.
        last = std::move(reply.error());
    }
    return tl::unexpected(std::move(*last));
}

Result<std::vector<model::Category>> Client::SiteCategories(const Context& ctx) {
    auto reply = getJSON<model::SiteResponse>(ctx, "/site.json");
    if (!reply) return tl::unexpected(reply.error());
    // A reply without a category list counts as an empty list, not as an error.
    return reply->Categories.value_or(std::vector<model::Category>{});
}

// Joins two lists by category id. The order of `primary` is kept, and categories found only in
// `secondary` follow in their own order. A listed category takes over a slug or name only where
// its own is empty, so `primary` wins every conflict.
std::vector<model::Category> mergeCategories(const std::vector<model::Category>& primary,
                                             const std::vector<model::Category>& secondary) {
    std::vector<model::Category> out;
    // Maps an id to its position in `out`. Positions stay valid when push_back reallocates the
    // vector; pointers to the elements would not.
    std::unordered_map<std::int64_t, std::size_t> index;
    for (const auto& c : primary) {
        index[c.ID] = out.size();
        out.push_back(c);
    }
    for (const auto& c : secondary) {
        if (auto it = index.find(c.ID); it != index.end()) {
            auto& listed = out[it->second];
            if (listed.Slug.empty() && !c.Slug.empty()) listed.Slug = c.Slug;
            if (listed.Name.empty() && !c.Name.empty()) listed.Name = c.Name;
        } else {
            index[c.ID] = out.size();
            out.push_back(c);
        }
    }
    return out;
}

Result<std::vector<model::Category>> Client::Categories(const Context& ctx) {
    auto reply = getJSON<model::CategoriesResponse>(ctx, "/categories.json");
    if (!reply) return tl::unexpected(reply.error());
    auto listed = reply->CategoryList.Categories.value_or(std::vector<model::Category>{});
    auto site = SiteCategories(ctx);
    // The second reply only fills gaps, so without it the first list is returned as it came.
    if (!site) return listed;
    return mergeCategories(listed, *site);
}

Result<model::Category> Client::ResolveCategory(const Context& ctx, std::string_view text) {
    auto categories = Categories(ctx);
    if (!categories) return tl::unexpected(categories.error());
    const std::string_view wanted = TrimSpace(text);
    if (wanted.empty()) return fail("category is empty");
    if (auto id = parseID(wanted)) {
        for (const auto& c : *categories) {
            if (c.ID == *id) return c;
        }
        model::Category only;
        only.ID = *id;
        return only;
    }
    for (const auto& c : *categories) {
        std::string dashed = c.Name;
        for (auto& ch : dashed) {
            if (ch == ' ') ch = '-';
        }
        if (text::EqualFold(c.Slug, wanted) || text::EqualFold(c.Name, wanted) || text::EqualFold(dashed, wanted))
            return c;
    }
    return fail(fmt::format("找不到分类: {}", wanted));
}

Result<model::TopicDetail> Client::Topic(const Context& ctx, std::int64_t id) {
    auto topic = getJSON<model::TopicDetail>(ctx, fmt::format("/t/topic/{}.json", id));
    if (!topic) return topic;
    if (topic->ID != id) return fail(kOtherTopic);
    // Every id of the stream costs requests and memory to load: more than any forum serves is refused.
    if (const std::size_t ids = model::items(topic->PostStream.Stream).size(); ids > kMaxStreamIds)
        return fail(fmt::format("论坛返回的主题有 {} 个帖子，超过可信的上限 {}，不予读取", ids, kMaxStreamIds));
    // Posts of another topic are not this topic's, whatever the reply says.
    if (auto& posts = topic->PostStream.Posts) {
        std::erase_if(*posts, [id](const model::Post& post) { return post.TopicID != 0 && post.TopicID != id; });
    }
    return topic;
}

Result<model::SearchResponse> Client::Search(const Context& ctx, const std::string& term) {
    return getJSON<model::SearchResponse>(ctx, "/search/query.json", http::Values{{"include_blurbs", {"true"}}, {"term", {term}}});
}

Result<std::vector<model::Notification>> Client::Notifications(const Context& ctx) {
    auto reply = getJSON<model::NotificationsResponse>(ctx, "/notifications.json");
    if (!reply) return tl::unexpected(reply.error());
    return reply->Notifications.value_or(std::vector<model::Notification>{});
}

Result<void> Client::MarkNotificationsRead(const Context& ctx) {
    // The empty values make writeFormJSON pass a null pointer, so the request carries no form
    // fields.
    auto reply = writeFormJSON<ignoredReply>(ctx, "PUT", "/notifications/mark-read.json", {});
    if (!reply) return tl::unexpected(reply.error());
    return {};
}

Result<void> Client::MarkNotificationRead(const Context& ctx, std::int64_t notification_id) {
    http::Values values{{"id", {std::to_string(notification_id)}}};
    auto reply = writeFormJSON<ignoredReply>(ctx, "PUT", "/notifications/mark-read.json", values);
    if (!reply) return tl::unexpected(reply.error());
    return {};
}

Result<model::CreatePostResponse> Client::Reply(const Context& ctx, std::int64_t topic_id,
                                                std::int64_t reply_to_post_number, const std::string& raw) {
    http::Values values{{"topic_id", {std::to_string(topic_id)}}, {"raw", {raw}}};
    if (reply_to_post_number > 0) values["reply_to_post_number"] = {std::to_string(reply_to_post_number)};
    return confirmedPost(writeFormJSON<model::CreatePostResponse>(ctx, "POST", "/posts.json", values));
}

Result<model::CreatePostResponse> Client::NewTopic(const Context& ctx, const std::string& title,
                                                   std::int64_t category_id, const std::string& raw) {
    http::Values values{{"title", {title}}, {"raw", {raw}}};
    if (category_id > 0) values["category"] = {std::to_string(category_id)};
    return confirmedPost(writeFormJSON<model::CreatePostResponse>(ctx, "POST", "/posts.json", values));
}

Result<void> Client::Like(const Context& ctx, std::int64_t post_id) {
    // `post_id` is the post's own id, not the "#N" shown in a topic; PostIDByNumber turns one into
    // the other.
    http::Values values{{"id", {std::to_string(post_id)}}, {"post_action_type_id", {"2"}}};
    auto reply = writeFormJSON<ignoredReply>(ctx, "POST", "/post_actions.json", values);
    if (!reply) return tl::unexpected(reply.error());
    return {};
}

Result<void> Client::Unlike(const Context& ctx, std::int64_t post_id) {
    http::Values values{{"post_action_type_id", {"2"}}};
    auto reply = writeFormJSON<ignoredReply>(ctx, "DELETE", fmt::format("/post_actions/{}.json", post_id), values);
    if (!reply) return tl::unexpected(reply.error());
    return {};
}

}  // namespace lm::api
