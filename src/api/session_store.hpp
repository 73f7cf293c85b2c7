#pragma once
// "session.json": the forum base URL, user name, CSRF token and cookies of the forum session.
// The exchange authorisation reads the same file, so its format is fixed here.
#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

#include "http/transport.hpp"
#include "http/url.hpp"
#include "base/result.hpp"
#include "base/time.hpp"
#include "model/field.hpp"

namespace lm::api {

struct storedCookie {
    std::string Name;
    std::string Value;
    std::string Path;
    std::string Domain;
    Time Expires;
    bool Secure = false;
    bool HTTPOnly = false;

    friend bool operator==(const storedCookie&, const storedCookie&) = default;
};

struct sessionFile {
    std::string BaseURL;
    std::string Username;
    std::string CSRF;
    std::vector<storedCookie> Cookies;
};

std::vector<http::HttpCookie> cookiesForJar(const std::vector<storedCookie>& cookies);
std::vector<storedCookie> storedCookies(const std::vector<http::HttpCookie>& cookies);

// The usual limits of a cookie store: a forum that sets more cookies than this, or larger ones, is not
// followed into a session file that no later command could load.
inline constexpr std::size_t kMaxStoredCookies = 50;
inline constexpr std::size_t kMaxCookieBytes = 4096;  // name and value together

// The cookies a save keeps, from those the jar holds for the forum: the ones already `held` in the file
// keep their places (a login cookie is never pushed out by a flood of new ones), new ones follow in the
// jar's order; at most kMaxStoredCookies, none larger than kMaxCookieBytes.
std::vector<storedCookie> boundCookies(std::vector<storedCookie> jar, const std::vector<storedCookie>& held);

// What this process last read from or wrote to the session file. Several processes share the
// file; a save compares the file on disk with this to tell its own earlier state from another
// process's logout or login.
struct SessionSeen {
    bool exists = false;
    std::string BaseURL;
    std::string Username;
    std::string CSRF;
};

enum class SaveMode {
    // After a request: skipped when, since this process last read or wrote the file, it was
    // deleted (a logout), or holds another user name or token (another login), or when it holds
    // another forum's login and this process is anonymous. Cookie refreshes of one login still land.
    Refresh,
    // A login's own result: replaces whatever is there.
    Replace,
};

// How a client treats a session file it cannot read or parse.
enum class BrokenSession { Fail, Replace };

struct SessionStore {
    std::string path;

    static constexpr std::size_t kMaxFileSize = std::size_t{1} << 20;

    // A missing file is an empty session. An unreadable, oversized or malformed file is an error
    // that names the file and the way out, and never quotes its content.
    Result<sessionFile> Load() const;
    Result<sessionFile> Load(SessionSeen& seen) const;
    // Creates the directory (0700) and replaces the file atomically (a temporary file in the
    // same directory, flushed, renamed over it; mode 0600), so a crash never leaves half a file.
    // Saves and deletes hold an advisory lock on "<path>.lock" and sweep temporary files that
    // a killed process left behind.
    Result<void> Save(const sessionFile& file) const;
    // Save with the checks of `mode`; returns whether the file was written. Content identical
    // to the file on disk is never written (so a read-only directory still serves reads). Cookies
    // are dropped from the end until the file fits kMaxFileSize: a save never writes what Load refuses.
    Result<bool> Save(const sessionFile& file, SessionSeen& seen, SaveMode mode) const;
    // Removes the file and any leftover temporary files; a missing file is no error.
    Result<void> Delete() const;
    // Loads the file and, when it was written for `base`, puts its cookies into the jar.
    // A file written for another forum yields an empty session.
    Result<sessionFile> BootstrapJar(http::Transport& jar, const http::URL& base) const;
    Result<sessionFile> BootstrapJar(http::Transport& jar, const http::URL& base, SessionSeen& seen, BrokenSession broken) const;
};

}  // namespace lm::api

template <>
constexpr auto lm::model::fields<lm::api::storedCookie>() {
    using lm::api::storedCookie;
    using lm::model::field;
    return std::tuple{field("name", &storedCookie::Name),
                      field("value", &storedCookie::Value),
                      field("path", &storedCookie::Path, lm::model::kOmitEmpty),
                      field("domain", &storedCookie::Domain, lm::model::kOmitEmpty),
                      field("expires", &storedCookie::Expires),
                      field("secure", &storedCookie::Secure, lm::model::kOmitEmpty),
                      field("http_only", &storedCookie::HTTPOnly, lm::model::kOmitEmpty)};
}

template <>
constexpr auto lm::model::fields<lm::api::sessionFile>() {
    using lm::api::sessionFile;
    using lm::model::field;
    return std::tuple{field("base_url", &sessionFile::BaseURL),
                      field("username", &sessionFile::Username, lm::model::kOmitEmpty),
                      field("csrf", &sessionFile::CSRF, lm::model::kOmitEmpty),
                      field("cookies", &sessionFile::Cookies)};
}
