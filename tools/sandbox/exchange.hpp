#pragma once
// The LMC exchange the sandbox plays on its own loopback address, so that its cookies stay apart from the
// forum's: the authorisation through the forum login (/auth/start, the forum's /auth/lmc hop, /auth/callback)
// and the JSON API under /api/lmc/ with the X-LMC-Web-Session check. Orders fill at the current price and
// move balance, positions, orders and ledger; refusals use the exchange's English words. Thread-safe.
#include <memory>
#include <string>

#include "forum.hpp"

namespace lm_sandbox {

class Exchange {
public:
    // Builds the exchange from the embedded seed data; on failure returns nullptr and sets error.
    static std::unique_ptr<Exchange> create(std::string& error);
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Both origins are known only once the servers are bound.
    void setOrigins(const std::string& forum_origin, const std::string& exchange_origin);

    // A request to the exchange host.
    Reply handle(const ForumRequest& request);
    // The forum host's part of the authorisation (paths under /auth/): checks the forum login through
    // `forum` and sends the browser back to the exchange's callback. Other paths go to the forum.
    Reply handleForum(Forum& forum, const ForumRequest& request);
    // Back to the seed: balances, positions, orders, ledger; issued tokens stay valid.
    void resetState();

    struct Impl;

private:
    explicit Exchange(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace lm_sandbox
