#pragma once
// The HTTP side of the sandbox: it records forum requests, injects armed faults, answers the control
// API under /__sandbox/ and hands everything else to the Forum.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "faults.hpp"
#include "forum.hpp"

namespace lm_sandbox {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 0;                        // 0: any free port
    long long default_delay_ms = 30000;  // delay of "slow" faults that name none
    // At most rate_limit requests in any rate_window_ms (0: no limit); the ones past it are answered
    // 429 with Retry-After, as a forum's rate limiter does.
    long long rate_limit = 0;
    long long rate_window_ms = 10000;
    // PEM files of a certificate (chain) and its key: with both the server speaks HTTPS only, and the
    // cookies it sets are marked Secure, as a forum behind HTTPS marks them.
    std::string tls_cert;
    std::string tls_key;
    bool tls() const { return !tls_cert.empty() && !tls_key.empty(); }
};

// What a server serves: the forum, or the exchange on its own loopback address.
struct Service {
    std::function<Reply(const ForumRequest&)> handle;
    std::function<void()> reset_state;  // POST /__sandbox/reset?state=1
    // The service's own control endpoints under /__sandbox/ (method, raw_path and query are set);
    // nullopt: not one of them.
    std::function<std::optional<Reply>(const ForumRequest&)> control = {};
};

class Server {
public:
    Server(Forum& forum, ServerOptions options);
    Server(Service service, ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // A fault that stays armed for the server's whole life (--fault); the control API cannot clear it.
    void armPermanent(Fault fault);
    // False when the TLS certificate or key could not be loaded.
    bool valid() const;
    // Binds the listening socket; returns the port, or -1 when binding failed.
    int bind();
    // Serves until stop(); returns false when serving failed.
    bool run();
    // Safe from any thread; also wakes requests that sleep in a "slow" fault.
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace lm_sandbox
