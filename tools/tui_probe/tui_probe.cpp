// A small full-screen program for trying the terminal runtime and the widgets by hand or
// from tmux: it shows the last key, the size, a title input, a text area and a viewport.
// Tab moves the focus, "ctrl+c" quits, "ctrl+t" starts a one-second background command.
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "base/terminal_text.hpp"
#include "render/display.hpp"
#include "tui/runtime/program.hpp"
#include "tui/runtime/style.hpp"
#include "tui/widgets/text_area.hpp"
#include "tui/widgets/text_input.hpp"
#include "tui/widgets/viewport.hpp"

namespace {

using namespace lm::tui;
using lm::render::PadRightDisplay;

// Message a finished background command sends back to Update; n is the number it was started with.
struct slowDone {
    int n;
};

struct Probe {
    widgets::TextInput title;
    widgets::TextArea body;
    widgets::Viewport view{40, 5};
    int focus = 0;  // 0 title, 1 body, 2 viewport
    int width = 0, height = 0;
    std::string last = "-";
    // slow numbers the commands started; done holds the number from the last slowDone handled, so
    // it is not a count of finished ones.
    int slow = 0, done = 0;

    Probe() {
        title.Placeholder = "标题";
        title.CharLimit = 120;
        body.Placeholder = "正文，支持 Markdown。Enter 换行。";
        body.CharLimit = 20000;
        std::string lines;
        // The newline goes before every line but the first, so the content is exactly 100 lines
        // with no empty one at the end.
        for (int i = 1; i <= 100; ++i) lines += (i > 1 ? "\n" : "") + std::string("第 ") + std::to_string(i) + " 行 line";
        view.SetContent(lines);
    }
    // Focuses the title to match the initial focus of 0.
    Cmd Init() { return title.Focus(); }
    Cmd Update(const Msg& msg) {
        if (const auto* size = msg.As<WindowSizeMsg>()) {
            width = size->Width;
            height = size->Height;
            // The title stops growing at 60 columns: a width of 80 gives 60, a width of 50 gives
            // 40. The body keeps at least 3 rows, so a height of 24 gives 8 and a height of 16
            // gives 3.
            title.SetWidth(std::min(60, width - 10));
            body.SetWidth(width - 4);
            body.SetHeight(std::max(3, height - 16));
            view.SetWidth(width);
            return {};
        }
        if (const auto* done_msg = msg.As<slowDone>()) {
            done = done_msg->n;
            return {};
        }
        if (const auto* key = msg.As<KeyMsg>()) {
            last = key->Name;
            if (key->Name == "ctrl+c") return Cmd::Quit();
            if (key->Name == "tab") {
                // Wraps from 2 back to 0. Both inputs are blurred first so that at most one stays
                // focused; the viewport has no focus call, so its turn returns an empty command.
                focus = (focus + 1) % 3;
                title.Blur();
                body.Blur();
                if (focus == 0) return title.Focus();
                if (focus == 1) return body.Focus();
                return {};
            }
            if (key->Name == "ctrl+t") {
                const int n = ++slow;
                // n is captured by value because the command runs after this Update call has
                // returned, when slow may already have moved on.
                return Cmd([n] {
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                    return slowDone{n};
                });
            }
        }
        // There is no return here, so the paste still reaches the focused input below. The size is
        // in bytes, so a Chinese character in UTF-8 counts as three.
        if (const auto* paste = msg.As<PasteMsg>()) last = "paste(" + std::to_string(paste->Text.size()) + " bytes)";
        if (focus == 0) return title.Update(msg);
        if (focus == 1) return body.Update(msg);
        // Reached only when focus is 2, which is why j and k scroll here but go to the inputs as
        // ordinary keys otherwise.
        if (const auto* key = msg.As<KeyMsg>()) {
            if (key->Name == "j") view.LineDown(1);
            if (key->Name == "k") view.LineUp(1);
            if (key->Name == "ctrl+d") view.HalfViewDown();
            if (key->Name == "ctrl+u") view.HalfViewUp();
        }
        return {};
    }
    std::string View() const {
        // The width stays 0 until the first WindowSizeMsg, and the rows below are padded to it.
        if (width == 0) return "加载中...\n";
        const Style bold = Style().Bold();
        const Style muted = Style().Foreground("240");
        std::string out;
        out += bold.Render(PadRightDisplay("probe " + std::to_string(width) + "x" + std::to_string(height) + " key: " + last, width)) + "\n";
        out += PadRightDisplay("bg: started " + std::to_string(slow) + " done " + std::to_string(done), width) + "\n";
        out += PadRightDisplay("标题：" + title.View(), width) + "\n";
        out += body.View() + "\n";
        out += muted.Render(PadRightDisplay("value: " + lm::SafeLine(body.Value()), width)) + "\n";
        out += view.View() + "\n";
        // The last row has no newline, unlike the others, so the frame does not end in an extra
        // empty row.
        out += muted.Render(PadRightDisplay("Tab 切换  Ctrl+T 后台  Ctrl+C 退出", width));
        return out;
    }
};

}  // namespace

int main() {
    Probe probe;
    // Blocks until the program ends; a failure is reported on stderr with exit status 1.
    auto result = Run(probe);
    if (!result) {
        std::cerr << result.error().message << '\n';
        return 1;
    }
    return 0;
}
