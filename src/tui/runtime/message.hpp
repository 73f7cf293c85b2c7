#pragma once
// Messages and commands of the full-screen loop.
//
// A `Msg` is the envelope the loop carries: one value of any copyable type, such as the
// runtime's own messages below, the widgets' blink messages or the app's closed variant of
// its messages. Widgets ask what they got with `As<T>()`; the app unpacks the envelope
// into its own std::variant and visits that, so it handles every message type it declares.
//
// A `Cmd` is work to do away from the loop that yields exactly one `Msg`, which the
// loop then hands to `Update`. An empty `Cmd` means "nothing to do"; a command whose
// message is empty delivers nothing.
//
//     return tui::Cmd([client, ctx, id] () -> Message {
//         auto topic = client->Topic(ctx, id);
//         if (!topic) return ErrMsg{topic.error()};
//         return TopicMsg{std::move(*topic)};
//     });
//
// Threads: a plain command runs on one of the runtime's few long-lived worker threads,
// so it must only use what it captured (by value) and thread-safe shared objects. The
// function of a `Tick` runs on the loop's thread once its delay has passed.
#include <any>
#include <chrono>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace lm::tui {

class Msg {
public:
    Msg() = default;
    template <class T>
        requires(!std::is_same_v<std::decay_t<T>, Msg>)
    Msg(T&& value) : value_(std::forward<T>(value)) {}  // NOLINT: implicit on purpose

    // The message as a T, or nullptr when it holds something else (or nothing).
    template <class T>
    const T* As() const {
        return std::any_cast<T>(&value_);
    }
    template <class T>
    bool Is() const {
        return As<T>() != nullptr;
    }
    bool Empty() const { return !value_.has_value(); }

private:
    std::any value_;
};

class Cmd {
public:
    using Fn = std::function<Msg()>;
    enum class Kind { None, Run, Tick, Quit, Batch };

    Cmd() = default;  // no command
    // Any callable returning something a Msg can hold runs on a worker thread.
    template <class F>
        requires(std::is_invocable_v<F&> && !std::is_same_v<std::decay_t<F>, Cmd> &&
                 std::is_constructible_v<Msg, std::invoke_result_t<F&>>)
    Cmd(F fn) : kind_(Kind::Run), fn_([f = std::move(fn)]() mutable -> Msg { return Msg(f()); }) {}  // NOLINT

    // Ends the loop; Run returns without error once the terminal is restored.
    static Cmd Quit();
    // `fn` runs on the loop's thread after `delay` (timers, the cursor blink).
    static Cmd Tick(std::chrono::milliseconds delay, Fn fn);
    // Several commands at once; empty members are dropped, and a batch of one is that one.
    static Cmd Batch(std::vector<Cmd> cmds);

    explicit operator bool() const { return kind_ != Kind::None; }
    Kind kind() const { return kind_; }
    std::chrono::milliseconds delay() const { return delay_; }
    const std::vector<Cmd>& members() const { return members_; }

    // Runs the command's function here and now and returns its message; empty for
    // None, Quit and Batch. For tests that drive Update without a loop.
    Msg RunNow() const;

private:
    Kind kind_ = Kind::None;
    Fn fn_;
    std::chrono::milliseconds delay_{0};
    std::vector<Cmd> members_;
};

// ---- Messages the runtime sends.

// A key press. `Name` is the key's name: a typed character is itself ("j", "R", "?",
// " ", "中"), other keys are "enter", "esc", "backspace", "tab", "shift+tab", "up",
// "down", "left", "right", "home", "end", "pgup", "pgdown", "insert", "delete",
// "f1".."f12", "ctrl+a".."ctrl+z" (Tab, Enter and Backspace keep their own names),
// modified arrows and keys such as "ctrl+left", "shift+up", "alt+right", and "alt+" with
// a character for Alt/Meta chords ("alt+b"). Names compare case-sensitively.
struct KeyMsg {
    std::string Name;
    bool Printable = false;  // Name is one typed character (or cluster), text to insert
};

// The terminal's size in cells: sent once at start and after every change.
struct WindowSizeMsg {
    int Width = 0;
    int Height = 0;
};

// Text pasted while the terminal's bracketed paste was on: delivered whole, never as
// keys, so a pasted "q" or newline is text for the focused input. Raw terminal bytes:
// inputs sanitise it before keeping it.
struct PasteMsg {
    std::string Text;
};

// What Cmd::Quit() yields; the loop stops when it sees it.
struct QuitMsg {};

}  // namespace lm::tui
