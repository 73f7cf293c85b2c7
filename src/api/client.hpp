#pragma once
// The forum client: the one object through which the program talks to the forum. It owns the
// cookie jar, the HTTP transport and an in-memory copy of the session file, which it rewrites
// after every successful request.
//
// Thread rules: every operation may run on any thread at the same time as others. The jar is
// shared under curl's locks; changes of the in-memory session and the saves of the file are
// serialised by one mutex, so the file always holds one document written from one state.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/message_bus.hpp"
#include "api/read_state.hpp"
#include "api/session_store.hpp"
#include "http/reply.hpp"
#include "http/transport.hpp"
#include "http/url.hpp"
#include "base/context.hpp"
#include "base/result.hpp"
#include "model/json.hpp"
#include "model/member_records.hpp"
#include "model/records.hpp"

namespace lm::api {

using ErrorResponse = ForumError;

// The longest error text taken from a reply, in code points; longer texts are cut with "…".
inline constexpr std::size_t kMaxErrorText = http::kMaxErrorText;

// A second factor for a login: an authenticator (TOTP) code or one of the account's backup codes,
// sent as "second_factor_token" with "second_factor_method" 1 or 2.
enum class SecondFactorMethod { None = 0, Authenticator = 1, BackupCode = 2 };
struct SecondFactor {
    std::string Token;
    SecondFactorMethod Method = SecondFactorMethod::None;
};
// The forum's reason for refusing a login that needs (another) second factor.
inline constexpr const char* kSecondFactorRequired = "invalid_second_factor";

// The most post ids a topic's stream may hold (a forum's longest topics hold tens of thousands).
inline constexpr std::size_t kMaxStreamIds = 100'000;

// A topic reply for another topic than the one asked for.
inline constexpr const char* kOtherTopic = "论坛返回了其他主题的内容";

// The error of a list that needs a logged-in user, asked for without one.
inline constexpr const char* kLoginRequired = "需要登录：请先运行 lm login";
// RemovePostBookmark on a post the member has not bookmarked.
inline constexpr const char* kNoBookmark = "这个帖子没有书签";

// Called before the client waits out the forum's rate limit (a 429 reply to a read), with the
// seconds it will wait; on the thread of that request, which may be any thread.
using RateLimitHook = std::function<void(int seconds)>;

// Post ids a request for more posts of a topic may carry (the forum's own chunk size).
inline constexpr std::size_t kPostChunk = 20;

// Takes one chunk of posts; an error stops the loading.
using PostSink = std::function<Result<void>(std::vector<model::Post> posts)>;

class Client {
public:
    static constexpr std::chrono::milliseconds kTimeout{25'000};
    // The time from a client's first request within which it may wait out the forum's rate limit and
    // retry, over all its reads together; a 429 that asks to wait past it fails with the forum's text at
    // once, so a command ends by this deadline plus one request's limit.
    static constexpr std::chrono::seconds kRateLimitBudget{30};

    // Rate limits: a read (GET) answered 429 waits as long as the reply says (Retry-After, else
    // extras.wait_seconds, else one second) and is sent again, within kRateLimitBudget; a write
    // answered 429 was not carried out, is never sent again, and its error says how long to wait.
    void SetRateLimitHook(RateLimitHook hook);
    // A fresh budget, for a client that serves many user actions (the UI: one per action).
    void ResetRateLimitBudget();

    std::string BaseURL() const { return baseURL.text; }
    std::string LoggedInUsername() const;

    // Session.
    Result<model::CurrentUser> CurrentUser(const Context& ctx);
    Result<std::string> FetchCSRF(const Context& ctx);
    // With a second factor when the account has one; a login refused for want of it (or for a
    // wrong code) fails with a ForumError whose ErrorType is kSecondFactorRequired.
    Result<model::CurrentUser> Login(const Context& ctx, const std::string& login, const std::string& password,
                                     const SecondFactor& second = {});

    // Topic lists and categories. Pages count from 0; a page is sent only when it is above 0.
    Result<model::TopicPage> LatestCreatedPage(const Context& ctx, std::int64_t page);
    Result<model::TopicPage> LatestRepliedPage(const Context& ctx, std::int64_t page);
    Result<model::TopicPage> TopPage(const Context& ctx, std::int64_t page);
    // "/top.json" for one period ("daily", "weekly", "monthly", "quarterly", "yearly", "all"); an
    // empty period sends none.
    Result<model::TopicPage> TopPeriodPage(const Context& ctx, const std::string& period, std::int64_t page);
    // The logged-in user's lists: topics with posts they have not read, topics new to them, and
    // their private-message inbox. Without a login they fail with kLoginRequired (the inbox before
    // any request, since its path names the user).
    Result<model::TopicPage> UnreadPage(const Context& ctx, std::int64_t page);
    Result<model::TopicPage> NewTopicsPage(const Context& ctx, std::int64_t page);
    Result<model::TopicPage> PrivateMessagesPage(const Context& ctx, std::int64_t page);
    // The category's slug path first, then its id-only path.
    Result<model::TopicPage> CategoryTopics(const Context& ctx, std::int64_t page, const model::Category& category);
    // "/categories.json" completed by "/site.json" (whose failure is ignored).
    Result<std::vector<model::Category>> Categories(const Context& ctx);
    Result<std::vector<model::Category>> SiteCategories(const Context& ctx);
    // An id, a slug or a name (text::EqualFold) to a category.
    Result<model::Category> ResolveCategory(const Context& ctx, std::string_view text);

    // Reading.
    Result<model::TopicDetail> Topic(const Context& ctx, std::int64_t id);
    // Posts of one topic by id (at most kPostChunk ids), in the order of `ids`; ids the forum no
    // longer serves (posts deleted since the stream was read) are left out.
    Result<std::vector<model::Post>> TopicPosts(const Context& ctx, std::int64_t topic_id,
                                                std::span<const std::int64_t> ids);
    // The id of post number `post_number` of a topic (what "#N" shows), in one request
    // (/posts/by_number/{topic}/{n}.json) whatever the length of the topic.
    Result<std::int64_t> PostIDByNumber(const Context& ctx, std::int64_t topic_id, std::int64_t post_number);
    // All of `ids` in chunks of kPostChunk, at most two requests in flight; `sink` gets each chunk in
    // the order of `ids`, on the calling thread, and may print it at once. The first error, of a
    // request or of the sink, ends the loading; no request outlives the call.
    Result<void> StreamTopicPosts(const Context& ctx, std::int64_t topic_id, const std::vector<std::int64_t>& ids,
                                  const PostSink& sink);
    Result<model::SearchResponse> Search(const Context& ctx, const std::string& term);
    Result<std::vector<model::Notification>> Notifications(const Context& ctx);
    Result<void> MarkNotificationsRead(const Context& ctx);
    // Marks the one notification read.
    Result<void> MarkNotificationRead(const Context& ctx, std::int64_t notification_id);

    // Writing. Texts arrive ready to send.
    Result<model::CreatePostResponse> Reply(const Context& ctx, std::int64_t topic_id, std::int64_t reply_to_post_number,
                                            const std::string& raw);
    Result<model::CreatePostResponse> NewTopic(const Context& ctx, const std::string& title, std::int64_t category_id,
                                               const std::string& raw);
    Result<void> Like(const Context& ctx, std::int64_t post_id);
    // Takes the user's like of the post back.
    Result<void> Unlike(const Context& ctx, std::int64_t post_id);

    // Read state (read_operations.cpp). The topic from post number `post_number` on:
    // GET /t/{id}/{n}.json?track_visit=true, which answers the posts around n and the whole stream.
    Result<model::TopicDetail> TopicNear(const Context& ctx, std::int64_t id, std::int64_t post_number);
    // POST /topics/timings; any 2xx is success. Without a login it fails with kLoginRequired and sends
    // nothing; with read tracking off it sends nothing and succeeds. A 429 sets `retry_after` (when
    // given) to the wait it asked for (its Retry-After, else 0 s).
    Result<void> SendTimings(const Context& ctx, const TimingsBatch& batch,
                             std::optional<std::chrono::seconds>* retry_after = nullptr);
    // LM_READ_TRACKING (config::Config::ReadTracking): on unless the user turned it off.
    void SetReadTracking(bool on) { readTracking.store(on); }
    bool ReadTracking() const { return readTracking.load(); }

    // Live updates (message_bus.cpp): one poll of the channels with their positions, under its own
    // time limit (kBusPollTimeout). `channels` gives the client id and the form and moves __seq on;
    // the reply is returned as the forum sent it (BusChannels::Apply reads it). Works without a login
    // (public channels). A 429 sets `retry_after` as SendTimings does.
    Result<std::vector<BusMessage>> PollBus(const Context& ctx, BusChannels& channels,
                                            std::optional<std::chrono::seconds>* retry_after = nullptr);
    // What a member does with posts and topics beyond replying (member_operations.cpp).
    // GET /posts/{id}.json: the post's source text, its topic and number, polls and bookmark.
    Result<model::PostSource> PostSource(const Context& ctx, std::int64_t post_id);
    // PUT /posts/{id}.json with post[raw], post[raw_old] and, when not empty, post[edit_reason].
    // A 409 (another edit landed first) fails with a ForumError whose StatusCode is 409.
    Result<model::EditedPost> EditPost(const Context& ctx, std::int64_t post_id, const std::string& raw,
                                       const std::string& raw_old, const std::string& edit_reason);
    Result<void> DeletePost(const Context& ctx, std::int64_t post_id);   // DELETE /posts/{id}.json
    Result<void> RecoverPost(const Context& ctx, std::int64_t post_id);  // PUT /posts/{id}/recover.json
    // POST /bookmarks.json for a post; returns the bookmark's id (0 when the forum gave none).
    Result<std::int64_t> AddBookmark(const Context& ctx, std::int64_t post_id, const std::string& name);
    Result<void> DeleteBookmark(const Context& ctx, std::int64_t bookmark_id);  // DELETE /bookmarks/{id}.json
    // The post's bookmark (its bookmark_id, from PostSource) deleted; kNoBookmark when it has none.
    Result<void> RemovePostBookmark(const Context& ctx, std::int64_t post_id);
    // The logged-in user's bookmarks, page from 0; kLoginRequired without a login, before any request.
    Result<model::BookmarkPage> BookmarksPage(const Context& ctx, std::int64_t page);
    // The topic reply read only for the member's state: notification level, valid reactions.
    Result<model::TopicMemberState> TopicState(const Context& ctx, std::int64_t topic_id);
    // POST /t/{id}/notifications with notification_level.
    Result<void> SetNotificationLevel(const Context& ctx, std::int64_t topic_id, model::NotificationLevel level);
    // POST /posts.json with archetype=private_message; recipients are joined with ",".
    Result<model::CreatePostResponse> NewPrivateMessage(const Context& ctx, const std::vector<std::string>& recipients,
                                                        const std::string& title, const std::string& raw);
    // PUT /polls/vote with post_id, poll_name and options[] (option ids).
    Result<model::PollVoteResponse> Vote(const Context& ctx, std::int64_t post_id, const std::string& poll_name,
                                         const std::vector<std::string>& option_ids);
    // DELETE /polls/vote: the member's votes in that poll taken back.
    Result<model::PollVoteResponse> RemoveVote(const Context& ctx, std::int64_t post_id, const std::string& poll_name);
    // The reactions the forum offers: /site.json's valid_reactions, else the topic's (topic_id > 0).
    // An empty list: the forum has no reactions.
    Result<std::vector<std::string>> ValidReactions(const Context& ctx, std::int64_t topic_id);
    // PUT /discourse-reactions/posts/{id}/custom-reactions/{emoji}/toggle.json; the post as it is after.
    Result<model::Post> ToggleReaction(const Context& ctx, std::int64_t post_id, const std::string& emoji);

    Result<void> persistSession();

private:
    friend Result<std::unique_ptr<Client>> NewClient(std::string_view base_url, std::string session_path,
                                                     BrokenSession broken);
    explicit Client(http::URL base);

    // Whether a request that succeeds saves the session: every one does, except the steps of a
    // login, which saves once, when it has succeeded.
    enum class Persist { Save, Skip };

    // The core every operation goes through. `query` becomes the URL's query; `body` is sent
    // as a form body; `csrf` is attached to writes; `out` decodes a non-empty 2xx body. A write
    // the forum took succeeds even when the session cannot be saved: the save's error becomes a
    // warning (Context::Warn); a GET fails with it.
    Result<void> request(const Context& ctx, const std::string& method, const std::string& path,
                         const http::Values* query, std::optional<std::string> body, const std::string& csrf,
                         const http::Decoder& out, Persist persist = Persist::Save);
    Result<void> get(const Context& ctx, const std::string& path, const http::Values* query, const http::Decoder& out,
                     Persist persist = Persist::Save);
    Result<void> form(const Context& ctx, const std::string& method, const std::string& path, const http::Values* values,
                      const std::string& csrf, const http::Decoder& out, Persist persist = Persist::Save);
    // A write: attaches the held token, fetching one first when none is held.
    // The session's CSRF token, fetched from the forum when the session has none.
    Result<std::string> csrfToken(const Context& ctx);
    Result<void> writeForm(const Context& ctx, const std::string& method, const std::string& path,
                           const http::Values* values, const http::Decoder& out);

    // Typed forms of the core: the reply decoded into T (T's zero value for an empty body).
    template <class T>
    Result<T> getJSON(const Context& ctx, const std::string& path, const http::Values& query = {});
    template <class T>
    Result<T> writeFormJSON(const Context& ctx, const std::string& method, const std::string& path,
                            const http::Values& values);

    Result<model::TopicPage> latest(const Context& ctx, const http::Values& query, std::int64_t page);
    Result<model::TopicPage> topicList(const Context& ctx, const std::string& path, const http::Values& query,
                                       std::int64_t page);
    Result<model::TopicPage> personalList(const Context& ctx, const std::string& path, http::Values query,
                                          std::int64_t page);

    // A decoder into `target` for any type with a field table, by the forum's record rules. It uses the
    // reply up as it reads: a topic of hundreds of posts is not held twice, as text and as records.
    template <class T>
    static http::Decoder into(T& target) {
        return http::Into(target, model::DecodeJSONConsuming<T>);
    }

    Result<void> persistLocked(SaveMode mode);
    void startRateLimitBudget();
    bool reserveWait(std::int64_t seconds);
    RateLimitHook rateLimitHook() const;
    static Error refusedWrite(const http::HttpResponse& response);
    // A fresh token from the forum, not stored: a login keeps it only once it succeeds. A token
    // with control characters (a header of its own, say) is refused as an invalid reply.
    Result<std::string> fetchToken(const Context& ctx, Persist persist);
    Result<model::CurrentUser> currentUser(const Context& ctx, Persist persist);

    http::URL baseURL;
    http::Transport http;  // also the cookie jar
    SessionStore store;
    mutable std::mutex sessionMu;
    SessionFile session;
    SessionSeen seen;  // the file as this process last read or wrote it
    std::atomic<bool> readTracking{true};
    std::mutex busMu;  // guards busHttp
    std::unique_ptr<http::Transport> busHttp;  // made on the first poll: no jar, the poll's own limit
    mutable std::mutex rateMu;  // guards the two below
    std::optional<std::chrono::steady_clock::time_point> budgetStart;  // the first request's time
    RateLimitHook onRateLimit;
};

// Trailing slashes of the base URL are removed; the session file is read into the jar.
// Lifetime: the client must outlive every operation running on it; work on other threads holds
// a shared owner of it (a shared_ptr made from this one) or is joined before it goes.
Result<std::unique_ptr<Client>> NewClient(std::string_view base_url, std::string session_path);
// For `lm login`: with BrokenSession::Replace an unreadable or malformed session file is treated
// as empty and replaced by the login's save instead of failing the command.
Result<std::unique_ptr<Client>> NewClient(std::string_view base_url, std::string session_path, BrokenSession broken);

// The forum's error reply: its JSON messages, else its text; an HTML page is summed up as
// "HTTP <status>: <page title>". Every text is cut to kMaxErrorText code points.
Error decodeAPIError(long status, std::string_view body);

template <class T>
Result<T> Client::getJSON(const Context& ctx, const std::string& path, const http::Values& query) {
    T reply{};
    if (auto r = get(ctx, path, query.empty() ? nullptr : &query, into(reply)); !r) return tl::unexpected(r.error());
    return reply;
}

template <class T>
Result<T> Client::writeFormJSON(const Context& ctx, const std::string& method, const std::string& path,
                                const http::Values& values) {
    T reply{};
    if (auto r = writeForm(ctx, method, path, values.empty() ? nullptr : &values, into(reply)); !r)
        return tl::unexpected(r.error());
    return reply;
}

// A new post's reply as a result: a reply that neither names the new post nor says it was held for
// review ("enqueued") is an unknown outcome and fails with kUnconfirmedPost.
inline constexpr const char* kUnconfirmedPost = "论坛的回复没有给出新帖子，无法确认已发送";
Result<model::CreatePostResponse> confirmedPost(Result<model::CreatePostResponse> reply);

// The start of a reply quoting `post`: [quote="USERNAME, post:N, topic:TOPIC"], a line feed, its raw
// text, a line feed, [/quote] and a blank line.
std::string QuoteBlock(const model::PostSource& post, std::int64_t topic_id);

// A post's reply without its text (`raw`).
inline constexpr const char* kNoPostSource = "论坛没有给出帖子的原文";

// The user names of a private message's recipients from "a, b,c": trimmed, empty ones left out.
std::vector<std::string> SplitRecipients(const std::string& text);

// Option ids of `wanted`, each a position (1, 2, ...) in poll.Options or an option id; an error
// names the first that is neither.
Result<std::vector<std::string>> PollOptionIDs(const model::Poll& poll, const std::vector<std::string>& wanted);

// The ids of a topic's stream whose posts the topic reply did not carry, in stream order, each once.
std::vector<std::int64_t> UnloadedPostIds(const model::TopicDetail& topic);

// Query helpers shared by the list operations (exposed for tests).
void addPage(http::Values& query, std::int64_t page);
model::TopicPage topicPage(model::TopicListResponse reply, std::int64_t page);
std::vector<std::string> categoryPaths(const model::Category& category);
std::vector<model::Category> mergeCategories(const std::vector<model::Category>& primary,
                                             const std::vector<model::Category>& secondary);

}  // namespace lm::api
