// The terminal runtime's share of a UI frame: the bytes the renderer writes when one list
// row's selection moves (against a full repaint), and the widgets' editing and drawing costs.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "render/display.hpp"
#include "tui/runtime/renderer.hpp"
#include "tui/runtime/style.hpp"
#include "tui/widgets/text_area.hpp"
#include "tui/widgets/viewport.hpp"

namespace {

using namespace lm::tui;

// A 200×60 screen shaped like the topic list: header, rule, 56 rows with one selected,
// footer, status line. Row text mixes Chinese and ASCII.
std::string listScreen(int selected) {
    // With the header, rule, footer and status line, 56 rows make 60 lines, the height the
    // benchmark passes to Frame.
    constexpr int kWidth = 200, kRows = 56;
    const Style bold = Style().Bold().Foreground("36");
    const Style muted = Style().Foreground("240");
    std::string out = Style().Bold().Render("Larkmoor · alice") + " " + muted.Render("最新发表") + "\n";
    std::string rule;
    // The rule character takes three bytes in UTF-8, so it is appended as a string, once per
    // column.
    for (int i = 0; i < kWidth; ++i) rule += "─";
    out += muted.Render(rule) + "\n";
    for (int i = 0; i < kRows; ++i) {
        // Both markers are two columns wide and the numbers always have five digits, so moving the
        // selection does not shift the text after them.
        std::string row = (i == selected ? "> " : "  ") + std::to_string(10000 + i) + "  " +
                          "主题标题 topic title number " + std::to_string(i) + " 关于终端界面的讨论";
        // The row is padded while still plain, so the style of the selected row covers all 200
        // columns.
        row = lm::render::PadRightDisplay(row, kWidth);
        out += (i == selected ? bold.Render(row) : row) + "\n";
    }
    out += muted.Render(lm::render::PadRightDisplay("Space 加载更多", kWidth)) + "\n";
    // No line feed follows the last line; one would add an empty 61st line.
    out += muted.Render(lm::render::PadRightDisplay("列表：j/k 选择  Enter 打开  Space 下一页  q 退出", kWidth));
    return out;
}

void BM_RendererBytesPerJ(benchmark::State& state) {
    std::vector<std::string> frames;
    // All 56 frames are built up front, so the loop times the renderer and not the making of
    // screens.
    for (int i = 0; i < 56; ++i) frames.push_back(listScreen(i));
    Renderer full;
    const std::size_t fullBytes = full.Frame(frames[0], 60).size();
    Renderer r;
    // This first frame gives r a screen to compare with. Its bytes are not counted, so the average
    // holds moves only.
    r.Frame(frames[0], 60);
    std::size_t moves = 0, bytes = 0;
    int at = 0;
    for (auto _ : state) {
        // After row 55 the selection wraps to row 0; that step too changes just two rows.
        at = (at + 1) % 56;
        bytes += r.Frame(frames[static_cast<std::size_t>(at)], 60).size();
        ++moves;
    }
    const double perJ = static_cast<double>(bytes) / static_cast<double>(moves);
    state.counters["bytes_per_j"] = perJ;
    state.counters["full_repaint_bytes"] = static_cast<double>(fullBytes);
    state.counters["ratio_pct"] = 100.0 * perJ / static_cast<double>(fullBytes);
}
BENCHMARK(BM_RendererBytesPerJ);

void BM_TextAreaTypeAtEndOf20000(benchmark::State& state) {
    widgets::TextArea area;
    // The limit is set well above the 20,000 columns of text built below, leaving room for the
    // typed character.
    area.CharLimit = 30000;
    area.SetWidth(196);
    area.SetHeight(50);
    std::string text;
    while (lm::render::DisplayWidth(text) < 20000) text += "中文 mixed text, 第二段。\n";
    area.SetValue(text);
    (void)area.Focus();
    const KeyMsg key{"x", true}, back{"backspace", false};
    for (auto _ : state) {
        // The backspace takes out the x just typed, so the text does not grow and each iteration
        // does the same work: two edits and one drawing.
        area.Update(key);
        area.Update(back);
        benchmark::DoNotOptimize(area.View());
    }
}
BENCHMARK(BM_TextAreaTypeAtEndOf20000)->Unit(benchmark::kMicrosecond);

void BM_ViewportView(benchmark::State& state) {
    widgets::Viewport v(108, 56);
    std::string text;
    for (int i = 0; i < 10000; ++i) text += "第 " + std::to_string(i) + " 行 some reader text that fills the column\n";
    v.SetContent(text);
    int off = 0;
    for (auto _ : state) {
        // Steps of 7 show a different window each time. The offset stays below 9000, so 56 lines
        // from it always lie within the 10,000 lines of text.
        v.SetYOffset(off = (off + 7) % 9000);
        benchmark::DoNotOptimize(v.View());
    }
}
BENCHMARK(BM_ViewportView)->Unit(benchmark::kMicrosecond);

}  // namespace
