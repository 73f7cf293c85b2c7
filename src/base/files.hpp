#pragma once
// Whole-file reading and the atomic, private writing of the session files.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace lm {

// How an error quotes the system's text for an errno: lower-cased like our other low-level errors
// ("open /path: permission denied"), or as the system words it ("open /path: Permission denied"), as
// the editor and the files the user names have always been reported.
enum class ErrnoText { Lowered, AsIs };

// "<op> <path>: <the system's text for errno `err`>".
Error OSError(const char* op, const std::string& path, int err, ErrnoText text = ErrnoText::Lowered);

// The directory part of a path ("." when it has none).
std::string DirOf(const std::string& path);

// mkdir -p, with mode 0700 for every directory it creates.
Result<void> MakePrivateDirs(const std::string& dir, ErrnoText text = ErrnoText::Lowered);

// Writes all of `data` to `fd`, going on after signals; `path` names the file in the error.
Result<void> WriteAll(int fd, std::string_view data, const std::string& path, ErrnoText text = ErrnoText::Lowered);

// The whole file; nullopt when it does not exist. A file larger than max_size is refused before it is
// read whole (and *too_large, when given, says that this was the reason).
Result<std::optional<std::string>> ReadFileIfExists(const std::string& path, std::size_t max_size,
                                                    bool* too_large = nullptr, ErrnoText text = ErrnoText::Lowered);

// The same for the files this program keeps (the session files): anything but a regular file in their
// place (a FIFO, a device, a directory) is refused at once, without reading from it or waiting on it.
Result<std::optional<std::string>> ReadRegularFileIfExists(const std::string& path, std::size_t max_size,
                                                           bool* too_large = nullptr);

// Creates the directory (0700) and replaces the file atomically: a temporary file in the same directory
// with mode 0600, written, flushed and renamed over the target, so a crash never leaves half a file.
Result<void> WritePrivateFileAtomic(const std::string& path, const std::string& data);

// An advisory lock on "<path>.lock", held by one save or delete of `path` at a time across processes.
// The lock file holds nothing and is never removed (removing it would let two processes lock two
// different files).
class FileLock {
public:
    static Result<FileLock> Take(const std::string& path);
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&&) = delete;
    ~FileLock();  // closing releases the lock

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_;
};

// Removes the temporary files "<path>.tmp-*" of atomic writes that never finished (a process killed
// mid-save). Call it only under the path's FileLock, when no write of ours is in flight.
void RemoveLeftoverTemps(const std::string& path);

// Under the file's lock: removes the file and the leftovers of unfinished saves. A missing file, or a
// missing directory, is no error.
Result<void> RemoveSavedFile(const std::string& path);

}  // namespace lm
