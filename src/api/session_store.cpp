#include "api/session_store.hpp"

#include "base/files.hpp"
#include "model/codec.hpp"

namespace lm::api {

std::vector<HttpCookie> cookiesForJar(const std::vector<storedCookie>& cookies) {
    std::vector<HttpCookie> out;
    out.reserve(cookies.size());
    for (const auto& c : cookies) out.push_back({c.Name, c.Value, c.Path, c.Domain, c.Expires, c.Secure, c.HTTPOnly});
    return out;
}

std::vector<storedCookie> storedCookies(const std::vector<HttpCookie>& cookies) {
    std::vector<storedCookie> out;
    out.reserve(cookies.size());
    for (const auto& c : cookies) out.push_back({c.Name, c.Value, c.Path, c.Domain, c.Expires, c.Secure, c.HttpOnly});
    return out;
}

Result<sessionFile> SessionStore::Load() const {
    auto data = ReadFileIfExists(path);
    if (!data) return tl::unexpected(data.error());
    if (!*data) return sessionFile{};
    return model::DecodeJSON<sessionFile>(**data);
}

Result<void> SessionStore::Save(const sessionFile& file) const {
    if (auto r = MakePrivateDirs(DirOf(path)); !r) return r;
    auto encoded = model::EncodeJSON(file);
    if (!encoded) return tl::unexpected(encoded.error());
    return WritePrivateFileAtomic(path, *encoded);
}

Result<void> SessionStore::Delete() const { return RemoveFileIfExists(path); }

Result<sessionFile> SessionStore::BootstrapJar(Transport& jar, const URL& base) const {
    auto file = Load();
    if (!file) return file;
    if (file->BaseURL != base.text) return sessionFile{};
    if (!file->Cookies.empty()) jar.SetCookies(base, cookiesForJar(file->Cookies));
    return file;
}

}  // namespace lm::api
