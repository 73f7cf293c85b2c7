/*
 * Runs the app's message loop. Each pass hands the waiting messages to Update, draws, sleeps in
 * poll, then gathers new messages from signals, the keyboard, due timers and workers for the next
 * pass. Update, View and tick functions run on the calling thread, while Run commands go to the
 * pool and their results come back through its wake pipe. Once quit_ is set the loop ends, and the
 * terminal is restored before the workers are joined.
 */
#include "tui/runtime/program.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <queue>
#include <vector>

#include "tui/runtime/keys.hpp"
#include "tui/runtime/renderer.hpp"
#include "tui/runtime/terminal.hpp"
#include "tui/runtime/worker_pool.hpp"

namespace lm::tui {
namespace {

using Clock = std::chrono::steady_clock;

// A paste whose end marker has not come after this long is delivered as it stands.
constexpr std::chrono::milliseconds kPasteTimeout{1000};

// With std::greater the priority queue becomes a min-heap, so the earliest deadline is on top.
struct Timer {
    Clock::time_point due;
    std::uint64_t seq;  // keeps timers with the same deadline in order
    Cmd::Fn fn;
    bool operator>(const Timer& o) const { return due != o.due ? due > o.due : seq > o.seq; }
};

class Loop {
public:
    Loop(const Program& program, const Options& options)
        : program_(program), options_(options), pool_(options.Workers) {}

    Result<void> Run();
    int exitSignal() const { return exitSignal_; }
    void post(Msg msg) { pool_.Post(std::move(msg)); }

private:
    void schedule(const Cmd& cmd);
    void deliver(Msg msg);
    void render();
    void resize(bool always);
    void handleSignals();
    bool readInput();

    const Program& program_;
    const Options& options_;
    WorkerPool pool_;
    Renderer renderer_;
    KeyDecoder keys_;
    std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;
    std::uint64_t timerSeq_ = 0;
    std::vector<Msg> inbox_;
    int width_ = 0;
    int height_ = 0;
    bool quit_ = false;
    int exitSignal_ = 0;
    Clock::time_point lastInput_{};
    std::string error_;
};

void Loop::schedule(const Cmd& cmd) {
    switch (cmd.kind()) {
        case Cmd::Kind::None: return;
        case Cmd::Kind::Quit: quit_ = true; return;
        // The lambda copies cmd, since the reference may be gone by the time a worker gets to it.
        case Cmd::Kind::Run: pool_.Submit([cmd] { return cmd.RunNow(); }); return;
        case Cmd::Kind::Tick:
            // A tick's function runs on the loop's own thread once due, so a slow one holds up
            // input and drawing.
            timers_.push(Timer{Clock::now() + cmd.delay(), timerSeq_++, [cmd] { return cmd.RunNow(); }});
            return;
        case Cmd::Kind::Batch:
            for (const auto& member : cmd.members()) schedule(member);
            return;
    }
}

void Loop::deliver(Msg msg) {
    // After a quit the rest of the batch is dropped. An empty message is skipped here yet still
    // causes a redraw, because Run looks only at whether the batch had entries.
    if (quit_ || msg.Empty()) return;
    if (msg.Is<QuitMsg>()) {
        quit_ = true;
        return;
    }
    schedule(program_.Update(msg));
}

void Loop::render() {
    std::string bytes = renderer_.Frame(program_.View(), height_);
    if (!bytes.empty()) term::WriteAll(options_.OutputFD, bytes);
}

void Loop::resize(bool always) {
    // 80 by 24 stands when neither descriptor gives a size: Size leaves its arguments alone on
    // failure.
    int w = 80, h = 24;
    if (!term::Size(options_.OutputFD, w, h)) term::Size(options_.InputFD, w, h);
    if (!always && w == width_ && h == height_) return;
    width_ = w;
    height_ = h;
    renderer_.Invalidate();
    inbox_.emplace_back(WindowSizeMsg{w, h});
}

void Loop::handleSignals() {
    while (int signo = term::NextSignal()) {
        switch (signo) {
            case SIGWINCH: resize(false); break;
            case SIGTSTP:
                term::Suspend();
                renderer_.Invalidate();
                resize(false);
                break;
            case SIGCONT:  // stopped by something else: the shell may have reset the terminal
                // After term::Suspend a SIGCONT is waiting in the pipe too; raw mode is already
                // back by then, so nothing is left to do.
                if (term::StillRaw()) break;
                term::Resume();
                renderer_.Invalidate();
                resize(false);
                break;
            // SIGINT, SIGTERM and SIGHUP end up here; RunProgram raises the number again after the
            // terminal is restored.
            default:
                exitSignal_ = signo;
                quit_ = true;
                break;
        }
    }
}

bool Loop::readInput() {
    char buf[4096];
    ssize_t n = read(options_.InputFD, buf, sizeof buf);
    if (n == 0) {
        error_ = "terminal input closed";
        return false;
    }
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) return true;
        error_ = std::string("read terminal: ") + std::strerror(errno);
        return false;
    }
    lastInput_ = Clock::now();
    std::vector<Msg> msgs;
    keys_.Feed(std::string_view(buf, static_cast<std::size_t>(n)), msgs);
    for (auto& m : msgs) {
        const auto* key = m.As<KeyMsg>();
        // Raw mode turns ISIG off, so Ctrl-Z arrives as a key and not as SIGTSTP. Messages decoded
        // before and after it in the same read are kept.
        if (key != nullptr && key->Name == "ctrl+z") {
            term::Suspend();
            renderer_.Invalidate();
            resize(false);
            inbox_.emplace_back();  // a repaint even when the size stayed
            continue;
        }
        inbox_.push_back(std::move(m));
    }
    return true;
}

