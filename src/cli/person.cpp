/*
 * Works out who reads the output and how wide it may be, from the environment and standard output.
 * Two process-wide atomics hold the state: the reader choice, computed at its first use, and a
 * width override, consulted before the terminal is asked.
 */
#include "cli/person.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "render/post_render.hpp"

namespace lm::cli {
namespace {

std::atomic<int>& personSetting() {
    // Just the exact value "1" forces plain output; LM_PLAIN=0 or an empty value leaves the
    // decision to isatty.
    static std::atomic<int> setting{[] {
        const char* plain = std::getenv("LM_PLAIN");
        if (plain != nullptr && std::string_view(plain) == "1") return 0;
        return isatty(STDOUT_FILENO) == 1 ? 1 : 0;
    }()};
    return setting;
}

std::atomic<int> columnsOverride{0};

}  // namespace

bool ForPerson() { return personSetting().load() != 0; }
void SetForPerson(bool on) { personSetting().store(on ? 1 : 0); }

int TerminalColumns() {
    // An override is returned as it is, without the floor of 20 applied below.
    if (const int fixed = columnsOverride.load(); fixed > 0) return fixed;
    int columns = 0;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) columns = size.ws_col;
    if (columns == 0) {
        if (const char* env = std::getenv("COLUMNS"); env != nullptr) {
            const std::string_view text(env);
            int value = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            // The whole value must be a number from 1 to 9999: "120x" or "10000" is dropped and 80
            // applies.
            if (ec == std::errc() && end == text.data() + text.size() && value > 0 && value < 10000) columns = value;
        }
    }
    if (columns == 0) columns = 80;
    return columns < 20 ? 20 : columns;
}

void SetTerminalColumns(int columns) { columnsOverride.store(columns); }

bool PersonStyles() { return render::StylesFromEnvironment(); }

}  // namespace lm::cli
