#pragma once
// The terminal under the loop: raw mode, the alternate screen, and the signals that must
// restore them. One terminal session per process at a time; only the loop calls these.
#include <string_view>

#include "base/result.hpp"

namespace lm::tui::term {

// Saves the settings of `in`, switches to raw mode and writes the set-up sequences to
// `out` (alternate screen when `altScreen`, cursor hidden, no auto-wrap, bracketed paste).
Result<void> Enter(int in, int out, bool altScreen);
// Writes the reverse sequences and puts the saved settings back. Safe to call twice.
void Leave();
// Enter again with the same settings after a suspend.
void Resume();
// Whether the terminal is still in the mode Enter set (nobody reset it while stopped).
bool StillRaw();

// The size of the terminal on `fd`; false when it cannot be read.
bool Size(int fd, int& width, int& height);
void WriteAll(int fd, std::string_view bytes);

// Installs the handlers for SIGWINCH, SIGTSTP, SIGCONT, SIGINT, SIGTERM, SIGHUP (each
// writes its number to a pipe the loop polls; a second SIGINT/SIGTERM/SIGHUP while the
// first waits restores the terminal and ends the process at once) and for the crash
// signals (restore, then the default action). Returns the pipe's read end, or -1.
int InstallSignals();
void RemoveSignals();
// Reads the pending signal numbers (0 when none is left).
int NextSignal();

// Stops the process as Ctrl-Z would, with the terminal restored; returns after SIGCONT
// with raw mode and the screen set up again.
void Suspend();

}  // namespace lm::tui::term
