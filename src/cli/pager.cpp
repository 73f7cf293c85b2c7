#include "cli/pager.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/platform.hpp"
#include "editor/command_words.hpp"
#include "render/display.hpp"

extern char** environ;

namespace lm::cli {
namespace {

struct ScreenSize {
    int rows = 24;
    int columns = 80;
};

ScreenSize screenSize() {
    ScreenSize size;
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        size.rows = ws.ws_row;
        size.columns = ws.ws_col;
    }
    return size;
}

// Keeps the signal's disposition as it was before, for the scope's life.
class IgnoreSignal {
public:
    explicit IgnoreSignal(int sig) : sig_(sig) {
        struct sigaction sa {};
        sa.sa_handler = SIG_IGN;
        sigemptyset(&sa.sa_mask);
        sigaction(sig_, &sa, &old_);
    }
    ~IgnoreSignal() { sigaction(sig_, &old_, nullptr); }
    IgnoreSignal(const IgnoreSignal&) = delete;
    IgnoreSignal& operator=(const IgnoreSignal&) = delete;

private:
    int sig_;
    struct sigaction old_ {};
};

// Runs the pager with `text` on its standard input and waits for it. False when it could not be started.
bool page(const std::string& value, const std::string& text) {
    auto words = editor::CommandWords(value);
    if (!words) return false;
    int fds[2];
    if (!OpenPipe(fds)) return false;

    // less: quit when the text fits after all, keep colours, leave the screen as it is (as git sets it).
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
    if (!std::getenv("LESS")) env_strings.emplace_back("LESS=FRX");
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& w : *words) argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    // While the pager runs, Ctrl-C and Ctrl-\ are its keys, not a reason for this process to go away.
    IgnoreSignal no_int(SIGINT), no_quit(SIGQUIT), no_pipe(SIGPIPE);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        return false;
    }
    // A pager that quits before reading everything closes the pipe: the rest is simply not wanted.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    close(fds[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

}  // namespace

std::optional<std::string> pagerCommand() {
    if (const char* lm = std::getenv("LM_PAGER")) {
        if (*lm == '\0') return std::nullopt;
        return std::string(lm);
    }
    if (const char* pager = std::getenv("PAGER"); pager && *pager) return std::string(pager);
    return std::string("less");
}

int screenRows(const std::string& text, int columns) {
    if (columns <= 0) columns = 80;
    int rows = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const int width = render::DisplayWidth(std::string_view(text).substr(start, end - start));
        rows += width <= columns ? 1 : (width + columns - 1) / columns;
        start = end + 1;
    }
    return rows;
}

PagedOutput::PagedOutput(std::ostream& target) : std::ostream(nullptr), out_(target) { rdbuf(&held_); }

PagedOutput::~PagedOutput() { Finish(); }

void PagedOutput::Disable() {
    if (passing_) return;
    passing_ = true;
    out_ << held_.str();
    held_.str("");
    rdbuf(out_.rdbuf());
}

void PagedOutput::Finish() {
    if (passing_) return;
    passing_ = true;
    const std::string text = held_.str();
    held_.str("");
    rdbuf(out_.rdbuf());
    const auto command = pagerCommand();
    const ScreenSize size = screenSize();
    // Paged when the text and the shell's next prompt do not fit on one screen.
    if (command && screenRows(text, size.columns) >= size.rows) {
        out_.flush();
        if (page(*command, text)) return;
    }
    out_ << text;
    out_.flush();
}

void noPager(std::ostream& out) {
    if (auto* paged = dynamic_cast<PagedOutput*>(&out)) paged->Disable();
}

bool stdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace lm::cli
