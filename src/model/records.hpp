#pragma once
// The forum's records: the JSON replies arrive in them, the forum client hands them on, and `--json` writes
// them back out. Each record is a plain value with its field table right below it; the table order is the
// output order and its keys are the keys users see.
//
// Lists are std::optional<std::vector<...>>: nullopt means the key was absent (or null) in the reply and is
// written as null, an empty vector was [] and is written as []. `items(list)` reads either as a vector.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/result.hpp"
#include "base/time.hpp"
#include "model/field.hpp"
#include "model/json_value.hpp"

namespace lm::model {

template <class T>
using List = std::optional<std::vector<T>>;

// The list's entries; an absent list reads as empty.
template <class T>
const std::vector<T>& items(const List<T>& list) {
    static const std::vector<T> kEmpty;
    return list ? *list : kEmpty;
}

// One entry of a topic list or of a search result.
struct Topic {
    std::int64_t ID = 0;
    std::string Title;
    std::string FancyTitle;  // may hold HTML entities; shown as given
    std::string Slug;
    std::int64_t CategoryID = 0;
    std::int64_t PostsCount = 0;
    std::int64_t ReplyCount = 0;
    std::int64_t Views = 0;
    std::int64_t LikeCount = 0;
    Time CreatedAt;
    Time LastPostedAt;
    List<std::string> Tags;

    // The member's reading of the topic, sent only in a logged-in member's own view; the five keys are
    // written after the others only when the reply had last_read_post_number. Post numbers are the
    // forum's 32-bit integers (a list holds many topics: each byte of a record counts).
    std::optional<std::int32_t> LastReadPostNumber;
    std::int32_t HighestPostNumber = 0;
    std::int32_t UnreadPosts = 0;
    std::int32_t NewPosts = 0;
    bool Unseen = false;
    bool WritesGated() const { return LastReadPostNumber.has_value(); }

    // FancyTitle when not empty, else Title; entities are not decoded.
    std::string DisplayTitle() const { return FancyTitle.empty() ? Title : FancyTitle; }
};

template <>
constexpr auto fields<Topic>() {
    return std::tuple{field("id", &Topic::ID),
                      field("title", &Topic::Title),
                      field("fancy_title", &Topic::FancyTitle),
                      field("slug", &Topic::Slug),
                      field("category_id", &Topic::CategoryID),
                      field("posts_count", &Topic::PostsCount),
                      field("reply_count", &Topic::ReplyCount),
                      field("views", &Topic::Views),
                      field("like_count", &Topic::LikeCount),
                      field("created_at", &Topic::CreatedAt),
                      field("last_posted_at", &Topic::LastPostedAt),
                      field("tags", &Topic::Tags, kObjectNameAsText),
                      field("last_read_post_number", &Topic::LastReadPostNumber, kGated),
                      field("highest_post_number", &Topic::HighestPostNumber, kGated),
                      field("unread_posts", &Topic::UnreadPosts, kGated),
                      field("new_posts", &Topic::NewPosts, kGated),
                      field("unseen", &Topic::Unseen, kGated)};
}

struct ActionSummary {
    std::int64_t ID = 0;  // action type; 2 is a like
    std::int64_t Count = 0;
    bool CanAct = false;
    bool Acted = false;
    bool Hidden = false;
};

template <>
constexpr auto fields<ActionSummary>() {
    return std::tuple{field("id", &ActionSummary::ID), field("count", &ActionSummary::Count),
                      field("can_act", &ActionSummary::CanAct), field("acted", &ActionSummary::Acted),
                      field("hidden", &ActionSummary::Hidden)};
}

struct Reaction {
    std::string ID;  // the reaction's name
    std::string Type;
    std::int64_t Count = 0;
};

template <>
constexpr auto fields<Reaction>() {
    return std::tuple{field("id", &Reaction::ID), field("type", &Reaction::Type), field("count", &Reaction::Count)};
}

// One option of a poll; ID is the forum's hash, Html its text as HTML.
struct PollOption {
    std::string ID;
    std::string Html;
    std::int64_t Votes = 0;
};

template <>
constexpr auto fields<PollOption>() {
    return std::tuple{field("id", &PollOption::ID), field("html", &PollOption::Html),
                      field("votes", &PollOption::Votes)};
}

struct Poll {
    std::string Name;  // "poll" unless the post names it
    std::string Type;  // "regular", "multiple", "number"
    std::string Status;  // "open", "closed"
    std::int64_t Voters = 0;
    List<PollOption> Options;
};

template <>
constexpr auto fields<Poll>() {
    return std::tuple{field("name", &Poll::Name), field("type", &Poll::Type), field("status", &Poll::Status),
                      field("voters", &Poll::Voters), field("options", &Poll::Options)};
}

struct Post {
    std::int64_t ID = 0;  // the id that liking uses
    std::int64_t TopicID = 0;
    std::string TopicSlug;
    std::int64_t PostNumber = 0;  // position in the topic, from 1
    std::string Username;
    std::string DisplayUsername;
    std::string Name;
    std::string Cooked;  // body as HTML
    Time CreatedAt;
    std::string PostURL;
    bool Bookmarked = false;
    bool Yours = false;
    List<ActionSummary> ActionsSummary;
    List<Reaction> Reactions;
    std::string CurrentUserReaction;  // the reaction's name, also when the forum sends the reaction object
    std::int64_t ReactionUsersCount = 0;
    bool CurrentUserUsedMainReaction = false;
    List<Poll> Polls;                      // written only for a post that has a poll
    std::optional<JsonObject> PollsVotes;  // poll name -> ids of the member's own votes; likewise
    // Read for the reader only (not in --json): 3 is a small action such as closing the topic,
    // named by ActionCode; ActionCodeWho is the user or group it concerns.
    std::int64_t PostType = 0;
    std::string ActionCode;
    std::string ActionCodeWho;

