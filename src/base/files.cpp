/*
 * Reads small files whole and replaces them so that a reader sees either the old content or the
 * new. WritePrivateFileAtomic makes the directory, fills a temporary file beside the target
 * through WriteAll and renames it into place; it takes no lock itself, so callers that share a
 * file hold a FileLock around it. RemoveSavedFile does take the lock, then deletes the file and
 * sweeps leftover temporaries. Failed system calls become errors through OSError, which needs the
 * errno from before any later call can change it.
 */
#include "base/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace lm {
Error OSError(const char* op, const std::string& path, int err, ErrnoText text) {
    std::string cause = std::strerror(err);
    // A text that starts with two capitals is left alone, as it may open with an abbreviation;
    // "Permission denied" becomes "permission denied".
    if (text == ErrnoText::Lowered && !cause.empty() && cause[0] >= 'A' && cause[0] <= 'Z' && (cause.size() < 2 || cause[1] < 'A' || cause[1] > 'Z'))
        cause[0] = static_cast<char>(cause[0] - 'A' + 'a');
    return Error{fmt::format("{} {}: {}", op, path, cause), nullptr, {}};
}

std::string DirOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // For "/x" the part before the slash is empty, which would not name the root.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

Result<void> MakePrivateDirs(const std::string& dir, ErrnoText text) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return tl::unexpected(OSError("mkdir", dir, ENOTDIR, text));
    }
    const std::string parent = DirOf(dir);
    // The recursion stops at the first ancestor that exists. With only /a present, /a/b/c first
    // makes /a/b, then itself.
    if (parent != dir && parent != "." && parent != "/") {
        if (auto r = MakePrivateDirs(parent, text); !r) return r;
    }
    // EEXIST counts as success because another process may create the directory between the stat
    // and this call.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return tl::unexpected(OSError("mkdir", dir, errno, text));
    return {};
}

Result<void> WriteAll(int fd, std::string_view data, const std::string& path, ErrnoText text) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return tl::unexpected(OSError("write", path, errno, text));
        }
        // write may accept fewer bytes than it was given, so the next turn starts after those
        // already taken.
        done += static_cast<std::size_t>(n);
    }
    return {};
}

namespace {

Result<std::optional<std::string>> readIfExists(const std::string& path, std::size_t max_size, bool* too_large,
                                                ErrnoText text, bool regular_only) {
    // Cleared first, so that after a failure true can only mean the size limit.
    if (too_large) *too_large = false;
    // Opening a FIFO for reading waits for a writer: without O_NONBLOCK a FIFO in its place would hang.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0));
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return tl::unexpected(OSError("open", path, errno, text));
    }
    if (regular_only) {
        struct stat st {};
        // Checks the descriptor already open, not the path, so the file tested is the one read
        // even if the path is replaced meanwhile.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return fail(fmt::format("open {}: not a regular file", path));
        }
    }
    std::string data;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return tl::unexpected(OSError("read", path, err, text));
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
        // Tested after each block of up to 8192 bytes, so memory stays within max_size plus one
        // block. A file of exactly max_size bytes passes.
        if (data.size() > max_size) {
            ::close(fd);
            if (too_large) *too_large = true;
            return fail(fmt::format("{} is larger than {} bytes", path, max_size));
        }
    }
    ::close(fd);
    return std::optional<std::string>(std::move(data));
}

}  // namespace

Result<std::optional<std::string>> ReadFileIfExists(const std::string& path, std::size_t max_size,
                                                    bool* too_large, ErrnoText text) {
    return readIfExists(path, max_size, too_large, text, false);
}

Result<std::optional<std::string>> ReadRegularFileIfExists(const std::string& path, std::size_t max_size,
                                                           bool* too_large) {
    return readIfExists(path, max_size, too_large, ErrnoText::Lowered, true);
}

Result<void> WritePrivateFileAtomic(const std::string& path, const std::string& data) {
    if (auto r = MakePrivateDirs(DirOf(path)); !r) return r;
    // mkstemp overwrites the six X in place, so tmp then holds the real name. Sharing the target's
    // directory keeps both on one file system, which rename needs.
    std::string tmp = path + ".tmp-XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) return tl::unexpected(OSError("open", path, errno));
    // The argument is built before the body runs, so close and unlink cannot disturb the errno it
    // reports.
    auto cleanup = [&](Error e) -> Result<void> {
        ::close(fd);
        ::unlink(tmp.c_str());
        return tl::unexpected(std::move(e));
    };
    if (::fchmod(fd, 0600) != 0) return cleanup(OSError("chmod", tmp, errno));
    if (auto r = WriteAll(fd, data, tmp); !r) return cleanup(r.error());
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on an empty or partial file.
    if (::fsync(fd) != 0) return cleanup(OSError("sync", tmp, errno));
    // cleanup is not used from here on, because it would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return tl::unexpected(OSError("close", tmp, err));
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return tl::unexpected(OSError("rename", path, err));
    }
    return {};
}

Result<FileLock> FileLock::Take(const std::string& path) {
    const std::string lock_path = path + ".lock";
    // Not followed when it is a link (its target would be created), not waited on when it is a FIFO.
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        if (errno == ELOOP) return fail(fmt::format("open {}: is a symbolic link", lock_path));
        return tl::unexpected(OSError("open", lock_path, errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(fmt::format("open {}: not a regular file", lock_path));
    }
    // Blocks until the current holder closes its descriptor or exits; a signal only restarts the
    // wait.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(fd);
        return tl::unexpected(OSError("lock", lock_path, err));
    }
    return FileLock(fd);
}

// The source is left with -1, so its destructor does not close the descriptor and release the lock
// early.
FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);
}

void RemoveLeftoverTemps(const std::string& path) {
    const std::string dir = DirOf(path);
    const auto slash = path.rfind('/');
    // For "/d/session.json" this is "session.json.tmp-", which does not match "session.json.lock".
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp-";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (const dirent* entry = ::readdir(d)) {
        const std::string_view name = entry->d_name;
        if (name.size() > prefix.size() && name.starts_with(prefix)) ::unlinkat(::dirfd(d), entry->d_name, 0);
    }
    ::closedir(d);
}

Result<void> RemoveSavedFile(const std::string& path) {
    // Without a directory there is nothing to delete, and no lock to take.
    struct stat st {};
    // Other stat failures fall through to Take, whose open reports an error if the directory
    // cannot be used.
    if (::stat(DirOf(path).c_str(), &st) != 0 && errno == ENOENT) return {};
    auto lock = FileLock::Take(path);
    if (!lock) return tl::unexpected(lock.error());
    // An absent file still goes on to the sweep, since an unfinished first save can leave only a
    // temporary.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return tl::unexpected(OSError("remove", path, errno));
    RemoveLeftoverTemps(path);
    return {};
}

}  // namespace lm
