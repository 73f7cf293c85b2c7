#pragma once
// "session.json": the forum base URL, user name, CSRF token and cookies of the forum session.
// The exchange authorisation reads the same file, so its format is fixed here.
#include <string>
#include <tuple>
#include <vector>

#include "api/transport.hpp"
#include "api/url.hpp"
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
};

struct sessionFile {
    std::string BaseURL;
    std::string Username;
    std::string CSRF;
    std::vector<storedCookie> Cookies;
};

std::vector<HttpCookie> cookiesForJar(const std::vector<storedCookie>& cookies);
std::vector<storedCookie> storedCookies(const std::vector<HttpCookie>& cookies);

struct SessionStore {
    std::string path;

    // A missing file is an empty session; other read errors and malformed JSON are returned as they are.
    Result<sessionFile> Load() const;
    // Creates the directory (0700) and replaces the file atomically (a temporary file in the
    // same directory, flushed, renamed over it; mode 0600), so a crash never leaves half a file.
    Result<void> Save(const sessionFile& file) const;
    // A missing file is no error.
    Result<void> Delete() const;
    // Loads the file and, when it was written for `base`, puts its cookies into the jar.
    // A file written for another forum yields an empty session.
    Result<sessionFile> BootstrapJar(Transport& jar, const URL& base) const;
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
