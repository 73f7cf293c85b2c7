#pragma once
// How a command value from the environment (VISUAL, EDITOR, a pager, a browser) becomes a program and
// its arguments. Nothing goes through a shell and nothing is expanded.
#include <string>
#include <vector>

#include "base/result.hpp"

namespace lm::editor {

// The argument vector for `value`: the value whole when it names a program that exists (a path that is
// an executable file, or a name found in the directories of PATH), so that a program whose name holds a
// space still runs; otherwise the value split into words at blanks, where '…' and "…" keep what they
// enclose as it is (no escapes inside them). An unterminated quote or a value of blanks only is an error.
Result<std::vector<std::string>> CommandWords(const std::string& value);

}  // namespace lm::editor
