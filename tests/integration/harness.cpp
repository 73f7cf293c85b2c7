// Process plumbing for the integration tests.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "http/transport.hpp"
#include "harness.hpp"

// Runs child processes over three pipes and hands back their output, exit status and peak memory.
// spawn starts a child and returns the parent's pipe ends; collect owns those ends from then on,
// serves them with poll and reaps the child. runProcess does both on the calling thread, while
// RunningProcess runs collect on a second thread so a test can signal the child meanwhile. Sandbox
// keeps a server child alive, learns its addresses from its stdout and steers it over HTTP. LmEnv
// builds a temporary directory and an environment from those addresses, so the Sandbox has to
// exist first.
extern char** environ;

namespace lm::testing {
namespace {

struct Spawned {
    pid_t pid;
    int in, out, err;
};

// A null env hands down the test's own environment; otherwise the child gets exactly the given
// variables. posix_spawn does no PATH search, so argv[0] must be a path to the binary.
Spawned spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>* env) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps the six original ends out of the child; the dup2 actions below leave it
    // plain copies at 0, 1 and 2. If the child inherited in[1], it would hold its own stdin open
    // and wait for an end of file that cannot come.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_strings;
    std::vector<char*> envp;
    if (env) {
        // The strings are complete before their addresses are taken, because growing the vector
        // may move them and leave earlier pointers dangling.
        for (const auto& [k, v] : *env) env_strings.push_back(k + "=" + v);
        for (auto& s : env_strings) envp.push_back(s.data());
        envp.push_back(nullptr);
    }
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), env ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop the child's ends: while it held out[1] or err[1], the reads in
    // collect would not see end of file after the child exits.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (rc != 0) throw std::runtime_error("spawn " + argv[0]);
    return {pid, in[1], out[0], err[0]};
}