    // The first non-empty of DisplayUsername, Name, Username.
    std::string Author() const {
        if (!DisplayUsername.empty()) return DisplayUsername;
        return Name.empty() ? Username : Name;
    }
};

template <>
constexpr auto fields<Post>() {
    return std::tuple{field("id", &Post::ID),
                      field("topic_id", &Post::TopicID),
                      field("topic_slug", &Post::TopicSlug),
                      field("post_number", &Post::PostNumber),
                      field("username", &Post::Username),
                      field("display_username", &Post::DisplayUsername),
                      field("name", &Post::Name),
                      field("cooked", &Post::Cooked),
                      field("created_at", &Post::CreatedAt),
                      field("post_url", &Post::PostURL),
                      field("bookmarked", &Post::Bookmarked),
                      field("yours", &Post::Yours),
                      field("actions_summary", &Post::ActionsSummary),
                      field("reactions", &Post::Reactions),
                      field("current_user_reaction", &Post::CurrentUserReaction, kObjectIDAsText),
                      field("reaction_users_count", &Post::ReactionUsersCount),
                      field("current_user_used_main_reaction", &Post::CurrentUserUsedMainReaction),
                      field("polls", &Post::Polls, kOmitEmpty),
                      field("polls_votes", &Post::PollsVotes, kOmitEmpty),
                      field("post_type", &Post::PostType, kDecodeOnly),
                      field("action_code", &Post::ActionCode, kDecodeOnly),
                      field("action_code_who", &Post::ActionCodeWho, kDecodeOnly)};
}

struct PostStream {
    List<Post> Posts;                 // the posts delivered with this reply, in topic order
    List<std::int64_t> Stream;        // ids of all posts of the topic
};

template <>
constexpr auto fields<PostStream>() {
    return std::tuple{field("posts", &PostStream::Posts), field("stream", &PostStream::Stream)};
}

struct TopicDetails {
    bool CanCreatePost = false;
};

template <>
constexpr auto fields<TopicDetails>() {
    return std::tuple{field("can_create_post", &TopicDetails::CanCreatePost)};
}

// One whole topic.
struct TopicDetail {
    std::int64_t ID = 0;
    std::string Title;
    std::string FancyTitle;
    std::string Slug;
    std::int64_t CategoryID = 0;
    std::int64_t PostsCount = 0;
    std::int64_t ReplyCount = 0;
    std::int64_t Views = 0;
    std::int64_t LikeCount = 0;
    model::PostStream PostStream;
    TopicDetails Details;
    List<std::string> ValidReactions;
    // The topic's position on the message bus when the reply was made (-1: the reply had none), so
    // that following the topic misses nothing published since. Never written.
    std::int64_t MessageBusLastID = -1;

    // The member's reading of the topic, sent only in a logged-in member's own view; the five keys are
    // written after the others only when the reply had last_read_post_number. Post numbers are the
    // forum's 32-bit integers (a list holds many topics: each byte of a record counts).
    std::optional<std::int32_t> LastReadPostNumber;
    std::int32_t HighestPostNumber = 0;
    std::int32_t UnreadPosts = 0;
    std::int32_t NewPosts = 0;
    bool Unseen = false;
    bool WritesGated() const { return LastReadPostNumber.has_value(); }

