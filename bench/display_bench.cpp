// Throughput of the display-width functions on a few kilobytes of ASCII, Chinese and
// mixed text (with emoji, accents and ambiguous characters).
#include <benchmark/benchmark.h>

#include <string>

#include "render/display.hpp"

namespace {

// Whole units are appended until the size reaches bytes, so a multi-byte character is never cut,
// and the result can run past bytes by almost one unit: a 30-byte unit and 4096 give 137 copies,
// 4110 bytes. An empty unit would loop forever.
std::string repeatTo(const std::string& unit, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += unit;
    return out;
}

// The three texts are built together on the first call and live until exit, so the returned
// reference stays valid. Each benchmark makes that call before its timed loop.
const std::string& sample(int kind) {
    static const std::string ascii =
        repeatTo("The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs. ", 4096);
    static const std::string cjk =
        repeatTo("这是一个终端里的论坛客户端，支持阅读主题、回复和点赞，也可以查看交易所的行情。", 4096);
    static const std::string mixed = repeatTo(
        "Larkmoor 论坛 release v0.3 — café naïve \U0001F600 \U0001F1E8\U0001F1F3 "
        "\U0001F468\u200D\U0001F469\u200D\U0001F467 αβγ … ─ 新版本发布说明 e\u0301 ",
        4096);
    switch (kind) {
        case 0: return ascii;
        case 1: return cjk;
        default: return mixed;
    }
}

void label(benchmark::State& state) {
    static const char* names[] = {"ascii", "cjk", "mixed"};
    // The index is not checked, so the argument must be 0 to 2, and the names must keep the order
    // of the cases in sample().
    state.SetLabel(names[state.range(0)]);
    // iterations() is the full count only after the timed loop, so label() is called last.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(sample(static_cast<int>(state.range(0))).size()));
}

void BM_DisplayWidth(benchmark::State& state) {
    const std::string& text = sample(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(lm::render::DisplayWidth(text));
    label(state);
}

// Cutting a long text to a list column: the whole text is measured, then cut.
void BM_TruncateDisplay(benchmark::State& state) {
    const std::string& text = sample(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(lm::render::TruncateDisplay(text, 60));
    label(state);
}

void BM_WrapDisplay(benchmark::State& state) {
    const std::string& text = sample(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(lm::render::WrapDisplay(text, 80));
    label(state);
}

BENCHMARK(BM_DisplayWidth)->DenseRange(0, 2);
BENCHMARK(BM_TruncateDisplay)->DenseRange(0, 2);
BENCHMARK(BM_WrapDisplay)->DenseRange(0, 2);

}  // namespace
