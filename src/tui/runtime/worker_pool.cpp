/*
 * Runs commands on long-lived threads and hands their messages to the loop. A result goes into
 * done_ under the lock, then a byte in the wake pipe makes the loop's poll return and call Drain.
 */
#include "tui/runtime/worker_pool.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace lm::tui {

WorkerPool::WorkerPool(int threads) {
    if (pipe(wake_) != 0) {
        wake_[0] = wake_[1] = -1;
        return;
    }
    for (int fd : wake_) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    if (threads < 1) threads = 1;
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

// Queued commands are dropped but running ones finish. The pipe is closed only after the joins,
// because workers still write to it in Post.
WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
        queue_.clear();
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
    for (int fd : wake_)
        if (fd >= 0) close(fd);
}

void WorkerPool::Submit(std::function<Msg()> fn) {
    {
        std::lock_guard lock(mu_);
        queue_.push_back(std::move(fn));
    }
    cv_.notify_one();
}

void WorkerPool::work() {
    while (true) {
        std::function<Msg()> fn;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            fn = std::move(queue_.front());
            queue_.pop_front();
        }
        Msg msg;
        try {
            msg = fn();
        } catch (...) {
            // A command must not take the loop down; its message is lost.
        }
        Post(std::move(msg));
    }
}

void WorkerPool::Post(Msg msg) {
    if (msg.Empty()) return;
    {
        std::lock_guard lock(mu_);
        done_.push_back(std::move(msg));
    }
    const char one = 1;
    // The pipe does not block: when it is full the write is given up, and the bytes already in it
    // wake the loop.
    while (write(wake_[1], &one, 1) < 0 && errno == EINTR) {
    }
}

std::vector<Msg> WorkerPool::Drain() {
    char sink[256];
    // The pipe is emptied before the list is taken; in the other order, a message posted in
    // between could lose its wake-up.
    while (read(wake_[0], sink, sizeof sink) > 0) {
    }
    std::lock_guard lock(mu_);
    std::vector<Msg> out;
    out.swap(done_);
    return out;
}

}  // namespace lm::tui
