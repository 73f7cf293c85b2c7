#pragma once
// A few long-lived threads that run commands and hand their messages back.
//
// The threads live as long as the pool, so starting a command costs no thread; the HTTP
// transport pools its handles and connections itself, whichever thread asks. Each
// finished message is queued and one byte is written to a wake-up pipe, which the loop
// polls next to the terminal; Drain() collects the messages and empties the pipe.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tui/runtime/message.hpp"

namespace lm::tui {

class WorkerPool {
public:
    explicit WorkerPool(int threads);
    ~WorkerPool();  // finishes the commands already started, drops the queued ones, joins
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    bool ok() const { return wake_[0] >= 0; }  // the wake-up pipe was created
    void Submit(std::function<Msg()> fn);
    int WakeFD() const { return wake_[0]; }  // readable when messages are waiting
    std::vector<Msg> Drain();
    // Queues a message from any thread, as if a command had returned it.
    void Post(Msg msg);

private:
    void work();

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<Msg()>> queue_;
    std::vector<Msg> done_;
    bool stopping_ = false;
    int wake_[2] = {-1, -1};
    std::vector<std::thread> threads_;
};

}  // namespace lm::tui
