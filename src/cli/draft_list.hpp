#pragma once
// The lines of `lm drafts`: target, time, first line and path of each draft.
#include <ostream>
#include <vector>

#include "editor/drafts.hpp"

namespace lm::cli {

// On a pipe, fixed columns by code points (the first line cut at 40); for a person at a terminal
// (ForPerson), columns by display width with the first line cut so that no line is wider than the
// terminal, and the year shown for a draft of another year.
void printDrafts(std::ostream& out, const std::vector<editor::DraftFile>& drafts);

}  // namespace lm::cli
