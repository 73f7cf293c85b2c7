#pragma once
// Small helpers shared by the forum and exchange commands.
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "base/time.hpp"
#include "editor/drafts.hpp"
#include "model/json.hpp"

namespace lm::cli {

// `--json` output: the record in the shared JSON form and one newline. Nothing is written when
// the value cannot be encoded; write errors are returned. The text goes out in pieces as it is
// encoded, never held whole.
template <class T>
Result<void> writeJSON(std::ostream& out, const T& value) {
    const model::JsonDrain drain = [&out](std::string_view piece) {
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    };
    if (auto written = model::EncodeJSONTo(value, drain); !written) return written;
    out << '\n';
    out.flush();
    if (!out) return fail("write error on standard output");
    return {};
}

// Writes prompt + " [y/N] " and reads one line; yes only for "y" or "yes" (any case, trimmed).
// Never fails: a closed or empty input means no.
bool confirm(std::istream& in, std::ostream& out, std::string_view prompt);

// "-" for the zero time; "15:04" for today in the local zone; "01-02 15:04" otherwise (for a person
// at a terminal, a date of another year as "2013-02-04 20:26").
std::string formatTime(const Time& t);

// Starts a browser on the URL, without a shell and without waiting; only a failure to start is
// reported. BROWSER, when set, is a ":"-separated list of commands (each made into words as the
// editor's is, the URL last) tried in order until one starts; else the system's URL opener gets the
// URL as its only argument.
Result<void> openBrowser(const std::string& url);
// Keeps a body that could not be sent in the drafts folder under the cache directory
// (mode 0600); returns the file's path.
Result<std::string> saveDraft(const std::string& text);
// As saveDraft, the file named for what the text was written for.
Result<std::string> saveDraftFor(const editor::DraftTarget& target, const std::string& text);

// An editor that cannot be started (`from_editor` and an "exec: " error): the error gains a line saying
// how to give the body without one.
Result<std::string> withEditorHint(Result<std::string> body, bool from_editor);

// A body the user wrote in the editor (`from_editor`) is not thrown away when the send fails: it is
// kept under the cache directory and the error names the file.
Result<void> keepDraftOnFailure(Result<void> sent, bool from_editor, const std::string& body,
                                const editor::DraftTarget& target = {});

// At most `limit` code points; a longer text keeps limit-1 of them and gains "…".
std::string truncate(std::string_view text, std::size_t limit);

// Command output pads and cuts by Unicode code points, never by terminal columns (libfmt's width
// specifiers count a wide character as two, so they are not used for texts). `text` followed by
// spaces up to `width` code points; a longer text is returned whole.
std::string padRight(std::string_view text, std::size_t width);
// Spaces in front of `text` up to `width` code points; a longer text is returned whole.
std::string padLeft(std::string_view text, std::size_t width);

// `text` unless it is blank, else `fallback`.
std::string valueOr(std::string_view text, std::string_view fallback);

// Lifts a leading positional argument off the list, so that flags may follow it.
std::pair<std::string, std::vector<std::string>> takeLeadingArg(std::vector<std::string> args);

}  // namespace lm::cli
