#include "tui/runtime/terminal.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace lm::tui::term {
namespace {

constexpr char kEnterAlt[] = "\x1b[?1049h";
constexpr char kEnterCommon[] = "\x1b[?25l\x1b[?7l\x1b[?2004h";
// Synchronized output off, styles reset, paste off, wrap on, cursor shown.
constexpr char kLeaveCommon[] = "\x1b[?2026l\x1b[0m\x1b[?2004l\x1b[?7h\x1b[?25h";
constexpr char kLeaveAlt[] = "\x1b[?1049l";

// State the signal handlers read. The handlers are armed (InstallSignals) before Enter
// writes these, so a signal may arrive while they are set: g_raw is written last, and
// restoreNow does nothing until it is on, so a handler never uses half-written state.
int g_in = -1;
int g_out = -1;
bool g_alt = false;
struct termios g_saved {};
volatile sig_atomic_t g_raw = 0;  // the terminal is in our mode and must be restored
volatile sig_atomic_t g_exit_pending = 0;
int g_pipe[2] = {-1, -1};

constexpr int kLoopSignals[] = {SIGWINCH, SIGTSTP, SIGCONT, SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_old_loop[sizeof kLoopSignals / sizeof kLoopSignals[0]];
struct sigaction g_old_crash[sizeof kCrashSignals / sizeof kCrashSignals[0]];

void rawWrite(int fd, const char* data, std::size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        len -= static_cast<std::size_t>(n);
    }
}

// Async-signal-safe: only write(2) and tcsetattr(3).
void restoreNow() {
    if (!g_raw) return;
    g_raw = 0;
    rawWrite(g_out, kLeaveCommon, sizeof kLeaveCommon - 1);
    if (g_alt) rawWrite(g_out, kLeaveAlt, sizeof kLeaveAlt - 1);
    tcsetattr(g_in, TCSAFLUSH, &g_saved);
}

// `when`: TCSAFLUSH on entry drops what was typed before the screen was up; on resume
// TCSANOW keeps keys typed right after "fg".
void setRaw(int when) {
    struct termios raw = g_saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cflag |= CS8;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(g_in, when, &raw);
}

void writeEnter() {
    if (g_alt) rawWrite(g_out, kEnterAlt, sizeof kEnterAlt - 1);
    rawWrite(g_out, kEnterCommon, sizeof kEnterCommon - 1);
}

void onLoopSignal(int signo) {
    const int saved = errno;
    if (signo == SIGINT || signo == SIGTERM || signo == SIGHUP) {
        if (g_exit_pending) {  // the loop did not get to the first one: end now
            restoreNow();
            signal(signo, SIG_DFL);
            raise(signo);
        }
        g_exit_pending = 1;
    }
    const unsigned char b = static_cast<unsigned char>(signo);
    if (g_pipe[1] >= 0) (void)!write(g_pipe[1], &b, 1);
    errno = saved;
}

void onCrashSignal(int signo) {
    restoreNow();
    signal(signo, SIG_DFL);
    raise(signo);
}

}  // namespace

Result<void> Enter(int in, int out, bool altScreen) {
    if (tcgetattr(in, &g_saved) != 0) return fail(std::string("tcgetattr: ") + std::strerror(errno));
    g_in = in;
    g_out = out;
    g_alt = altScreen;
    setRaw(TCSAFLUSH);
    writeEnter();
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the settings above before the flag
    g_raw = 1;
    return {};
}

void Leave() { restoreNow(); }

bool StillRaw() {
    struct termios now {};
    return g_raw && tcgetattr(g_in, &now) == 0 && (now.c_lflag & (ECHO | ICANON)) == 0;
}

void Resume() {
    setRaw(TCSANOW);
    writeEnter();
    g_raw = 1;
}

bool Size(int fd, int& width, int& height) {
    struct winsize ws {};
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
    width = ws.ws_col;
    height = ws.ws_row;
    return true;
}

void WriteAll(int fd, std::string_view bytes) { rawWrite(fd, bytes.data(), bytes.size()); }

int InstallSignals() {
    if (pipe(g_pipe) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return -1;
    }
    for (int fd : g_pipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    g_exit_pending = 0;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = onLoopSignal;
    sa.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kLoopSignals); ++i) sigaction(kLoopSignals[i], &sa, &g_old_loop[i]);
    sa.sa_handler = onCrashSignal;
    sa.sa_flags = SA_RESETHAND;
    for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) sigaction(kCrashSignals[i], &sa, &g_old_crash[i]);
    return g_pipe[0];
}

void RemoveSignals() {
    for (std::size_t i = 0; i < std::size(kLoopSignals); ++i) sigaction(kLoopSignals[i], &g_old_loop[i], nullptr);
    for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) sigaction(kCrashSignals[i], &g_old_crash[i], nullptr);
    for (int& fd : g_pipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

int NextSignal() {
    unsigned char b = 0;
    if (g_pipe[0] < 0 || read(g_pipe[0], &b, 1) != 1) return 0;
    return b;
}

void Suspend() {
    restoreNow();
    struct sigaction dfl {}, ours {};
    sigemptyset(&dfl.sa_mask);
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &dfl, &ours);
    raise(SIGTSTP);  // stops here until SIGCONT
    sigaction(SIGTSTP, &ours, nullptr);
    Resume();
}

}  // namespace lm::tui::term