    // FancyTitle when not empty, else Title; entities are not decoded.
    std::string DisplayTitle() const { return FancyTitle.empty() ? Title : FancyTitle; }
};

template <>
constexpr auto fields<TopicDetail>() {
    return std::tuple{field("id", &TopicDetail::ID),
                      field("title", &TopicDetail::Title),
                      field("fancy_title", &TopicDetail::FancyTitle),
                      field("slug", &TopicDetail::Slug),
                      field("category_id", &TopicDetail::CategoryID),
                      field("posts_count", &TopicDetail::PostsCount),
                      field("reply_count", &TopicDetail::ReplyCount),
                      field("views", &TopicDetail::Views),
                      field("like_count", &TopicDetail::LikeCount),
                      field("post_stream", &TopicDetail::PostStream),
                      field("details", &TopicDetail::Details),
                      field("valid_reactions", &TopicDetail::ValidReactions),
                      field("message_bus_last_id", &TopicDetail::MessageBusLastID, kDecodeOnly),
                      field("last_read_post_number", &TopicDetail::LastReadPostNumber, kGated),
                      field("highest_post_number", &TopicDetail::HighestPostNumber, kGated),
                      field("unread_posts", &TopicDetail::UnreadPosts, kGated),
                      field("new_posts", &TopicDetail::NewPosts, kGated),
                      field("unseen", &TopicDetail::Unseen, kGated)};
}

struct User {
    std::int64_t ID = 0;
    std::string Username;
    std::string Name;
    std::string AvatarTemplate;
};

template <>
constexpr auto fields<User>() {
    return std::tuple{field("id", &User::ID), field("username", &User::Username), field("name", &User::Name),
                      field("avatar_template", &User::AvatarTemplate)};
}

// The logged-in user.
struct CurrentUser {
    std::int64_t ID = 0;
    std::string Username;
    std::string Name;
    bool Admin = false;
    bool Moderator = false;
    std::int64_t TrustLevel = 0;
    std::int64_t UnreadNotifications = 0;
    std::int64_t UnreadHighPriorityNotifications = 0;
};

template <>
constexpr auto fields<CurrentUser>() {
    return std::tuple{field("id", &CurrentUser::ID),
                      field("username", &CurrentUser::Username),
                      field("name", &CurrentUser::Name),
                      field("admin", &CurrentUser::Admin),
                      field("moderator", &CurrentUser::Moderator),
                      field("trust_level", &CurrentUser::TrustLevel),
                      field("unread_notifications", &CurrentUser::UnreadNotifications),
                      field("unread_high_priority_notifications", &CurrentUser::UnreadHighPriorityNotifications)};
}

struct CurrentUserResponse {
    model::CurrentUser CurrentUser;
};

template <>
constexpr auto fields<CurrentUserResponse>() {
    return std::tuple{field("current_user", &CurrentUserResponse::CurrentUser)};
}

struct Category {
    std::int64_t ID = 0;
    std::string Name;
    std::string Slug;
    std::int64_t ParentCategoryID = 0;  // 0 for a top-level category
    std::string Color;
    std::int64_t TopicCount = 0;
    std::int64_t PostCount = 0;
    bool ReadRestricted = false;
};

template <>
constexpr auto fields<Category>() {
    return std::tuple{field("id", &Category::ID),
                      field("name", &Category::Name),
                      field("slug", &Category::Slug),
                      field("parent_category_id", &Category::ParentCategoryID),
                      field("color", &Category::Color),
                      field("topic_count", &Category::TopicCount),
                      field("post_count", &Category::PostCount),
                      field("read_restricted", &Category::ReadRestricted)};
}

struct CategoryList {
    List<Category> Categories;
};

template <>
constexpr auto fields<CategoryList>() {
    return std::tuple{field("categories", &CategoryList::Categories)};
}

struct CategoriesResponse {
    model::CategoryList CategoryList;
};

template <>
constexpr auto fields<CategoriesResponse>() {
    return std::tuple{field("category_list", &CategoriesResponse::CategoryList)};
}

struct SiteResponse {
    List<Category> Categories;
};

template <>
constexpr auto fields<SiteResponse>() {
    return std::tuple{field("categories", &SiteResponse::Categories)};
}

struct Notification {
    std::int64_t ID = 0;
    std::int64_t UserID = 0;
    std::int64_t NotificationType = 0;
    bool Read = false;
    bool HighPriority = false;
    Time CreatedAt;
    std::int64_t PostNumber = 0;
    std::int64_t TopicID = 0;
    std::string Slug;
    std::string FancyTitle;
    std::optional<JsonObject> Data;  // type-specific details; nullopt when absent, written as null

