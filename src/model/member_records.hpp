#pragma once
// Records of what a member does beyond reading and replying: a post's source text, edits, bookmarks,
// a topic's notification level, polls and reactions. Same rules as records.hpp: the table order is the
// output order and its keys are the keys users see.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/time.hpp"
#include "model/field.hpp"
#include "model/json_value.hpp"
#include "model/records.hpp"

namespace lm::model {

// A post as GET /posts/{id}.json gives it: the source text, and what the member's writes need.
struct PostSource {
    std::int64_t ID = 0;
    std::int64_t TopicID = 0;
    std::int64_t PostNumber = 0;
    std::string Username;
    std::string Raw;
    std::int64_t Version = 0;
    bool Yours = false;
    bool Bookmarked = false;
    std::int64_t BookmarkID = 0;  // 0: no bookmark (or the forum did not say)
    List<Poll> Polls;
    std::optional<JsonObject> PollsVotes;  // poll name -> the ids of the member's own votes
    List<Reaction> Reactions;
    std::string CurrentUserReaction;
};

template <>
constexpr auto fields<PostSource>() {
    return std::tuple{field("id", &PostSource::ID),
                      field("topic_id", &PostSource::TopicID),
                      field("post_number", &PostSource::PostNumber),
                      field("username", &PostSource::Username),
                      field("raw", &PostSource::Raw),
                      field("version", &PostSource::Version),
                      field("yours", &PostSource::Yours),
                      field("bookmarked", &PostSource::Bookmarked),
                      field("bookmark_id", &PostSource::BookmarkID),
                      field("polls", &PostSource::Polls),
                      field("polls_votes", &PostSource::PollsVotes),
                      field("reactions", &PostSource::Reactions),
                      field("current_user_reaction", &PostSource::CurrentUserReaction, kObjectIDAsText)};
}

// The reply to an edit: {"post": {...}}.
struct EditedPost {
    std::int64_t ID = 0;
    std::int64_t TopicID = 0;
    std::int64_t PostNumber = 0;
    std::string PostURL;
    std::int64_t Version = 0;
};

template <>
constexpr auto fields<EditedPost>() {
    return std::tuple{field("id", &EditedPost::ID), field("topic_id", &EditedPost::TopicID),
                      field("post_number", &EditedPost::PostNumber), field("post_url", &EditedPost::PostURL),
                      field("version", &EditedPost::Version)};
}

struct EditPostResponse {
    EditedPost Post;
};

template <>
constexpr auto fields<EditPostResponse>() {
    return std::tuple{field("post", &EditPostResponse::Post)};
}

struct Bookmark {
    std::int64_t ID = 0;
    std::int64_t TopicID = 0;
    std::int64_t LinkedPostNumber = 0;
    std::string Title;
    std::string FancyTitle;
    std::string Name;
    std::string BookmarkableType;
    std::int64_t BookmarkableID = 0;
    Time CreatedAt;
};

template <>
constexpr auto fields<Bookmark>() {
    return std::tuple{field("id", &Bookmark::ID),
                      field("topic_id", &Bookmark::TopicID),
                      field("linked_post_number", &Bookmark::LinkedPostNumber),
                      field("title", &Bookmark::Title),
                      field("fancy_title", &Bookmark::FancyTitle),
                      field("name", &Bookmark::Name),
                      field("bookmarkable_type", &Bookmark::BookmarkableType),
                      field("bookmarkable_id", &Bookmark::BookmarkableID),
                      field("created_at", &Bookmark::CreatedAt)};
}

struct UserBookmarkList {
    List<Bookmark> Bookmarks;
    std::string MoreBookmarksURL;
};

template <>
constexpr auto fields<UserBookmarkList>() {
    return std::tuple{field("bookmarks", &UserBookmarkList::Bookmarks),
                      field("more_bookmarks_url", &UserBookmarkList::MoreBookmarksURL)};
}

// GET /u/{username}/bookmarks.json; an empty page is {"bookmarks": []} with no list object.
struct BookmarksResponse {
    model::UserBookmarkList UserBookmarkList;
    List<Bookmark> Bookmarks;
};

template <>
constexpr auto fields<BookmarksResponse>() {
    return std::tuple{field("user_bookmark_list", &BookmarksResponse::UserBookmarkList),
                      field("bookmarks", &BookmarksResponse::Bookmarks)};
}

// One page of bookmarks as the client returns it (written by `--json`, never read).
struct BookmarkPage {
    List<Bookmark> Bookmarks;
    std::int64_t Page = 0;
};

template <>
constexpr auto fields<BookmarkPage>() {
    return std::tuple{field("Bookmarks", &BookmarkPage::Bookmarks), field("Page", &BookmarkPage::Page)};
}

struct CreatedBookmark {
    std::int64_t ID = 0;
};

template <>
constexpr auto fields<CreatedBookmark>() {
    return std::tuple{field("id", &CreatedBookmark::ID)};
}

// A topic's notification levels, as the forum numbers them.
enum class NotificationLevel : std::int64_t { Muted = 0, Normal = 1, Tracking = 2, Watching = 3 };

struct TopicNotificationDetails {
    std::int64_t NotificationLevel = -1;  // -1: the forum did not say
};

template <>
constexpr auto fields<TopicNotificationDetails>() {
    return std::tuple{field("notification_level", &TopicNotificationDetails::NotificationLevel)};
}

// The parts of a topic reply the member's commands read beside the posts.
struct TopicMemberState {
    std::int64_t ID = 0;
    std::string Title;
    std::string Archetype;
    TopicNotificationDetails Details;
    List<std::string> ValidReactions;
};

template <>
constexpr auto fields<TopicMemberState>() {
    return std::tuple{field("id", &TopicMemberState::ID), field("title", &TopicMemberState::Title),
                      field("archetype", &TopicMemberState::Archetype), field("details", &TopicMemberState::Details),
                      field("valid_reactions", &TopicMemberState::ValidReactions)};
}

// The reactions /site.json offers (forums with the reactions plugin).
struct SiteReactions {
    List<std::string> ValidReactions;
};

template <>
constexpr auto fields<SiteReactions>() {
    return std::tuple{field("valid_reactions", &SiteReactions::ValidReactions)};
}

// The reply to a vote: the poll with its new counts and the member's votes.
struct PollVoteResponse {
    model::Poll Poll;
    List<std::string> Vote;
};

template <>
constexpr auto fields<PollVoteResponse>() {
    return std::tuple{field("poll", &PollVoteResponse::Poll), field("vote", &PollVoteResponse::Vote)};
}

}  // namespace lm::model