Result<void> Loop::Run() {
    if (!pool_.ok()) return fail("tui: cannot create the wake-up pipe");
    // The handlers go in before Enter, so a signal that comes once the terminal is raw already
    // finds them; if Enter fails they are taken out again.
    const int sigfd = term::InstallSignals();
    if (sigfd < 0) return fail("tui: cannot create the signal pipe");
    if (auto entered = term::Enter(options_.InputFD, options_.OutputFD, options_.AltScreen); !entered) {
        term::RemoveSignals();
        return entered;
    }

    // An exception from the app must still reach Leave below, or the shell would be left with a
    // raw terminal.
    try {
        // Queued before any command can report back, so the size is the first message Update gets.
        resize(true);
        schedule(program_.Init());
        while (!quit_) {
            std::vector<Msg> batch;
            batch.swap(inbox_);
            bool changed = !batch.empty();
            for (auto& m : batch) deliver(std::move(m));
            if (quit_) break;
            // One redraw serves the whole batch: ten keys from one read mean ten Updates and a
            // single View.
            if (changed) render();

            int timeout = -1;
            const auto now = Clock::now();
            if (!timers_.empty()) {
                auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(timers_.top().due - now).count();
                // A deadline already past gives a negative wait, which poll would take as no
                // limit, so it is raised to 0.
                timeout = static_cast<int>(std::max<long long>(0, wait));
            }
            if (keys_.Pending() || keys_.InPaste()) {
                const auto limit = keys_.InPaste() ? kPasteTimeout : options_.EscTimeout;
                // With EscTimeout at 60, an Esc read 10 ms ago leaves 50; if a timer is due in 200
                // ms, poll gets min(200, 50) = 50.
                auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(lastInput_ + limit - now).count();
                int w = static_cast<int>(std::max<long long>(0, wait));
                timeout = timeout < 0 ? w : std::min(timeout, w);
            }

            struct pollfd fds[3] = {{options_.InputFD, POLLIN, 0}, {pool_.WakeFD(), POLLIN, 0}, {sigfd, POLLIN, 0}};
            int ready = poll(fds, 3, timeout);
            // A poll interrupted by one of the loop's signals is no error: the handler left a byte
            // in the pipe, so the next poll returns at once.
            if (ready < 0 && errno != EINTR) {
                error_ = std::string("poll: ") + std::strerror(errno);
                break;
            }
            if (ready > 0 && (fds[2].revents & POLLIN)) handleSignals();
            if (quit_) break;
            // Hang-up and error go to read as well, which turns them into an end of input or an
            // errno.
            if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                if (!readInput()) break;
            }
            if ((keys_.Pending() && Clock::now() >= lastInput_ + options_.EscTimeout) ||
                (keys_.InPaste() && Clock::now() >= lastInput_ + kPasteTimeout))
                keys_.Flush(inbox_);
            while (!timers_.empty() && timers_.top().due <= Clock::now()) {
                Timer t = timers_.top();
                timers_.pop();
                inbox_.push_back(t.fn());
            }
            if (ready > 0 && (fds[1].revents & POLLIN)) {
                for (auto& m : pool_.Drain()) inbox_.push_back(std::move(m));
            }
        }
    } catch (const std::exception& e) {
        error_ = std::string("tui: ") + e.what();
    } catch (...) {
        error_ = "tui: unexpected failure";
    }

    // Quit, errors and exceptions all pass through here. The terminal is restored while the
    // handlers are still in place.
    term::Leave();
    term::RemoveSignals();
    if (!error_.empty()) return fail(error_);
    return {};
}

}  // namespace

Result<void> RunProgram(const Program& program, const Options& options) {
    if (isatty(options.InputFD) == 0 || isatty(options.OutputFD) == 0) return fail(kNoTerminalError);
    int signo = 0;
    Result<void> result;
    {
        Loop loop(program, options);
        if (options.OnPost) options.OnPost([&loop](Msg m) { loop.post(std::move(m)); });
        result = loop.Run();
        // The function given out above refers to loop, so it has to be withdrawn before the block
        // destroys loop.
        if (options.OnPost) options.OnPost({});
        signo = loop.exitSignal();
        options.Cancel.Cancel();
    }  // the workers are joined here
    // This has to come before raise, whose default action ends the process.
    if (options.OnExit) options.OnExit();
    if (signo != 0) {
        // End as the signal asked, now that the terminal is back.
        signal(signo, SIG_DFL);
        raise(signo);
    }
    return result;
}

}  // namespace lm::tui
