/*
 * Forks a child on a new pseudo-terminal, runs the binary there and gathers what it writes until
 * the terminal closes, a poll fails or 60 seconds pass. The loop sends each answer when its prompt
 * appears in the gathered text, then waits for more output. After that the child is reaped, its
 * end is turned into one status number, and the line ends are normalised.
 */
#include "terminal_run.hpp"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace lm::testing {

TerminalRun runOnTerminal(const std::map<std::string, std::string>& env, const std::vector<std::string>& args,
                          unsigned short columns, unsigned short rows,
                          const std::vector<std::pair<std::string, std::string>>& answers) {
    std::vector<std::string> argv{LM_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    // execve needs both arrays to end in a null pointer. They point into argv and env_strings,
    // which must not change from here on.
    cargv.push_back(nullptr);
    for (auto& e : env_strings) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    winsize size{};
    size.ws_row = rows;
    size.ws_col = columns;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        execve(cargv[0], cargv.data(), cenv.data());
        // Reached only if execve fails. _exit keeps the child from running the test program's own
        // exit handlers.
        _exit(127);
    }
    TerminalRun run;
    if (pid < 0) return run;
    std::size_t answered = 0;
    std::size_t searchFrom = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        // Checked before polling, so prompts that arrived together are answered without waiting
        // for new output. searchFrom moves past each match, so the same prompt text listed twice
        // needs two appearances.
        if (answered < answers.size()) {
            const auto at = run.screen.find(answers[answered].first, searchFrom);
            if (at != std::string::npos) {
                searchFrom = at + answers[answered].first.size();
                const std::string& text = answers[answered].second;
                (void)!write(master, text.data(), text.size());
                ++answered;
                continue;
            }
        }
        pollfd p{master, POLLIN, 0};
        // The one-second timeout lets the deadline be checked even while the child is silent.
        if (poll(&p, 1, 1000) < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[4096];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the last holder of the terminal is gone
        run.screen.append(buf, static_cast<std::size_t>(n));
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit code is kept as it is; death by signal gives 128 plus its number, so the SIGKILL
    // above shows as 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::string lf;
    lf.reserve(run.screen.size());
    // Done once all output is in, so a CR and LF split between two reads still count as a pair. A
    // lone CR stays: "a\r\nb\rc" becomes "a\nb\rc".
    for (std::size_t i = 0; i < run.screen.size(); ++i) {
        if (run.screen[i] == '\r' && i + 1 < run.screen.size() && run.screen[i + 1] == '\n') continue;
        lf += run.screen[i];
    }
    run.screen = std::move(lf);
    return run;
}

}  // namespace lm::testing
