#pragma once
// `lm completion bash|zsh|fish`: a shell completion script generated from the command records, so
// that it follows every command, flag and flag value as they are. Completion never runs `lm`: the
// category slugs and market symbols it offers are the ones the last `lm categories` and
// `lm coin markets` saved under the cache directory.
#include <string>
#include <vector>

#include "cli/command.hpp"

namespace lm::cli {

// One place on the command line, with what may be typed there.
struct CompletionEntry {
    std::string path;                // the command words before the cursor: "", "coin", "coin auth"
    std::vector<std::string> words;  // words offered right after the path
    std::vector<std::string> flags;  // flags of the command the path names, "--name"
    std::vector<std::string> value_flags;  // those of them that take a value
    std::vector<std::string> file_flags;   // those of them whose value is a file
    std::vector<std::pair<std::string, std::string>> choices;  // a value flag and its values, spaces between
    ArgValues values = ArgValues::None;    // what the first positional argument completes to
};

// Every place, gathered from the records.
std::vector<CompletionEntry> completionEntries();

std::string bashCompletion();
std::string zshCompletion();
std::string fishCompletion();

Result<void> runCompletion(const Invocation& inv);

// The words completion offers for `kind` (categories or markets): saved by the commands that list
// them, one a line. Only words a shell reads as themselves are kept (letters, digits, "._-+:@" and
// non-ASCII text without controls), at most 1000; a failure to save is ignored.
void saveCompletionWords(ArgValues kind, const std::vector<std::string>& words);
// The file they are kept in, under `cache_dir`.
std::string completionWordsPath(const std::string& cache_dir, ArgValues kind);

}  // namespace lm::cli
