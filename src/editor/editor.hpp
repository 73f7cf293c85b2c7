#pragma once
// The body of a post: from a flag, from a file, or written by the user in their own editor.
#include <string>

#include "base/result.hpp"

namespace lm::editor {

// The body flag when it is not empty (trimmed, possibly to nothing); else the file at `path`, read
// whole and trimmed; else the user's editor on an empty file (see Open).
Result<std::string> BodyFromFlags(const std::string& body, const std::string& path);

// Runs $VISUAL, else $EDITOR, else nano (made into a program and its arguments by CommandWords, looked
// up in PATH, never given to a shell; the file's path comes last) on a fresh "larkmoor-*.md" file in the temporary directory, created
// exclusively with mode 0600 and holding `initial`, and returns the trimmed text the user left
// there; an empty text is the error "内容为空，已取消". The editor shares the program's standard
// streams and is waited for. The file is removed on every way out: also when the editor fails or is
// killed, and when the program gets SIGINT, SIGTERM or SIGHUP while waiting (the editor is then
// stopped, the file removed, and the signal delivered again with its previous disposition).
Result<std::string> Open(const std::string& initial);

// The command value Open would run.
std::string EditorCommand();

}  // namespace lm::editor

namespace lm::editor {

// Keeps a body that could not be sent: a new file "draft-*.md" with mode 0600 in `dir` (created
// with mode 0700 when missing). Returns the file's path.
Result<std::string> SaveDraft(const std::string& dir, const std::string& text);

}  // namespace lm::editor
