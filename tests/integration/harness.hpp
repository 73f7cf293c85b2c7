#pragma once
// Runs the real sandbox forum and the real `lm` binary as child processes.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace lm::testing {

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
    long max_rss_kb = 0;  // peak resident memory of the process
};

// Starts `argv`, feeds `input` to its standard input and closes it, collects both outputs.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         const std::string& input);

// A process running beside the test; its outputs are collected on a thread of its own.
class RunningProcess {
public:
    RunningProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;
    int pid() const { return pid_; }
    void kill(int signal);
    ProcessResult wait();

private:
    struct State;
    std::unique_ptr<State> state_;
    int pid_ = -1;
};

class Sandbox {
public:
    explicit Sandbox(std::vector<std::string> extra_args = {});
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& url() const { return url_; }
    nlohmann::json requests();  // every recorded request, oldest first
    std::size_t requestCount();
    void reset();
    void resetAll();  // also forgets what was posted, liked or marked read
    void fault(const std::string& query);  // e.g. "kind=html500&count=1"
    void clearFault();
    // At most `requests` forum requests in any `window_ms` (0: no limit); the rest are answered 429.
    void rateLimit(int requests, int window_ms);

    // The exchange on its own loopback address; empty when the sandbox could not bind it. It has its own
    // request record, faults and state, reached through the same control paths on its address.
    const std::string& exchangeUrl() const { return exchange_url_; }
    nlohmann::json exchangeRequests();
    void resetExchange();  // forgets the record and returns the accounts to the seed
    void exchangeFault(const std::string& query);
    void clearExchangeFault();

private:
    std::string control(const std::string& method, const std::string& path, const std::string& origin = "");
    int pid_ = -1;
    int stdin_fd_ = -1;
    std::string url_;
    std::string exchange_url_;
};

// A fresh configuration directory and the environment that points `lm` at the sandbox.
class LmEnv {
public:
    explicit LmEnv(const Sandbox& sandbox);
    ~LmEnv();
    ProcessResult run(const std::vector<std::string>& args, const std::string& input = "") const;
    std::unique_ptr<RunningProcess> start(const std::vector<std::string>& args) const;
    std::string configDir() const { return dir_ + "/config"; }
    std::string sessionPath() const { return dir_ + "/config/session.json"; }
    std::string readSession() const;  // "" when missing
    std::string coinSessionPath() const { return dir_ + "/config/coin-session.json"; }
    std::string readCoinSession() const;  // "" when missing
    // The clients' time limits for this configuration, shortened to `ms` (the test-only file of config),
    // so a test that waits one out takes seconds.
    void shortenTimeLimits(int ms) const;
    std::map<std::string, std::string> env;

private:
    std::string dir_;
};

}  // namespace lm::testing