// Feeds the input, collects both outputs until they close, and reaps the process.
ProcessResult collect(Spawned p, const std::string& input) {
    std::size_t written = 0;
    // Nothing to send means end of file at once, so a child that reads its stdin does not hang.
    if (input.empty()) {
        close(p.in);
        p.in = -1;
    }
    ProcessResult result;
    pollfd fds[3];
    while (p.out >= 0 || p.err >= 0) {
        nfds_t n = 0;
        // Closed streams drop out of fds, so an index does not identify a stream. map does: once
        // stdin is closed, fds[0] is stdout and map[0] is 1.
        int map[3];
        if (p.in >= 0) fds[n] = {p.in, POLLOUT, 0}, map[n++] = 0;
        if (p.out >= 0) fds[n] = {p.out, POLLIN, 0}, map[n++] = 1;
        if (p.err >= 0) fds[n] = {p.err, POLLIN, 0}, map[n++] = 2;
        // A minute without an event on the open streams, or a poll error, ends the collection with
        // what has arrived so far.
        if (poll(fds, n, 60'000) <= 0) break;
        for (nfds_t i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (map[i] == 0) {
                const ssize_t w = write(p.in, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                // A failed write, such as a broken pipe after the child closed its stdin, gives up
                // on the input but goes on reading the outputs.
                if (w < 0 || written == input.size()) {
                    close(p.in);
                    p.in = -1;
                }
                continue;
            }
            int& fd = map[i] == 1 ? p.out : p.err;
            char buf[4096];
            const ssize_t r = read(fd, buf, sizeof buf);
            // End of file and read errors are treated alike. fd refers to p.out or p.err itself,
            // so setting it to -1 is what lets the outer loop end.
            if (r <= 0) {
                close(fd);
                fd = -1;
            } else {
                (map[i] == 1 ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
            }
        }
    }
    if (p.in >= 0) close(p.in);
    int status = 0;
    rusage usage{};
    // wait4 reports the resource usage of this one child along with its status; on Linux ru_maxrss
    // is in kilobytes.
    wait4(p.pid, &status, 0, &usage);
    // A child killed by SIGKILL (9) gives 137, as a shell would report it.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.max_rss_kb = usage.ru_maxrss;
    return result;
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         const std::string& input) {
    // Without this, writing to a child that has already closed its stdin would kill the test
    // process instead of failing the write. The setting holds for the whole process.
    signal(SIGPIPE, SIG_IGN);
    return collect(spawn(argv, &env), input);
}

struct RunningProcess::State {
    std::thread collector;
    ProcessResult result;
};

RunningProcess::RunningProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
    : state_(std::make_unique<State>()) {
    signal(SIGPIPE, SIG_IGN);
    Spawned p = spawn(argv, &env);
    pid_ = p.pid;
    // p is copied into the thread, which from here on owns its descriptors. The result may be read
    // only after the join.
    state_->collector = std::thread([this, p] { state_->result = collect(p, ""); });
}

RunningProcess::~RunningProcess() {
    // Still joinable means wait() was not called. The child is killed first so that collect can
    // finish, and the join is needed because destroying a joinable thread terminates the program.
    if (state_->collector.joinable()) {
        ::kill(pid_, SIGKILL);
        state_->collector.join();
    }
}

// The member hides the system call of the same name, hence the leading colons.
void RunningProcess::kill(int signal) { ::kill(pid_, signal); }

ProcessResult RunningProcess::wait() {
    // A second call finds nothing to join and returns the stored result again.
    if (state_->collector.joinable()) state_->collector.join();
    return state_->result;
}

Sandbox::Sandbox(std::vector<std::string> extra_args) {
    std::vector<std::string> argv{LM_SANDBOX_BINARY, "--port", "0", "--exit-on-stdin-eof"};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    Spawned p = spawn(argv, nullptr);
    pid_ = p.pid;
    // Held open until the destructor, since the sandbox was started with --exit-on-stdin-eof.
    stdin_fd_ = p.in;
    close(p.err);
    // Its stdout holds the forum's URL and, on a second line, the exchange's; then it ends.
    std::string line;
    // Reading byte by byte stops right after the newline and leaves the second line in the pipe
    // for the later loop.
    char c;
    while (read(p.out, &c, 1) == 1 && c != '\n') line += c;
    if (line.rfind("http://", 0) != 0 && line.rfind("https://", 0) != 0)
        throw std::runtime_error("sandbox did not start: " + line);
    url_ = line;
    // The exchange's URL, when there is one, came in the same write as the forum's: it is already there.
    fcntl(p.out, F_SETFL, fcntl(p.out, F_GETFL) | O_NONBLOCK);
    while (read(p.out, &c, 1) == 1 && c != '\n') exchange_url_ += c;
    close(p.out);
}

Sandbox::~Sandbox() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
    }
    if (stdin_fd_ >= 0) close(stdin_fd_);
}

std::string Sandbox::control(const std::string& method, const std::string& path, const std::string& origin) {
    // One per call: a transport reads the CA variables when it is made, and the TLS tests set them.
    http::Transport transport(std::chrono::seconds(10));
    // No idle keep-alive connection may outlive this call: the sandbox waits for those on exit.
    http::HttpRequest req{method, (origin.empty() ? url_ : origin) + path, {"Connection: close"}, std::string()};
    auto res = transport.Do(Context::Background(), req);
    // Failures reported by the transport throw; the status of a reply is not looked at here.
    if (!res) throw std::runtime_error(res.error().message);
    return res->body;
}

nlohmann::json Sandbox::requests() { return nlohmann::json::parse(control("GET", "/__sandbox/requests")); }
std::size_t Sandbox::requestCount() { return requests().size(); }
void Sandbox::reset() { control("POST", "/__sandbox/reset"); }
void Sandbox::resetAll() { control("POST", "/__sandbox/reset?state=1"); }
void Sandbox::rateLimit(int requests, int window_ms) {
    control("POST", "/__sandbox/ratelimit?requests=" + std::to_string(requests) + "&window_ms=" + std::to_string(window_ms));
}
void Sandbox::fault(const std::string& query) { control("POST", "/__sandbox/fault?" + query); }
void Sandbox::clearFault() { control("DELETE", "/__sandbox/fault"); }
nlohmann::json Sandbox::exchangeRequests() {
    return nlohmann::json::parse(control("GET", "/__sandbox/requests", exchange_url_));
}
void Sandbox::resetExchange() { control("POST", "/__sandbox/reset?state=1", exchange_url_); }
void Sandbox::exchangeFault(const std::string& query) { control("POST", "/__sandbox/fault?" + query, exchange_url_); }
void Sandbox::clearExchangeFault() { control("DELETE", "/__sandbox/fault", exchange_url_); }

LmEnv::LmEnv(const Sandbox& sandbox) {
    char tmpl[] = "/tmp/lm-it-XXXXXX";
    dir_ = mkdtemp(tmpl);
    // The map replaces the whole environment, so variables set on the developer's machine do not
    // reach the binary. The config and cache directories are named here but not created.
    env = {{"PATH", "/usr/bin:/bin"},
           {"HOME", dir_},
           {"LM_BASE_URL", sandbox.url()},
           {"LM_COIN_BASE_URL", sandbox.exchangeUrl()},
           {"LM_CONFIG_DIR", dir_ + "/config"},
           {"LM_CACHE_DIR", dir_ + "/cache"},
           {"LANG", "C.UTF-8"}};
}

void LmEnv::shortenTimeLimits(int ms) const {
    std::filesystem::create_directories(configDir());
    std::ofstream(configDir() + "/.test-request-timeout-ms") << ms;
}

LmEnv::~LmEnv() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir_, ec);
}

ProcessResult LmEnv::run(const std::vector<std::string>& args, const std::string& input) const {
    std::vector<std::string> argv{LM_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, env, input);
}

std::unique_ptr<RunningProcess> LmEnv::start(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{LM_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<RunningProcess>(argv, env);
}

std::string LmEnv::readCoinSession() const {
    std::ifstream f(coinSessionPath(), std::ios::binary);
    if (!f) return "";
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string LmEnv::readSession() const {
    std::ifstream f(sessionPath(), std::ios::binary);
    if (!f) return "";
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace lm::testing
