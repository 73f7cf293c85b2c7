/*
 * Builds the special kinds of command, each starting from an empty one, and runs a command's
 * function in place.
 */
#include "tui/runtime/message.hpp"

namespace lm::tui {

Cmd Cmd::Quit() {
    Cmd c;
    c.kind_ = Kind::Quit;
    return c;
}

Cmd Cmd::Tick(std::chrono::milliseconds delay, Fn fn) {
    Cmd c;
    // Without a function the command stays None, so Batch drops it.
    if (!fn) return c;
    c.kind_ = Kind::Tick;
    c.delay_ = delay;
    c.fn_ = std::move(fn);
    return c;
}

Cmd Cmd::Batch(std::vector<Cmd> cmds) {
    std::vector<Cmd> kept;
    for (auto& cmd : cmds)
        if (cmd) kept.push_back(std::move(cmd));
    if (kept.empty()) return {};
    if (kept.size() == 1) return std::move(kept.front());
    Cmd c;
    c.kind_ = Kind::Batch;
    c.members_ = std::move(kept);
    return c;
}

Msg Cmd::RunNow() const {
    // The function check avoids std::bad_function_call.
    if ((kind_ == Kind::Run || kind_ == Kind::Tick) && fn_) return fn_();
    return {};
}

}  // namespace lm::tui
