#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string_view>

namespace lm {

// Carries cancellation into long operations, and the place where an operation that succeeds reports
// what the user still has to know (a session that could not be saved). The command-line tool only
// ever uses Background(), which is never cancelled, with warnings to standard error; the full-screen
// UI cancels its loads on exit and shows warnings in its status line.
class Context {
public:
    using Warner = std::function<void(std::string_view)>;

    static Context Background() { return Context{}; }
    static Context WithCancel() {
        Context c;
        c.cancelled_ = std::make_shared<std::atomic<bool>>(false);
        return c;
    }
    void Cancel() const {
        if (cancelled_) cancelled_->store(true);
    }
    bool Cancelled() const { return cancelled_ && cancelled_->load(); }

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
    std::shared_ptr<std::atomic<bool>> cancelled_;
    std::shared_ptr<const Warner> warn_;
};

}  // namespace lm
