#pragma once
// Long output on a terminal goes through the user's pager, as git does. Output to a pipe or a file,
// and every stream a caller hands in, is written as it is.
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

namespace lm::cli {

// LM_PAGER, else PAGER, else "less"; nothing when LM_PAGER is set but empty (paging off).
std::optional<std::string> pagerCommand();

// Terminal rows `text` takes on a screen `columns` wide: every line at least one, long lines wrapped.
int screenRows(const std::string& text, int columns);

// Holds what a command writes until Finish decides: the user's pager when the text is taller than the
// screen, else `out`. A pager that cannot be started or quits early is no error: the text then goes to
// `out` (nothing), and the command's result stands.
class PagedOutput : public std::ostream {
public:
    explicit PagedOutput(std::ostream& target);
    PagedOutput(const PagedOutput&) = delete;
    PagedOutput& operator=(const PagedOutput&) = delete;
    ~PagedOutput() override;

    // Writes what is held and passes everything straight on from now (a prompt must be seen at once).
    void Disable();
    void Finish();

private:
    std::ostream& out_;
    std::stringbuf held_;
    bool passing_ = false;
};

// Stops paging when `out` is a PagedOutput (the commands' --no-pager and their prompts); else nothing.
void noPager(std::ostream& out);

// Whether this process's standard output is a terminal that may be paged.
bool stdoutIsTerminal();

}  // namespace lm::cli
