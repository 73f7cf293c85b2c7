#pragma once
// Whether the command's output is read by a person: standard output is a terminal and LM_PLAIN is not
// "1". Then lists are laid out by display width to the terminal's width, titles decoded, posts rendered
// and dates of other years carry the year. Otherwise (a pipe, a file, LM_PLAIN=1) every command prints
// its plain form byte for byte; --json is never laid out.
namespace lm::cli {

// Decided once per process (tests may override).
bool ForPerson();
void SetForPerson(bool on);

// The terminal's width in columns: TIOCGWINSZ of standard output, else COLUMNS, else 80; at least 20.
int TerminalColumns();
void SetTerminalColumns(int columns);  // tests; 0 goes back to asking the terminal

// Attributes and colours for a person's output: off under NO_COLOR or TERM=dumb.
bool PersonStyles();

}  // namespace lm::cli
