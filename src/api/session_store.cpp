#include "api/session_store.hpp"


#include <optional>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/terminal_text.hpp"
#include "model/codec.hpp"

namespace lm::api {

std::vector<http::HttpCookie> cookiesForJar(const std::vector<StoredCookie>& cookies) {
    std::vector<http::HttpCookie> out;
    out.reserve(cookies.size());
    for (const auto& c : cookies) out.push_back({c.Name, c.Value, c.Path, c.Domain, c.Expires, c.Secure, c.HttpOnly});
    return out;
}

std::vector<StoredCookie> storedCookies(const std::vector<http::HttpCookie>& cookies) {
    std::vector<StoredCookie> out;
    out.reserve(cookies.size());
    for (const auto& c : cookies) out.push_back({c.Name, c.Value, c.Path, c.Domain, c.Expires, c.Secure, c.HttpOnly});
    return out;
}

std::vector<StoredCookie> boundCookies(std::vector<StoredCookie> jar, const std::vector<StoredCookie>& held) {
    std::vector<StoredCookie> kept;
    auto keep = [&](StoredCookie& c) {
        if (kept.size() < kMaxStoredCookies && c.Name.size() + c.Value.size() <= kMaxCookieBytes)
            kept.push_back(std::move(c));
    };
    std::vector<bool> taken(jar.size(), false);
    for (const auto& h : held) {
        for (std::size_t i = 0; i < jar.size(); ++i) {
            if (taken[i] || jar[i].Name != h.Name) continue;
            taken[i] = true;
            keep(jar[i]);
            break;
        }
    }
    for (std::size_t i = 0; i < jar.size(); ++i) {
        if (!taken[i]) keep(jar[i]);
    }
    return kept;
}

namespace {

std::string wayOut(const std::string& path, const std::string& what) {
    return fmt::format("会话文件 {} {}，请运行 `lm logout` 或重新 `lm login`", SafeLine(path), what);
}

// The file's bytes, or nullopt when it does not exist. Larger files than the limit are refused
// before they are read whole.
Result<std::optional<std::string>> readBounded(const std::string& path) {
    bool too_large = false;
    auto data = ReadRegularFileIfExists(path, SessionStore::kMaxFileSize, &too_large);
    if (data) return data;
    if (too_large) return fail(wayOut(path, "超过 1 MiB，不予读取"));
    return fail(wayOut(path, fmt::format("无法读取 ({})", data.error().message)));
}

Result<SessionFile> parse(const std::string& path, const std::string& data) {
    auto decoded = model::DecodeJSON<SessionFile>(data);
    // The reader's message may quote the bytes it stopped at: half a cookie. It stays out.
    if (!decoded) return fail(wayOut(path, "已损坏"));
    // The token and the cookies go out as header lines: one with a line break in it would add headers.
    bool clean = !http::HasControlCharacter(decoded->CSRF);
    for (const auto& c : decoded->Cookies) clean = clean && !http::HasControlCharacter(c.Name) && !http::HasControlCharacter(c.Value);
    if (!clean) return fail(wayOut(path, "含有控制字符: invalid token"));
    return decoded;
}

SessionSeen seenOf(const SessionFile& file) { return SessionSeen{true, file.BaseURL, file.Username, file.CSRF}; }

// Whether a refresh save must leave the file alone: the file changed under this process.
bool changedUnderUs(const std::optional<std::string>& disk, const std::string& path, const SessionSeen& seen,
                    const SessionFile& ours) {
    if (!disk) return seen.exists;  // deleted since: a logout
    auto on_disk = parse(path, *disk);
    if (!on_disk) return true;  // not ours to overwrite: only a login replaces it
    if (on_disk->Username != seen.Username || on_disk->CSRF != seen.CSRF) return true;  // another login
    return on_disk->BaseURL != ours.BaseURL && !on_disk->Username.empty() && ours.Username.empty();
}

}  // namespace

Result<SessionFile> SessionStore::Load() const {
    SessionSeen seen;
    return Load(seen);
}

Result<SessionFile> SessionStore::Load(SessionSeen& seen) const {
    auto data = readBounded(path);
    if (!data) return tl::unexpected(data.error());
    if (!*data) {
        seen = SessionSeen{};
        return SessionFile{};
    }
    auto file = parse(path, **data);
    if (!file) return file;
    seen = seenOf(*file);
    return file;
}

Result<void> SessionStore::Save(const SessionFile& file) const {
    SessionSeen seen;
    auto saved = Save(file, seen, SaveMode::Replace);
    if (!saved) return tl::unexpected(saved.error());
    return {};
}

Result<bool> SessionStore::Save(const SessionFile& whole, SessionSeen& seen, SaveMode mode) const {
    SessionFile file = whole;
    auto encoded = model::EncodeJSON(file);
    while (encoded && encoded->size() > kMaxFileSize && !file.Cookies.empty()) {
        file.Cookies.pop_back();
        encoded = model::EncodeJSON(file);
    }
    if (!encoded) return tl::unexpected(encoded.error());
    // Most requests change nothing: then nothing is written and no lock is needed.
    if (auto disk = readBounded(path); disk && *disk && **disk == *encoded) {
        seen = seenOf(file);
        return false;
    }
    if (auto r = MakePrivateDirs(DirOf(path)); !r) return tl::unexpected(r.error());
    auto lock = FileLock::Take(path);
    if (!lock) return tl::unexpected(lock.error());
    auto disk = readBounded(path);
    if (mode == SaveMode::Refresh) {
        if (!disk || changedUnderUs(*disk, path, seen, file)) return false;
    }
    if (disk && *disk && **disk == *encoded) {
        seen = seenOf(file);
        return false;
    }
    RemoveLeftoverTemps(path);
    if (auto r = WritePrivateFileAtomic(path, *encoded); !r) return tl::unexpected(r.error());
    seen = seenOf(file);
    return true;
}

Result<void> SessionStore::Delete() const { return RemoveSavedFile(path); }

Result<SessionFile> SessionStore::BootstrapJar(http::Transport& jar, const http::URL& base) const {
    SessionSeen seen;
    return BootstrapJar(jar, base, seen, BrokenSession::Fail);
}

Result<SessionFile> SessionStore::BootstrapJar(http::Transport& jar, const http::URL& base, SessionSeen& seen,
                                               BrokenSession broken) const {
    auto file = Load(seen);
    if (!file) {
        if (broken == BrokenSession::Fail) return file;
        // Replaced by the login that asked for this: its save is the only one that writes.
        seen = SessionSeen{true, {}, {}, {}};
        return SessionFile{};
    }
    if (file->BaseURL != base.text) return SessionFile{};
    if (!file->Cookies.empty()) {
        if (auto set = jar.SetCookies(base, cookiesForJar(file->Cookies)); !set) return tl::unexpected(set.error());
    }
    return file;
}

}  // namespace lm::api
