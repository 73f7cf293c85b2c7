#include "tui/runtime/program.hpp"

#include <unistd.h>

namespace lm::tui {

Result<void> RunProgram(const Program&, const Options& options) {
    if (isatty(options.InputFD) == 0 || isatty(options.OutputFD) == 0) return fail(kNoTerminalError);
    return fail("not yet");
}

}  // namespace lm::tui
