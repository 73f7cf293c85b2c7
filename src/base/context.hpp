#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

namespace lm {

// Carries cancellation into long operations, and the place where an operation that succeeds reports
// what the user still has to know (a session that could not be saved). The command-line tool only
// ever uses Background(), which is never cancelled, with warnings to standard error; the full-screen
// UI cancels its loads on exit (and a load as soon as a newer one of its kind replaces it) and shows
// warnings in its status line.
class Context {
public:
    using Warner = std::function<void(std::string_view)>;

    static Context Background() { return Context{}; }
    static Context WithCancel() {
        Context c;
        c.cancelled_ = std::make_shared<Flag>();
        return c;
    }
    // A context of its own cancellation that is also cancelled with this one; warnings as here.
    Context Child() const {
        Context c = *this;
        c.cancelled_ = std::make_shared<Flag>();
        c.cancelled_->parent = cancelled_;
        return c;
    }
    void Cancel() const {
        if (cancelled_) cancelled_->set.store(true);
    }
    bool Cancelled() const {
        for (const Flag* f = cancelled_.get(); f != nullptr; f = f->parent.get())
            if (f->set.load()) return true;
        return false;
    }

    // The same context (shared cancellation) whose warnings go to `warn`, one line each, without the
    // line feed. Without a warner warnings are dropped.
    Context WithWarnings(Warner warn) const {
        Context c = *this;
        c.warn_ = std::make_shared<const Warner>(std::move(warn));
        return c;
    }
    void Warn(std::string_view line) const {
        if (warn_ && *warn_) (*warn_)(line);
    }

private:
    struct Flag {
        std::atomic<bool> set{false};
        std::shared_ptr<const Flag> parent;
    };
    std::shared_ptr<Flag> cancelled_;
    std::shared_ptr<const Warner> warn_;
};

// Sleeps for `total` in short slices, so that cancelling `ctx` ends the wait at once; false when
// cancelled.
inline bool SleepFor(const Context& ctx, std::chrono::steady_clock::duration total) {
    const auto until = std::chrono::steady_clock::now() + total;
    while (std::chrono::steady_clock::now() < until) {
        if (ctx.Cancelled()) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(100), until - std::chrono::steady_clock::now()));
    }
    return !ctx.Cancelled();
}

}  // namespace lm
