// The loop on a pseudo-terminal: what it writes, what it delivers, and that the
// terminal comes back as it was.
#include "tui/runtime/program.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace lm::tui {
namespace {

struct workDone {
    std::string text;
};
struct tickDone {};

// A model whose view prints its whole state, so a test can read from the terminal which messages
// reached Update. Lines keep their defaults (none, 0x0, idle, no) until the matching message
// arrives.
struct Probe {
    std::string last = "none";
    std::string worker = "idle";
    int width = 0, height = 0;
    bool ticked = false;

    Cmd Init() {
        // Startup alone covers two ways a message can arrive: the first command leads to
        // "worker:done", the 20 ms timer to "ticked:yes".
        return Cmd::Batch({Cmd([] { return workDone{"done"}; }),
                           Cmd::Tick(std::chrono::milliseconds(20), [] { return Msg(tickDone{}); })});
    }
    Cmd Update(const Msg& msg) {
        if (const auto* k = msg.As<KeyMsg>()) {
            // Returns before last is set, so a typed q is never shown. A pasted q comes as a
            // PasteMsg and takes the next branch, which does not quit.
            if (k->Name == "q") return Cmd::Quit();
            last = k->Name;
        } else if (const auto* p = msg.As<PasteMsg>()) {
            last = "paste[" + p->Text + "]";
        } else if (const auto* s = msg.As<WindowSizeMsg>()) {
            width = s->Width;
            height = s->Height;
        } else if (const auto* w = msg.As<workDone>()) {
            worker = w->text;
        } else if (msg.Is<tickDone>()) {
            ticked = true;
        }
        return {};
    }
    std::string View() const {
        return "last:" + last + "\nsize:" + std::to_string(width) + "x" + std::to_string(height) + "\nworker:" + worker +
               "\nticked:" + (ticked ? "yes" : "no");
    }
};

// Gives each test a fresh 100x30 pseudo-terminal. The program under test uses slave_, while the
// test plays the terminal on master_, reading output and writing keys. out_ keeps all output read
// so far and seen_ marks the end of the last match.
class Pty : public ::testing::Test {
protected:
    void SetUp() override {
        struct winsize ws {};
        ws.ws_col = 100;
        ws.ws_row = 30;
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    }
    void TearDown() override {
        close(master_);
        close(slave_);
    }

    // Reads from the terminal until `needle` has appeared (after what was seen before).
    bool waitFor(const std::string& needle) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // The search starts at seen_, so expectations must come in the order of the output: a
            // match at offset 10 of an 8-byte needle moves seen_ to 18, and nothing before that
            // can match again. Looking before reading finds text that an earlier read already
            // brought in.
            if (out_.find(needle, seen_) != std::string::npos) {
                seen_ = out_.find(needle, seen_) + needle.size();
                return true;
            }
            struct pollfd p = {master_, POLLIN, 0};
            // The 50 ms limit lets the loop check its deadline again when the program writes
            // nothing.
            if (poll(&p, 1, 50) > 0) {
                char buf[4096];
                ssize_t n = read(master_, buf, sizeof buf);
                if (n > 0) out_.append(buf, static_cast<std::size_t>(n));
            }
        }
        return false;
    }
    // A failed assertion here leaves only this function; the calling test goes on.
    void type(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

    int master_ = -1, slave_ = -1;
    std::string out_;
    std::size_t seen_ = 0;
};

TEST_F(Pty, RunsTheLoopAndRestoresTheTerminal) {
    struct termios before {};
    ASSERT_EQ(tcgetattr(slave_, &before), 0);

    Probe probe;
    Options options;
    options.InputFD = slave_;
    options.OutputFD = slave_;
    options.Cancel = Context::WithCancel();
    Result<void> result;
    // Run blocks until the program quits, so it gets its own thread. It writes result by
    // reference, which is why result is read only after the join.
    std::thread loop([&] { result = tui::Run(probe, options); });

    EXPECT_TRUE(waitFor("\x1b[?1049h")) << "alternate screen";
    EXPECT_TRUE(waitFor("\x1b[?2004h")) << "bracketed paste";
    EXPECT_TRUE(waitFor("size:100x30"));
    EXPECT_TRUE(waitFor("worker:done"));
    EXPECT_TRUE(waitFor("ticked:yes"));

    struct termios raw {};
    ASSERT_EQ(tcgetattr(slave_, &raw), 0);
    // With ISIG off the terminal passes byte 0x03 on as input instead of raising SIGINT, which the
    // Ctrl-C step below relies on.
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u) << "raw mode";

    type("j");
    EXPECT_TRUE(waitFor("last:j"));
    type("\x1b[15~");
    EXPECT_TRUE(waitFor("last:f5"));
    // The same byte begins the f5 sequence above, so the test waits for "last:esc" before it types
    // anything more.
    type("\x1b");
    EXPECT_TRUE(waitFor("last:esc")) << "a lone Esc after the timeout";
    type("\x03");
    EXPECT_TRUE(waitFor("last:ctrl+c")) << "Ctrl-C is a key, not a signal";
    // The 200~ and 201~ sequences mark the start and end of the paste; the carriage return between
    // them must reach the model as text, not as an enter key.
    type("\x1b[200~q\r\x1b[201~");
    EXPECT_TRUE(waitFor("last:paste[q\r]")) << "a pasted q does not quit";

    struct winsize ws {};
    ws.ws_col = 120;
    ws.ws_row = 40;
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
    // A size change signals the terminal's foreground process group, and openpty does not make
    // this the test's controlling terminal, so the test sends SIGWINCH itself.
    kill(getpid(), SIGWINCH);
    EXPECT_TRUE(waitFor("size:120x40"));

    type("q");
    loop.join();
    EXPECT_TRUE(result.has_value());
    // The loop has ended, but its last bytes still wait in the pseudo-terminal, as slave_ is open
    // here too. The cursor must be shown before the screen is switched back, since waitFor only
    // looks forward.
    EXPECT_TRUE(waitFor("\x1b[?25h")) << "cursor shown";
    EXPECT_TRUE(waitFor("\x1b[?1049l")) << "main screen";
    // The test never cancels this context itself, so the cancelled state comes from Run.
    EXPECT_TRUE(options.Cancel.Cancelled());

    struct termios after {};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

