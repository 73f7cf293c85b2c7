#include "editor/editor.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <limits>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/strings.hpp"
#include "editor/command_words.hpp"
#include "editor/drafts.hpp"

extern char** environ;

namespace lm::editor {
namespace {

// The editor being waited for, and the first terminating signal that arrived meanwhile.
volatile sig_atomic_t g_child = 0;
volatile sig_atomic_t g_signal = 0;

// Does only what a signal handler may do: set sig_atomic_t flags and call kill. The first signal
// is the one kept for runEditor, but the editor gets SIGTERM whichever arrived. The test for a
// positive pid matters because kill with pid 0 would signal the whole process group.
extern "C" void onSignal(int sig) {
    if (g_signal == 0) g_signal = sig;
    if (g_child > 0) kill(static_cast<pid_t>(g_child), SIGTERM);
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Catches the terminating signals for its lifetime and puts the previous dispositions back.
class SignalGuard {
public:
    SignalGuard() {
        // The flags are reset before the handlers go in; doing it afterwards could erase a signal
        // that had just arrived.
        g_signal = 0;
        g_child = 0;
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no SA_RESTART: the wait is interrupted and looks again
        for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &sa, &old_[i]);
    }
    ~SignalGuard() { restore(); }
    // runEditor calls this early so that raise meets the previous dispositions, and the
    // destructor's second call then does nothing. g_child is zeroed before the handlers are
    // replaced, so a signal landing in between is not forwarded to a pid that has already been
    // waited for.
    void restore() {
        if (restored_) return;
        restored_ = true;
        g_child = 0;
        for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &old_[i], nullptr);
    }
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

private:
    struct sigaction old_[std::size(kSignals)] {};
    bool restored_ = false;
};

// Removes the file when the scope ends, whichever way it ends.
struct RemoveOnExit {
    // Empty means there is nothing left to remove; runEditor clears it after unlinking the file
    // itself.
    std::string path;
    ~RemoveOnExit() {
        if (!path.empty()) unlink(path.c_str());
    }
};

std::string tempDir() {
    // An empty TMPDIR counts as unset, so the result has at least one character, which Open relies
    // on when it looks at the last one.
    if (const char* t = std::getenv("TMPDIR"); t && *t) return t;
    return "/tmp";
}

// A file the user named or edited, whole; errors quote the system's text as it is.
Result<std::string> readFile(const std::string& path) {
    auto text = ReadFileIfExists(path, std::numeric_limits<std::size_t>::max(), nullptr, ErrnoText::AsIs);
    if (!text) return tl::unexpected(text.error());
    if (!*text) return tl::unexpected(OSError("open", path, ENOENT, ErrnoText::AsIs));
    return std::move(**text);
}

// Runs the editor on `path` and waits. A signal that arrived meanwhile is delivered again once the
// editor is gone and `cleanup` has run.
Result<void> runEditor(const std::vector<std::string>& command, const std::string& path, RemoveOnExit& cleanup) {
    sigset_t block, previous;
    sigemptyset(&block);
    for (int sig : kSignals) sigaddset(&block, sig);
    SignalGuard guard;
    // Blocked until the child's pid is known, so a signal can always reach the editor.
    sigprocmask(SIG_BLOCK, &block, &previous);

    // Without these attributes the child would inherit the blocked mask and the SIGTERM from
    // onSignal would not reach it. It starts with the mask the caller had and with default
    // handling of the three signals.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : kSignals) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &previous);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // The command's own words, then the file.
    std::vector<std::string> args = command;
    args.push_back(path);
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, which must stay unchanged until the spawn has
    // returned.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string& program = command.front();
    pid_t pid = 0;
    // The error number comes back as the return value, not through errno.
    const int rc = posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc == 0) g_child = pid;
    // A signal held back since the block is delivered here, when g_child already holds the pid, so
    // onSignal can pass it on.
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    int status = 0;
    if (rc == 0) {
        // onSignal interrupts the wait; going round again makes sure the editor has ended before
        // its file is removed. Another error leaves -1, which is tested below before the status
        // macros are used.
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                status = -1;
                break;
            }
        }
    }
    const int caught = g_signal;
    guard.restore();
    // With the default disposition raise ends the process without running destructors, so the file
    // has to be unlinked before it.
    if (caught != 0) {
        unlink(cleanup.path.c_str());
        cleanup.path.clear();
        raise(caught);
        return fail(fmt::format("signal: {}", strsignal(caught)));  // only when the signal is ignored
    }
    if (rc != 0) {
        // Only a name without a slash was searched for in PATH; a missing path gets the system's
        // own message.
        if (rc == ENOENT && program.find('/') == std::string::npos)
            return fail(fmt::format("exec: \"{}\": executable file not found in $PATH", program));
        return fail(fmt::format("exec: \"{}\": {}", program, std::strerror(rc)));
    }
    if (status == -1) return fail("wait: editor lost");
    if (WIFSIGNALED(status)) return fail(fmt::format("signal: {}", strsignal(WTERMSIG(status))));
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) return fail(fmt::format("exit status {}", WEXITSTATUS(status)));
    return {};
}

}  // namespace

std::string EditorCommand() {
    if (const char* v = std::getenv("VISUAL"); v && *v) return v;
    if (const char* e = std::getenv("EDITOR"); e && *e) return e;
    return "nano";
}

Result<std::string> Open(const std::string& initial) {
    auto command = CommandWords(EditorCommand());
    if (!command) return tl::unexpected(command.error());
    std::string pattern = tempDir();
    if (pattern.back() != '/') pattern += '/';
    pattern += "larkmoor-XXXXXX.md";
    const int fd = mkstemps(pattern.data(), 3);  // O_EXCL, mode 0600
    if (fd < 0) return fail(fmt::format("open {}: {}", pattern, std::strerror(errno)));
    RemoveOnExit cleanup{pattern};
    if (!initial.empty()) {
        if (auto written = WriteAll(fd, initial, pattern, ErrnoText::AsIs); !written) {
            close(fd);
            return tl::unexpected(written.error());
        }
    }
    if (close(fd) != 0) return fail(fmt::format("close {}: {}", pattern, std::strerror(errno)));

    if (auto ran = runEditor(*command, pattern, cleanup); !ran) return tl::unexpected(ran.error());

    auto text = readFile(pattern);
    if (!text) return text;
    const std::string_view trimmed = TrimSpace(*text);
    if (trimmed.empty()) return fail("内容为空，已取消");
    return std::string(trimmed);
}

Result<std::string> BodyFromFlags(const std::string& body, const std::string& path) {
    if (!body.empty()) return std::string(TrimSpace(body));
    if (path.empty()) return Open("");
    auto text = readFile(path);
    if (!text) return text;
    return std::string(TrimSpace(*text));
}

Result<std::string> SaveDraft(const std::string& dir, const std::string& text) {
    return SaveDraftFor(dir, DraftTarget{}, text);
}

}  // namespace lm::editor