    // "topic_title" of Data when it is a non-empty text, else FancyTitle.
    std::string Title() const {
        if (Data) {
            if (auto it = Data->find("topic_title"); it != Data->end()) {
                if (const std::string* s = it->second.AsString(); s && !s->empty()) return *s;
            }
        }
        return FancyTitle;
    }
};

template <>
constexpr auto fields<Notification>() {
    return std::tuple{field("id", &Notification::ID),
                      field("user_id", &Notification::UserID),
                      field("notification_type", &Notification::NotificationType),
                      field("read", &Notification::Read),
                      field("high_priority", &Notification::HighPriority),
                      field("created_at", &Notification::CreatedAt),
                      field("post_number", &Notification::PostNumber),
                      field("topic_id", &Notification::TopicID),
                      field("slug", &Notification::Slug),
                      field("fancy_title", &Notification::FancyTitle),
                      field("data", &Notification::Data)};
}

struct NotificationsResponse {
    List<Notification> Notifications;
};

template <>
constexpr auto fields<NotificationsResponse>() {
    return std::tuple{field("notifications", &NotificationsResponse::Notifications)};
}

struct TopicList {
    List<Topic> Topics;
    std::string MoreTopicsURL;  // the forum's link to the next page, when it gives one
};

template <>
constexpr auto fields<TopicList>() {
    return std::tuple{field("topics", &TopicList::Topics), field("more_topics_url", &TopicList::MoreTopicsURL)};
}

struct TopicListResponse {
    model::TopicList TopicList;
    List<User> Users;
};

template <>
constexpr auto fields<TopicListResponse>() {
    return std::tuple{field("topic_list", &TopicListResponse::TopicList), field("users", &TopicListResponse::Users)};
}

// One page of a topic list as the client returns it. Never read from JSON; it has no wire keys, so `--json`
// writes its members under their own names.
struct TopicPage {
    List<Topic> Topics;
    std::int64_t Page = 0;  // the page asked for, unchanged
    bool HasMore = false;   // false only when the page is empty and names no more-topics URL
    std::string MoreTopicsURL;
};

template <>
constexpr auto fields<TopicPage>() {
    return std::tuple{field("Topics", &TopicPage::Topics), field("Page", &TopicPage::Page),
                      field("HasMore", &TopicPage::HasMore), field("MoreTopicsURL", &TopicPage::MoreTopicsURL)};
}

// Ids of the hits by kind.
struct GroupedSearchResult {
    bool MorePosts = false;
    List<std::int64_t> Posts;
    List<std::int64_t> Topics;
    List<std::int64_t> Users;
};

template <>
constexpr auto fields<GroupedSearchResult>() {
    return std::tuple{field("more_posts", &GroupedSearchResult::MorePosts), field("posts", &GroupedSearchResult::Posts),
                      field("topics", &GroupedSearchResult::Topics), field("users", &GroupedSearchResult::Users)};
}

struct SearchPost {
    std::int64_t ID = 0;
    std::int64_t TopicID = 0;
    std::string Username;
    std::string Blurb;  // excerpt around the match, may hold HTML
    std::int64_t PostNumber = 0;
    Time CreatedAt;
};

template <>
constexpr auto fields<SearchPost>() {
    return std::tuple{field("id", &SearchPost::ID),           field("topic_id", &SearchPost::TopicID),
                      field("username", &SearchPost::Username), field("blurb", &SearchPost::Blurb),
                      field("post_number", &SearchPost::PostNumber), field("created_at", &SearchPost::CreatedAt)};
}

struct SearchResponse {
    model::GroupedSearchResult GroupedSearchResult;
    List<Topic> Topics;
    List<SearchPost> Posts;
    List<User> Users;
};

template <>
constexpr auto fields<SearchResponse>() {
    return std::tuple{field("grouped_search_result", &SearchResponse::GroupedSearchResult),
                      field("topics", &SearchResponse::Topics), field("posts", &SearchResponse::Posts),
                      field("users", &SearchResponse::Users)};
}

// Reply to a new post or topic.
struct CreatePostResponse {
    std::int64_t ID = 0;  // the new post
    std::int64_t TopicID = 0;
    std::int64_t PostNumber = 0;
    std::string PostURL;
    // A forum that holds the post for review answers "enqueued", with no post, and how many of the
    // member's posts wait.
    std::string Action;
    std::int64_t PendingCount = 0;

    bool Enqueued() const { return Action == "enqueued"; }
};

template <>
constexpr auto fields<CreatePostResponse>() {
    return std::tuple{field("id", &CreatePostResponse::ID), field("topic_id", &CreatePostResponse::TopicID),
                      field("post_number", &CreatePostResponse::PostNumber),
                      field("post_url", &CreatePostResponse::PostURL),
                      field("action", &CreatePostResponse::Action, kOmitEmpty),
                      field("pending_count", &CreatePostResponse::PendingCount, kOmitEmpty)};
}

// The forum's error body. StatusCode comes from the HTTP status and has no key.
template <>
constexpr auto fields<ForumError>() {
    return std::tuple{field("errors", &ForumError::Errors), field("error", &ForumError::ErrorText),
                      field("error_type", &ForumError::ErrorType), field("status", &ForumError::Status)};
}

}  // namespace lm::model
