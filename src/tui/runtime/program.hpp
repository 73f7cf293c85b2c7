#pragma once
// The full-screen message loop.
//
// The app is a value with three members, the only code that touches its state:
//
//     tui::Cmd Init();                    // once, before the first message
//     tui::Cmd Update(const tui::Msg&);   // every message, on the loop's thread
//     std::string View() const;           // the whole screen, once per batch of messages
//
// and is run with `tui::Run(app, options)`. Run:
//   - fails at once, writing nothing, when standard input or output is not a terminal;
//   - puts the terminal into raw mode, switches to the alternate screen, hides the
//     cursor, turns off line wrapping and turns on bracketed paste;
//   - sends a WindowSizeMsg with the current size first, and another on every resize;
//   - decodes input into KeyMsg and PasteMsg (a lone Esc is told from the start of an
//     escape sequence by waiting `EscTimeout` for the rest);
//   - runs plain commands on `Workers` long-lived threads and posts their messages back
//     (the HTTP transport pools its handles and connections across threads itself);
//   - hands every message waiting (keys read, results posted, timers due) to Update in
//     turn, then redraws once for the batch, writing only the screen lines that changed,
//     inside synchronized-output brackets;
//   - on Ctrl-Z restores the terminal and stops the process; on resume it re-enters raw
//     mode and repaints the whole screen ("ctrl+z" is therefore never delivered);
//   - restores the terminal on every way out: Cmd::Quit, an error, SIGINT, SIGTERM,
//     SIGHUP (Run then re-raises the signal so the process ends as asked) and crash
//     signals (restored from the signal handler before the default action).
// Ctrl-C arrives as the key "ctrl+c"; quitting on it is the app's choice.
//
// Run returns once the loop has ended, the terminal is restored, `Cancel` is cancelled
// and the workers have finished their current command. Only one Run at a time.
#include <chrono>
#include <functional>
#include <string>

#include "base/context.hpp"
#include "base/result.hpp"
#include "tui/runtime/message.hpp"

namespace lm::tui {

// Text of the error when standard input or output is not a terminal.
inline constexpr const char* kNoTerminalError =
    "终端界面需要在终端中运行（标准输入和标准输出都必须是终端）";

struct Options {
    int InputFD = 0;
    int OutputFD = 1;
    bool AltScreen = true;
    int Workers = 4;
    std::chrono::milliseconds EscTimeout{60};
    // Cancelled when the loop ends, before the workers are joined: commands that pass a
    // context derived from it to their requests return early instead of holding up the exit.
    Context Cancel = Context::Background();
    // Called once on every way out of a loop that started, after the terminal is restored
    // and the workers have finished, before Run returns or re-raises the signal that ended
    // it: the place to save what would be lost and say so on stderr.
    std::function<void()> OnExit;
    // Called once when the loop starts with a function that hands a message to the loop from
    // any thread (for events that are no command's result), and once more with an empty
    // function before the workers are joined: from then on nothing may be posted.
    std::function<void(std::function<void(Msg)> post)> OnPost;
};

// The app as three functions; Run(app) below builds it from any value with the members.
struct Program {
    std::function<Cmd()> Init;
    std::function<Cmd(const Msg&)> Update;
    std::function<std::string()> View;
};

Result<void> RunProgram(const Program& program, const Options& options = {});

template <class App>
Result<void> Run(App& app, const Options& options = {}) {
    return RunProgram(Program{[&app] { return app.Init(); }, [&app](const Msg& m) { return app.Update(m); },
                              [&app] { return app.View(); }},
                      options);
}

}  // namespace lm::tui
