#pragma once
// The latest request of one kind of load (a topic list, a further page, a topic, the
// categories, the notifications, a chunk of posts, a send): its number, the cancellation of
// its read and whether the UI still waits for it. Results come back late and out of order;
// one that does not answer the latest request of its kind is dropped.
#include <cstdint>

#include "base/context.hpp"

namespace lm::tui {

struct Pending {
    std::uint64_t request = 0;  // the latest request's number; 0: none, or the latest was dropped
    Context cancel;             // the read in flight takes it; the next read of the kind cancels it
    bool loading = false;       // the latest request is not answered yet

    // Takes the next number from `counter` and makes it the latest request, waited for.
    std::uint64_t start(std::uint64_t& counter) {
        request = ++counter;
        loading = true;
        return request;
    }
    // As start, for a read: the read before is cancelled (it stops its transfer and answers as
    // superseded) and this one gets a fresh cancellation under `parent`. Writes are never
    // cancelled this way.
    std::uint64_t startRead(std::uint64_t& counter, const Context& parent) {
        cancelRead(parent);
        return start(counter);
    }
    // Cancels the read in flight, if any, without a new request of the kind.
    void cancelRead(const Context& parent) {
        cancel.Cancel();
        cancel = parent.Child();
    }
    // True when `answer` is the number of the latest request.
    bool latest(std::uint64_t answer) const { return answer == request; }
    // Ends the wait when `answer` is the latest request; false, and nothing changes, otherwise.
    bool settle(std::uint64_t answer) {
        if (!latest(answer)) return false;
        loading = false;
        return true;
    }
    // Forgets the latest request: no longer waited for, its answer no longer applies.
    void drop() {
        request = 0;
        loading = false;
    }
};

}  // namespace lm::tui
