#pragma once
#include <string>

#include "base/result.hpp"

namespace lm::cli {

// Reads one line from the terminal on `fd` with echo switched off; the line end is not part of
// the result. The terminal's settings are restored on every way out, Ctrl-C included (the
// signal is re-raised after the restore). Fails when `fd` is not a terminal.
Result<std::string> readPassword(int fd);

}  // namespace lm::cli