// The loop in a child process, so that it can be stopped and killed.
pid_t runChild(int tty) {
    // The child leaves through _exit, so it never returns into the test runner or runs its exit
    // handlers. Status 3 means Run failed, 0 that it ended normally. The parent gets the pid, or
    // -1 if fork failed, which callers check.
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);  // a job of its own, as a shell would start it
        Probe probe;
        Options options;
        options.InputFD = tty;
        options.OutputFD = tty;
        auto result = tui::Run(probe, options);
        _exit(result ? 0 : 3);
    }
    return pid;
}

// Both flags must be set; echo or line mode alone does not count as restored.
bool echoing(int tty) {
    struct termios t {};
    return tcgetattr(tty, &t) == 0 && (t.c_lflag & (ECHO | ICANON)) == (ECHO | ICANON);
}

TEST_F(Pty, SignalsEndTheProgramWithTheTerminalRestored) {
    // Each signal gets a new child on the same terminal, so every round after the first starts
    // from the settings the previous child left. seen_ carries over too, which keeps output of an
    // earlier round from matching.
    for (int signo : {SIGTERM, SIGHUP, SIGINT, SIGSEGV}) {
        SCOPED_TRACE(strsignal(signo));
        const pid_t pid = runChild(slave_);
        ASSERT_GT(pid, 0);
        // Shows that the child is past startup before the signal goes out; an earlier signal could
        // arrive before the terminal was changed at all.
        EXPECT_TRUE(waitFor("worker:done"));
        EXPECT_FALSE(echoing(slave_));
        kill(pid, signo);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // An ordinary exit with some status would fail here: the parent has to see the signal
        // itself as the cause of death.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signo) << "ends by the signal it got";
        EXPECT_TRUE(waitFor("\x1b[?25h"));
        EXPECT_TRUE(waitFor("\x1b[?1049l"));
        EXPECT_TRUE(echoing(slave_));
    }
}

TEST_F(Pty, CtrlZStopsWithTheTerminalRestoredAndResumeRepaints) {
    const pid_t pid = runChild(slave_);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(waitFor("worker:done"));
    type("\x1a");
    int status = 0;
    // WUNTRACED makes waitpid report a stopped child; without it the call would wait for an exit
    // that does not come.
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_TRUE(waitFor("\x1b[?1049l"));
    EXPECT_TRUE(echoing(slave_));

    kill(pid, SIGCONT);
    EXPECT_TRUE(waitFor("\x1b[?1049h"));
    EXPECT_TRUE(waitFor("\x1b[2J")) << "a full repaint";
    // The line has not changed since before the stop, so seeing it again also confirms that the
    // repaint rewrites unchanged lines.
    EXPECT_TRUE(waitFor("last:none")) << "ctrl+z is not delivered";
    EXPECT_FALSE(echoing(slave_));
    type("j");
    EXPECT_TRUE(waitFor("last:j"));
    type("q");
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(echoing(slave_));
}

TEST(Program, FailsAtOnceWithoutATerminal) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Probe probe;
    Options options;
    options.InputFD = fds[0];
    options.OutputFD = fds[1];
    auto result = tui::Run(probe, options);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, kNoTerminalError);
    // Closing the write end first lets the read below return 0 at end of file. With it open, an
    // empty pipe would block the read, and any byte written by Run would make it return 1.
    close(fds[1]);
    char c;
    EXPECT_EQ(read(fds[0], &c, 1), 0) << "nothing was written";
    close(fds[0]);
}

}  // namespace
}  // namespace lm::tui
