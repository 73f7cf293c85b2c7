/*
 * Implements small services for commands: a yes/no question, time text, opening a browser, and
 * shaping text and arguments. Opening a browser is the one path with several stages: the URL is
 * checked, the BROWSER entries are tried in order, and the platform's opener is used when there is
 * no entry to try. Each candidate goes through one spawning routine that detaches the program and
 * reaps it in the background. The text functions count code points, so their widths match one
 * another.
 */
#include "cli/helpers.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/strings.hpp"
#include "cli/person.hpp"
#include "cli/person_printers.hpp"
#include "editor/command_words.hpp"
#include "http/url.hpp"

extern char** environ;

namespace lm::cli {

// The flush shows the question before the read blocks. At end of input `line` stays empty, which
// counts as no.
bool confirm(std::istream& in, std::ostream& out, std::string_view prompt) {
    out << prompt << " [y/N] " << std::flush;
    std::string line;
    std::getline(in, line);
    const std::string answer = ToLowerASCII(TrimSpace(line));
    return answer == "y" || answer == "yes";
}

std::string formatTime(const Time& t) { return formatLocalTime(t, ForPerson()); }

namespace {

// Starts `args` with no standard streams attached and without waiting; only a failure to start is an error.
Result<void> startDetached(std::vector<std::string> args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Replaces descriptors 0 to 2 in the child, so a browser's chatter cannot mix with the
    // command's output or take its input.
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    std::vector<char*> argv;
    // These pointers refer to the strings in `args`, which must stay unmoved until the spawn
    // returns; the null entry ends the list.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string& program = args.front();
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so `rc` is examined and not errno.
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (rc == ENOENT && program.find('/') == std::string::npos)
            return fail(fmt::format("exec: \"{}\": executable file not found in $PATH", program));
        return fail(fmt::format("exec: \"{}\": {}", program, std::strerror(rc)));
    }
    // Not waited for by the caller; reap it in the background so no zombie is left.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return {};
}

}  // namespace

Result<void> openBrowser(const std::string& url) {
    if (auto parsed = http::ParseURL(url); !parsed) return tl::unexpected(parsed.error());
    // BROWSER: commands separated by ":", each with its own arguments; the first that starts wins.
    std::vector<std::string> failures;
    if (const char* browsers = std::getenv("BROWSER"); browsers && *browsers) {
        const std::string_view list = browsers;
        // Using <= permits one last empty entry after a trailing ":". For "a:b" the start goes 0,
        // 2, 4 and the loop ends, 4 being past the size 3.
        for (std::size_t start = 0; start <= list.size();) {
            std::size_t end = list.find(':', start);
            if (end == std::string_view::npos) end = list.size();
            const std::string entry(list.substr(start, end - start));
            start = end + 1;
            if (TrimSpace(entry).empty()) continue;
            auto words = editor::CommandWords(entry);
            if (words) {
                words->push_back(url);
                auto started = startDetached(std::move(*words));
                if (started) return {};
                // Stores the start error in `words`, so a bad command line and a failed start are
                // both collected below.
                words = tl::unexpected(started.error());
            }
            failures.push_back(words.error().message);
        }
        // Once an entry has failed and none started, the joined errors are returned without trying
        // the system opener. A list of blank entries collects no failures and falls through to it.
        if (!failures.empty()) return fail(fmt::format("{}", fmt::join(failures, "; ")));
    }
#ifdef __APPLE__
    return startDetached({"open", url});
#else
    return startDetached({"xdg-open", url});
#endif
}

std::string truncate(std::string_view text, std::size_t limit) {
    // Limit 0 is handled apart because there is no room for limit-1 characters; a non-empty text
    // still leaves a "…" as a trace.
    if (limit == 0) return text.empty() ? std::string() : std::string("…");
    return TruncateCodePoints(text, limit);
}

std::string padRight(std::string_view text, std::size_t width) {
    std::string out(text);
    const std::size_t n = CountCodePoints(text);
    if (n < width) out.append(width - n, ' ');
    return out;
}

std::string padLeft(std::string_view text, std::size_t width) {
    const std::size_t n = CountCodePoints(text);
    std::string out(n < width ? width - n : 0, ' ');
    out += text;
    return out;
}

std::string valueOr(std::string_view text, std::string_view fallback) {
    // Trimming serves the test alone; a non-blank text is returned with its surrounding spaces.
    return std::string(TrimSpace(text).empty() ? fallback : text);
}

std::pair<std::string, std::vector<std::string>> takeLeadingArg(std::vector<std::string> args) {
    // {"BTC", "--json"} gives "BTC" and {"--json"}. A list starting with a dash word is returned
    // whole with an empty first part, while an empty first word is lifted off like other
    // positionals.
    if (args.empty() || (!args[0].empty() && args[0][0] == '-')) return {std::string(), std::move(args)};
    std::string first = std::move(args[0]);
    args.erase(args.begin());
    return {std::move(first), std::move(args)};
}

}  // namespace lm::cli
