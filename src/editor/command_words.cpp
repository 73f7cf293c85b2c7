/*
 * Turns a command string into a program and its arguments without help from a shell. CommandWords
 * first asks programExists whether the whole string is itself a program, and splits it at blanks
 * and quotes only when it is not. The split does not check that its first word exists; that shows
 * when the command is run.
 */
#include "editor/command_words.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

namespace lm::editor {
namespace {

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    // A directory can pass the X_OK test too, so the regular-file check is needed; stat follows
    // links, so a link to an executable counts.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// What the process runner would find for `name`: the path itself when it holds a slash, else the first
// executable file of that name in PATH.
bool programExists(const std::string& name) {
    if (name.empty()) return false;
    if (name.find('/') != std::string::npos) return isExecutableFile(name);
    const char* path = std::getenv("PATH");
    const std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    // The bound includes the size so that a trailing colon still yields its empty entry: for
    // "/bin:" the second round starts at 5, the size, and tries the current directory.
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string_view::npos) end = dirs.size();
        const std::string_view dir = dirs.substr(start, end - start);
        // An empty entry is the current directory, as the process runner reads it.
        std::string candidate(dir.empty() ? std::string_view(".") : dir);
        candidate += '/';
        candidate += name;
        if (isExecutableFile(candidate)) return true;
        start = end + 1;
    }
    return false;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

Result<std::vector<std::string>> CommandWords(const std::string& value) {
    if (programExists(value)) return std::vector<std::string>{value};
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\'' || c == '"') {
            const std::size_t close = value.find(c, i + 1);
            if (close == std::string::npos) return fail(fmt::format("命令中的引号不成对: {}", value));
            // Quoted text joins the word in progress, so a"b c"d becomes the single word ab cd.
            word.append(value, i + 1, close - i - 1);
            // Set even when nothing was enclosed, so '' still yields an empty argument.
            in_word = true;
            i = close;
        } else if (isBlank(c)) {
            if (in_word) words.push_back(std::move(word));
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(std::move(word));
    if (words.empty()) return fail(fmt::format("exec: \"{}\": executable file not found in $PATH", value));
    return words;
}

}  // namespace lm::editor
