// The forum's endpoints for what a member does beyond replying: a post's source, edits, deletion,
// bookmarks, a topic's notification level, private messages, polls and reactions.
#include <charconv>

#include <fmt/format.h>

#include "api/client.hpp"
#include "base/strings.hpp"
#include "model/codec.hpp"

namespace lm::api {
namespace {

// A reply whose content is not used: it still has to be a JSON object.
struct ignoredMemberReply {};

// Reading, editing and deleting a post share this path; only the HTTP method tells them apart.
std::string postPath(std::int64_t post_id) { return fmt::format("/posts/{}.json", post_id); }

}  // namespace
}  // namespace lm::api

// This must stand before the first writeFormJSON call with this type, since a specialisation has
// to be declared before it is used. It also has to sit outside lm::api, because that namespace
// does not enclose lm::model, hence the closing and reopening around it.
template <>
constexpr auto lm::model::fields<lm::api::ignoredMemberReply>() {
    return std::tuple{};
}

namespace lm::api {

Result<model::PostSource> Client::PostSource(const Context& ctx, std::int64_t post_id) {
    auto post = getJSON<model::PostSource>(ctx, postPath(post_id));
    // A post always has text: without it an edit would send an empty raw_old and a quote quote nothing.
    if (post && post->Raw.empty()) return fail(kNoPostSource);
    // A failed request gets here too: the check above looks at Raw only when there is a value, so
    // the error goes back unchanged.
    return post;
}

// raw_old is sent just as given and nothing here fetches it, so the caller passes the text the
// edit started from, as PostSource returned it.
Result<model::EditedPost> Client::EditPost(const Context& ctx, std::int64_t post_id, const std::string& raw,
                                           const std::string& raw_old, const std::string& edit_reason) {
    http::Values values{{"post[raw]", {raw}}, {"post[raw_old]", {raw_old}}};
    // Without a reason the field is left out of the form rather than sent empty.
    if (!edit_reason.empty()) values["post[edit_reason]"] = {edit_reason};
    auto reply = writeFormJSON<model::EditPostResponse>(ctx, "PUT", postPath(post_id), values);
    if (!reply) return tl::unexpected(reply.error());
    return std::move(reply->Post);
}

Result<void> Client::DeletePost(const Context& ctx, std::int64_t post_id) {
    auto reply = writeFormJSON<ignoredMemberReply>(ctx, "DELETE", postPath(post_id), {});
    if (!reply) return tl::unexpected(reply.error());
    return {};
}

Result<void> Client::RecoverPost(const Context& ctx, std::int64_t post_id) {
    auto reply = writeFormJSON<ignoredMemberReply>(ctx, "PUT", fmt::format("/posts/{}/recover.json", post_id), {});
    if (!reply) return tl::unexpected(reply.error());
    return {};
}

// Returns the id of the bookmark, not of the post. DeleteBookmark takes that id; a caller who has
// just the post's id uses RemovePostBookmark.
Result<std::int64_t> Client::AddBookmark(const Context& ctx, std::int64_t post_id, const std::string& name) {
    http::Values values{{"bookmarkable_type", {"Post"}}, {"bookmarkable_id", {std::to_string(post_id)}}};
    if (!name.empty()) values["name"] = {name};
    auto reply = writeFormJSON<model::CreatedBookmark>(ctx, "POST", "/bookmarks.json", values);
    if (!reply) return tl::unexpected(reply.error());
    return reply->ID;
}

Result<void> Client::DeleteBookmark(const Context& ctx, std::int64_t bookmark_id) {
    auto reply = writeFormJSON<ignoredMemberReply>(ctx, "DELETE", fmt::format("/bookmarks/{}.json", bookmark_id), {});
    if (!reply) return tl::unexpected(reply.error());
    return {};
}

// Takes two requests: the post is read first because its reply carries the bookmark's id. Whatever
// makes PostSource fail, a post without text included, ends the call before anything is deleted.
Result<void> Client::RemovePostBookmark(const Context& ctx, std::int64_t post_id) {
    auto post = PostSource(ctx, post_id);
    if (!post) return tl::unexpected(post.error());
    // An id of 0 or less means there is no bookmark, so no DELETE goes out.
    if (post->BookmarkID <= 0) return fail(kNoBookmark);
    return DeleteBookmark(ctx, post->BookmarkID);
}

Result<model::BookmarkPage> Client::BookmarksPage(const Context& ctx, std::int64_t page) {
    // The path needs the member's name, so without a login this fails before any request is sent.
    const std::string username = LoggedInUsername();
    if (username.empty()) return fail(kLoginRequired);
    http::Values query;
    addPage(query, page);
    auto reply =
        getJSON<model::BookmarksResponse>(ctx, "/u/" + http::PathSegmentEscape(username) + "/bookmarks.json", query);
    if (!reply) {
        // Forum() gives null when the error is not the forum's own answer, hence the test before
        // ErrorType is read.
        const ForumError* refused = reply.error().Forum();
        if (refused && refused->ErrorType == "not_logged_in") {
            // The detail is copied before the error is moved into the cause; read afterwards it
            // could be empty. The original error stays reachable as the cause of kLoginRequired.
            auto detail = reply.error().detail;
            auto cause = std::make_shared<const Error>(std::move(reply.error()));
            return tl::unexpected(Error{kLoginRequired, std::move(cause), std::move(detail)});
        }
        return tl::unexpected(reply.error());
    }
    model::BookmarkPage out;
    out.Page = page;
    // The list can come in either of two places. The one inside UserBookmarkList wins whenever it
    // is present, even if it holds nothing.
    out.Bookmarks = reply->UserBookmarkList.Bookmarks ? std::move(reply->UserBookmarkList.Bookmarks)
                                                      : std::move(reply->Bookmarks);
    // With neither list in the reply the page gets an empty one, so callers can read Bookmarks
    // without testing for it.
    if (!out.Bookmarks) out.Bookmarks.emplace();
    return out;
}

Result<model::TopicMemberState> Client::TopicState(const Context& ctx, std::int64_t topic_id) {
    return getJSON<model::TopicMemberState>(ctx, fmt::format("/t/{}.json", topic_id));
}

Result<void> Client::SetNotificationLevel(const Context& ctx, std::int64_t topic_id, model::NotificationLevel level) {
    // The enum's numeric value is what the forum receives, so renumbering NotificationLevel
    // changes the request.
    http::Values values{{"notification_level", {std::to_string(static_cast<std::int64_t>(level))}}};
    auto reply = writeFormJSON<ignoredMemberReply>(ctx, "POST", fmt::format("/t/{}/notifications", topic_id), values);
    if (!reply) return tl::unexpected(reply.error());
    return {};
}

Result<model::CreatePostResponse> Client::NewPrivateMessage(const Context& ctx,
                                                            const std::vector<std::string>& recipients,
                                                            const std::string& title, const std::string& raw) {
    std::string names;
    for (const auto& name : recipients) {
        // The comma goes in front of every name but the first: "ann" and "bob" become "ann,bob". A
        // name must not hold a comma itself; those from SplitRecipients never do.
        if (!names.empty()) names += ',';
        names += name;
    }
    http::Values values{{"archetype", {"private_message"}},
                        {"target_recipients", {names}},
                        {"title", {title}},
                        {"raw", {raw}}};
    return confirmedPost(writeFormJSON<model::CreatePostResponse>(ctx, "POST", "/posts.json", values));
}

// Takes option ids, not what the member typed; PollOptionIDs turns typed words into ids.
Result<model::PollVoteResponse> Client::Vote(const Context& ctx, std::int64_t post_id, const std::string& poll_name,
                                             const std::vector<std::string>& option_ids) {
    http::Values values{{"post_id", {std::to_string(post_id)}}, {"poll_name", {poll_name}}, {"options[]", option_ids}};
    return writeFormJSON<model::PollVoteResponse>(ctx, "PUT", "/polls/vote", values);
}

// Uses the path of Vote with DELETE and names no options, so it applies to the poll as a whole.
Result<model::PollVoteResponse> Client::RemoveVote(const Context& ctx, std::int64_t post_id,
                                                   const std::string& poll_name) {
    http::Values values{{"post_id", {std::to_string(post_id)}}, {"poll_name", {poll_name}}};
    return writeFormJSON<model::PollVoteResponse>(ctx, "DELETE", "/polls/vote", values);
}

// The site's own list is preferred; a second request, for the topic, is made only when that list
// is absent or empty.
Result<std::vector<std::string>> Client::ValidReactions(const Context& ctx, std::int64_t topic_id) {
    auto site = getJSON<model::SiteReactions>(ctx, "/site.json");
    if (!site) return tl::unexpected(site.error());
    if (site->ValidReactions && !site->ValidReactions->empty()) return std::move(*site->ValidReactions);
    // With no topic to ask, an empty list is returned as a success, so callers must expect one.
    if (topic_id <= 0) return std::vector<std::string>{};
    auto topic = TopicState(ctx, topic_id);
    if (!topic) return tl::unexpected(topic.error());
    return model::items(topic->ValidReactions);
}

// The same request sets and clears the reaction, so sending it twice undoes it. The emoji is
// escaped because it is a segment of the path.
Result<model::Post> Client::ToggleReaction(const Context& ctx, std::int64_t post_id, const std::string& emoji) {
    return writeFormJSON<model::Post>(
        ctx, "PUT",
        fmt::format("/discourse-reactions/posts/{}/custom-reactions/{}/toggle.json", post_id,
                    http::PathSegmentEscape(emoji)),
        {});
}

// A success must either be enqueued, which needs no id, or carry a positive post id. A reply with
// ID 0 that is not enqueued becomes kUnconfirmedPost; errors pass through as they are.
Result<model::CreatePostResponse> confirmedPost(Result<model::CreatePostResponse> reply) {
    if (reply && !reply->Enqueued() && reply->ID <= 0) return fail(kUnconfirmedPost);
    return reply;
}

// Blank entries are skipped and duplicates kept: "ann, ,bob" gives "ann" and "bob".
std::vector<std::string> SplitRecipients(const std::string& text) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= text.size()) {
        // Without a further comma, find returns npos and min turns it into the end of the text.
        // Left as npos, the step to comma + 1 would wrap to 0 and the loop would never end.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view name = TrimSpace(std::string_view(text).substr(start, comma - start));
        if (!name.empty()) names.emplace_back(name);
        start = comma + 1;
    }
    return names;
}

