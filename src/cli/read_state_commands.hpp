#pragma once
// `lm read` with read state: --from P, --unread, --mark-read and --follow (read_state_commands.cpp).
#include <cstdint>

#include "base/result.hpp"
#include "cli/command.hpp"

namespace lm::cli {

struct TrackedRead {
    bool json = false;
    bool all = false;
    bool markRead = false;  // after printing, tell the forum the printed posts were read
    bool unread = false;    // from the member's first unread post
    bool follow = false;    // then print each new post as it arrives, until SIGINT or SIGTERM
    std::int64_t from = 0;  // from this post number (0: from the start)

    bool Any() const { return markRead || unread || follow || from != 0; }
};

// The topic read as the options say. Refused before any request: --follow with --json, --unread with
// --from, a --from below 1, and --mark-read or --unread without a login.
Result<void> readTracked(const Invocation& inv, std::int64_t topic_id, const TrackedRead& options);

}  // namespace lm::cli
