#include "api/session_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "model/codec.hpp"

namespace lm::api {
namespace {

// "open /path: permission denied": the system's text, in the lower case of our other low-level errors.
Error osError(const char* op, const std::string& path, int err) {
    std::string cause = std::strerror(err);
    if (!cause.empty() && cause[0] >= 'A' && cause[0] <= 'Z' && (cause.size() < 2 || cause[1] < 'A' || cause[1] > 'Z'))
        cause[0] = static_cast<char>(cause[0] - 'A' + 'a');
    return Error{fmt::format("{} {}: {}", op, path, cause), nullptr, {}};
}

std::string dirOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// mkdir -p with 0700 for every directory it creates.
Result<void> makeDirs(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return tl::unexpected(osError("mkdir", dir, ENOTDIR));
    }
    const std::string parent = dirOf(dir);
    if (parent != dir && parent != "." && parent != "/") {
        if (auto r = makeDirs(parent); !r) return r;
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return tl::unexpected(osError("mkdir", dir, errno));
    return {};
}

Result<void> writeAll(int fd, const std::string& data, const std::string& path) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return tl::unexpected(osError("write", path, errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return sessionFile{};
        return tl::unexpected(osError("open", path, errno));
    }
    std::string data;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return tl::unexpected(osError("read", path, err));
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return model::DecodeJSON<sessionFile>(data);
}

Result<void> SessionStore::Save(const sessionFile& file) const {
    const std::string dir = dirOf(path);
    if (auto r = makeDirs(dir); !r) return r;
    auto encoded = model::EncodeJSON(file);
    if (!encoded) return tl::unexpected(encoded.error());

    std::string tmp = path + ".tmp-XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) return tl::unexpected(osError("open", path, errno));
    auto cleanup = [&](Error e) -> Result<void> {
        ::close(fd);
        ::unlink(tmp.c_str());
        return tl::unexpected(std::move(e));
    };
    if (::fchmod(fd, 0600) != 0) return cleanup(osError("chmod", tmp, errno));
    if (auto r = writeAll(fd, *encoded, tmp); !r) return cleanup(r.error());
    if (::fsync(fd) != 0) return cleanup(osError("sync", tmp, errno));
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return tl::unexpected(osError("close", tmp, err));
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return tl::unexpected(osError("rename", path, err));
    }
    return {};
}

Result<void> SessionStore::Delete() const {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return tl::unexpected(osError("remove", path, errno));
    return {};
}

Result<sessionFile> SessionStore::BootstrapJar(Transport& jar, const URL& base) const {
    auto file = Load();
    if (!file) return file;
    if (file->BaseURL != base.text) return sessionFile{};
    if (!file->Cookies.empty()) jar.SetCookies(base, cookiesForJar(file->Cookies));
    return file;
}

}  // namespace lm::api