// The quote names the post by its PostNumber, not by its id. The blank line at the end keeps the
// member's own text apart from the quote.
std::string QuoteBlock(const model::PostSource& post, std::int64_t topic_id) {
    return fmt::format("[quote=\"{}, post:{}, topic:{}\"]\n{}\n[/quote]\n\n", post.Username, post.PostNumber, topic_id,
                       post.Raw);
}

// Returns one id per wanted word, in the same order and with repeats kept. A single word that
// matches nothing fails the whole call, so a vote is not sent with part of the choices.
Result<std::vector<std::string>> PollOptionIDs(const model::Poll& poll, const std::vector<std::string>& wanted) {
    const auto& options = model::items(poll.Options);
    std::vector<std::string> ids;
    for (const auto& text : wanted) {
        const std::string_view word = TrimSpace(text);
        std::string id;
        for (const auto& option : options) {
            if (option.ID == word) id = option.ID;
        }
        // A position is tried only when no id matched, so an id that looks like a number wins over
        // the position.
        if (id.empty()) {
            std::size_t position = 0;
            const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), position);
            // Positions count from 1 and the whole word must be digits. With three options "2"
            // gives options[1], while "0", "4" and "2x" are refused.
            if (ec == std::errc() && end == word.data() + word.size() && position >= 1 && position <= options.size())
                id = options[position - 1].ID;
        }
        if (id.empty()) return fail(fmt::format("投票没有这个选项: {}", word));
        ids.push_back(std::move(id));
    }
    return ids;
}

}  // namespace lm::api
