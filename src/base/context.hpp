#pragma once
#include <atomic>
#include <memory>

namespace lm {

// Carries cancellation into long operations. The command-line tool only ever uses
// Background(), which is never cancelled; the full-screen UI cancels its loads on exit.
class Context {
public:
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

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

}  // namespace lm
