#pragma once
// `lm completion bash|zsh|fish`: a shell completion script generated from the command tables and the
// commands' own flag sets, so that it follows every command and flag as they are.
#include <string>
#include <vector>

#include "cli/command.hpp"

namespace lm::cli {

// One word a completion offers at a place on the command line, with what may follow it.
struct CompletionEntry {
    std::string path;                // the command words before the cursor: "", "coin", "coin auth"
    std::vector<std::string> words;  // words offered right after the path
    std::vector<std::string> flags;  // flags of the command the path names, "--name"
    std::vector<std::string> value_flags;  // those of them that take a value
};

// Every place, gathered from the tables and by listing each command's flags (see FlagListing).
std::vector<CompletionEntry> completionEntries();

std::string bashCompletion();
std::string zshCompletion();
std::string fishCompletion();

Result<void> runCompletion(const Invocation& inv);

}  // namespace lm::cli
