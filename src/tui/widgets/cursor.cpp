/*
 * Blinks a text cursor through a chain of delayed messages: each accepted one flips the phase and
 * schedules the next, while raising tag_ makes those still under way stale.
 */
#include "tui/widgets/cursor.hpp"

#include <atomic>

namespace lm::tui::widgets {
namespace {

constexpr std::chrono::milliseconds kBlinkInterval{530};

int nextCursorID() {
    static std::atomic<int> next{1};
    return next.fetch_add(1);
}

}  // namespace

Cursor::Cursor() : id_(nextCursorID()) {}

Cmd Cursor::tick() {
    // Id and tag are copied, so the message carries the values of this moment and the callback
    // does not touch the Cursor.
    const int id = id_;
    const int tag = tag_;
    return Cmd::Tick(kBlinkInterval, [id, tag] { return Msg(CursorBlinkMsg{id, tag}); });
}

Cmd Cursor::Focus() {
    focused_ = true;
    return Reset();
}

void Cursor::Blur() {
    focused_ = false;
    visible_ = true;
    ++tag_;
}

Cmd Cursor::Reset() {
    visible_ = true;
    ++tag_;
    if (!focused_) return {};
    return tick();
}

Cmd Cursor::Update(const Msg& msg) {
    const auto* blink = msg.As<CursorBlinkMsg>();
    if (blink == nullptr || !focused_ || blink->ID != id_ || blink->Tag != tag_) return {};
    visible_ = !visible_;
    // An accepted message cannot match twice, so only one chain goes on.
    ++tag_;
    return tick();
}

std::string Cursor::Render(std::string_view cluster) const {
    if (!focused_ || !visible_) return std::string(cluster);
    std::string out = "\x1b[7m";
    out += cluster;
    out += "\x1b[27m";
    return out;
}

}  // namespace lm::tui::widgets
