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
#include "api/transport.hpp"
#include "api/url.hpp"
#include "base/context.hpp"
#include "base/result.hpp"
#include "model/json.hpp"
#include "model/records.hpp"

namespace lm::api {

using ErrorResponse = ForumError;

// The longest error text taken from a reply, in code points; longer texts are cut with "…".
inline constexpr std::size_t kMaxErrorText = 300;

// Decodes a reply body into the caller's record; an error fails the request.
using Decoder = std::function<Result<void>(std::string_view body)>;

class Client {
public:
    static constexpr std::chrono::milliseconds kTimeout{25'000};

    std::string BaseURL() const { return baseURL.text; }
    std::string LoggedInUsername() const;

    Result<model::CurrentUser> CurrentUser(const Context& ctx);
    Result<std::string> FetchCSRF(const Context& ctx);
    Result<model::CurrentUser> Login(const Context& ctx, const std::string& login, const std::string& password);

    // The core every operation goes through. `query` becomes the URL's query; `body` is sent
    // as a form body; `csrf` is attached to writes; `out` decodes a non-empty 2xx body.
    Result<void> request(const Context& ctx, const std::string& method, const std::string& path,
                         const Values* query, std::optional<std::string> body, const std::string& csrf,
                         const Decoder& out);
    Result<void> get(const Context& ctx, const std::string& path, const Values* query, const Decoder& out);
    Result<void> form(const Context& ctx, const std::string& method, const std::string& path, const Values* values,
                      const std::string& csrf, const Decoder& out);
    // A write: attaches the held token, fetching one first when none is held.
    Result<void> writeForm(const Context& ctx, const std::string& method, const std::string& path,
                           const Values* values, const Decoder& out);

    Result<void> persistSession();

    // A decoder into `target` for any type with a field table.
    template <class T>
    static Decoder into(T& target);

private:
    friend Result<std::unique_ptr<Client>> NewClient(std::string_view base_url, std::string session_path,
                                                     BrokenSession broken);
    Client();
    Result<void> persistLocked(SaveMode mode);
    // A fresh token from the forum, not stored: a login keeps it only once it succeeds.
    Result<std::string> fetchToken(const Context& ctx);

    URL baseURL;
    Transport http;  // also the cookie jar
    SessionStore store;
    mutable std::mutex sessionMu;
    sessionFile session;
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
Decoder Client::into(T& target) {
    return [&target](std::string_view body) -> Result<void> {
        auto decoded = model::DecodeJSON<T>(body);
        if (!decoded) return tl::unexpected(decoded.error());
        target = std::move(*decoded);
        return {};
    };
}

}  // namespace lm::api
