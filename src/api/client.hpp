#pragma once
// The forum client: the one object through which the program talks to the forum. It owns the
// cookie jar, the HTTP transport and an in-memory copy of the session file, which it rewrites
// after every successful request.
//
// Thread rules: every operation may run on any thread at the same time as others. The jar is
// shared under curl's locks; changes of the in-memory session and the saves of the file are
// serialised by one mutex, so the file always holds one document written from one state.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "api/session_store.hpp"
#include "http/reply.hpp"
#include "http/transport.hpp"
#include "http/url.hpp"
#include "base/context.hpp"
#include "base/result.hpp"
#include "model/json.hpp"
#include "model/records.hpp"

namespace lm::api {

using ErrorResponse = ForumError;

// The longest error text taken from a reply, in code points; longer texts are cut with "…".
inline constexpr std::size_t kMaxErrorText = 300;

class Client {
public:
    static constexpr std::chrono::milliseconds kTimeout{25'000};

    std::string BaseURL() const { return baseURL.text; }
    std::string LoggedInUsername() const;

    // Session.
    Result<model::CurrentUser> CurrentUser(const Context& ctx);
    Result<std::string> FetchCSRF(const Context& ctx);
    Result<model::CurrentUser> Login(const Context& ctx, const std::string& login, const std::string& password);

    // Topic lists and categories. Pages count from 0; a page is sent only when it is above 0.
    Result<model::TopicPage> LatestCreatedPage(const Context& ctx, std::int64_t page);
    Result<model::TopicPage> LatestRepliedPage(const Context& ctx, std::int64_t page);
    Result<model::TopicPage> TopPage(const Context& ctx, std::int64_t page);
    // The category's slug path first, then its id-only path.
    Result<model::TopicPage> CategoryTopics(const Context& ctx, std::int64_t page, const model::Category& category);
    // "/categories.json" completed by "/site.json" (whose failure is ignored).
    Result<std::vector<model::Category>> Categories(const Context& ctx);
    Result<std::vector<model::Category>> SiteCategories(const Context& ctx);
    // An id, a slug or a name (text::EqualFold) to a category.
    Result<model::Category> ResolveCategory(const Context& ctx, std::string_view text);

    // Reading.
    Result<model::TopicDetail> Topic(const Context& ctx, std::int64_t id);
    Result<model::SearchResponse> Search(const Context& ctx, const std::string& term);
    Result<std::vector<model::Notification>> Notifications(const Context& ctx);
    Result<void> MarkNotificationsRead(const Context& ctx);

    // Writing. Texts arrive ready to send.
    Result<model::CreatePostResponse> Reply(const Context& ctx, std::int64_t topic_id, std::int64_t reply_to_post_number,
                                            const std::string& raw);
    Result<model::CreatePostResponse> NewTopic(const Context& ctx, const std::string& title, std::int64_t category_id,
                                               const std::string& raw);
    Result<void> Like(const Context& ctx, std::int64_t post_id);

    Result<void> persistSession();

private:
    friend Result<std::unique_ptr<Client>> NewClient(std::string_view base_url, std::string session_path,
                                                     BrokenSession broken);
    Client();

    // The core every operation goes through. `query` becomes the URL's query; `body` is sent
    // as a form body; `csrf` is attached to writes; `out` decodes a non-empty 2xx body.
    Result<void> request(const Context& ctx, const std::string& method, const std::string& path,
                         const http::Values* query, std::optional<std::string> body, const std::string& csrf,
                         const http::Decoder& out);
    Result<void> get(const Context& ctx, const std::string& path, const http::Values* query, const http::Decoder& out);
    Result<void> form(const Context& ctx, const std::string& method, const std::string& path, const http::Values* values,
                      const std::string& csrf, const http::Decoder& out);
    // A write: attaches the held token, fetching one first when none is held.
    Result<void> writeForm(const Context& ctx, const std::string& method, const std::string& path,
                           const http::Values* values, const http::Decoder& out);

    // Typed forms of the core: the reply decoded into T (T's zero value for an empty body).
    template <class T>
    Result<T> getJSON(const Context& ctx, const std::string& path, const http::Values& query = {});
    template <class T>
    Result<T> writeFormJSON(const Context& ctx, const std::string& method, const std::string& path,
                            const http::Values& values);

    Result<model::TopicPage> latest(const Context& ctx, const http::Values& query, std::int64_t page);

    // A decoder into `target` for any type with a field table, by the forum's record rules.
    template <class T>
    static http::Decoder into(T& target) {
        return http::Into(target, model::DecodeJSON<T>);
    }

    Result<void> persistLocked(SaveMode mode);
    // A fresh token from the forum, not stored: a login keeps it only once it succeeds.
    Result<std::string> fetchToken(const Context& ctx);

    http::URL baseURL;
    http::Transport http;  // also the cookie jar
    SessionStore store;
    mutable std::mutex sessionMu;
    SessionFile session;
    SessionSeen seen;  // the file as this process last read or wrote it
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

// Query helpers shared by the list operations (exposed for tests).
void addPage(http::Values& query, std::int64_t page);
model::TopicPage topicPage(model::TopicListResponse reply, std::int64_t page);
std::vector<std::string> categoryPaths(const model::Category& category);
std::vector<model::Category> mergeCategories(const std::vector<model::Category>& primary,
                                             const std::vector<model::Category>& secondary);

}  // namespace lm::api
