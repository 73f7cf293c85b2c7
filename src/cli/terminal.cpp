/*
 * Reads a password from a terminal without showing it. readPassword saves the terminal settings in
 * file-level variables, turns echo off and installs handlers that put the settings back if a
 * signal ends the program. Because that state is shared, only one read may run at a time.
 */
#include "cli/terminal.hpp"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lm::cli {
namespace {

// Saved state for the signal handler; only touched while a password is being read.
struct termios saved_termios;
volatile sig_atomic_t saved_fd = -1;
struct sigaction old_int, old_term, old_hup, old_quit;

void restoreAndReraise(int sig) {
    // The flush also discards typed input not yet read, so the rest of a half-typed password does
    // not reach the shell.
    if (saved_fd >= 0) tcsetattr(saved_fd, TCSAFLUSH, &saved_termios);
    // With the default action back in place, the re-raised signal ends the process as if it had
    // never been caught.
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

Result<std::string> readPassword(int fd) {
    if (tcgetattr(fd, &saved_termios) != 0) {
        if (errno == ENOTTY) return fail("读取密码失败: 标准输入不是终端（在脚本中请使用 --password-stdin）");
        return fail(std::strerror(errno));
    }
    struct termios quiet = saved_termios;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ICANON leaves backspace handling to the terminal driver; ISIG keeps Ctrl-C a signal instead
    // of a password byte.
    quiet.c_lflag |= ICANON | ISIG;

    struct sigaction on_signal {};
    on_signal.sa_handler = restoreAndReraise;
    sigemptyset(&on_signal.sa_mask);
    // Set before the handlers go in, so a handler that runs finds a valid descriptor.
    saved_fd = fd;
    sigaction(SIGINT, &on_signal, &old_int);
    sigaction(SIGTERM, &on_signal, &old_term);
    sigaction(SIGHUP, &on_signal, &old_hup);
    sigaction(SIGQUIT, &on_signal, &old_quit);

    auto restore = [&] {
        tcsetattr(fd, TCSAFLUSH, &saved_termios);
        saved_fd = -1;
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGTERM, &old_term, nullptr);
        sigaction(SIGHUP, &old_hup, nullptr);
        sigaction(SIGQUIT, &old_quit, nullptr);
    };
    if (tcsetattr(fd, TCSAFLUSH, &quiet) != 0) {
        // Saved first, since the calls inside restore may overwrite errno.
        const int err = errno;
        restore();
        return fail(std::strerror(err));
    }
    std::string line;
    for (;;) {
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            restore();
            return fail(std::strerror(err));
        }
        // End of input returns what was typed so far, possibly an empty string; the caller decides
        // whether that is an error.
        if (n == 0 || c == '\n') break;
        if (c != '\r') line += c;
    }
    restore();
    return line;
}

}  // namespace lm::cli
