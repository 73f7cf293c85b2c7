// HTMLToText throughput over the cooked-post corpus: all posts concatenated into one
// document, and post by post (the reader's case: many small documents). The tokenizer
// alone is measured on the concatenated corpus for comparison, and beside HTMLToText the
// reader's renderer (RenderPost at 80 columns, with attributes) on the same inputs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "render/html_text.hpp"
#include "render/html_tokenizer.hpp"
#include "render/post_render.hpp"

namespace {

// The corpus is read from disk on the first call and kept in a function-local static, so later
// calls return the same vector. Each benchmark reaches it, directly or through concatenated(),
// before its timed loop, which keeps file reading out of the figures.
const std::vector<std::string>& posts() {
    static const std::vector<std::string> all = [] {
        std::vector<std::filesystem::path> paths;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(LM_FIXTURES_DIR) / "cooked")) {
            if (entry.path().extension() == ".html") paths.push_back(entry.path());
        }
        // directory_iterator gives entries in no specified order; sorting fixes the order of the
        // posts, and so the bytes of the concatenated document, from run to run.
        std::sort(paths.begin(), paths.end());
        std::vector<std::string> out;
        for (const auto& path : paths) {
            // Binary mode keeps line ends untranslated, so a post's size() is the byte count the
            // throughput is worked out from.
            std::ifstream in(path, std::ios::binary);
            std::ostringstream buffer;
            buffer << in.rdbuf();
            out.push_back(buffer.str());
        }
        return out;
    }();
    return all;
}

const std::string& concatenated() {
    static const std::string all = [] {
        std::string out;
        // Posts are joined with no separator, so the document's size equals the sum of the post
        // sizes and both input shapes process the same number of bytes per iteration.
        for (const auto& post : posts()) out += post;
        return out;
    }();
    return all;
}

void BM_HTMLToText_Concatenated(benchmark::State& state) {
    const std::string& html = concatenated();
    for (auto _ : state) benchmark::DoNotOptimize(lm::render::HTMLToText(html));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(html.size()));
}
BENCHMARK(BM_HTMLToText_Concatenated);

void BM_HTMLToText_PerPost(benchmark::State& state) {
    std::int64_t bytes = 0;
    // One iteration converts the whole corpus, so its cost in bytes is this sum: posts of 100, 200
    // and 300 bytes over 10 iterations report 6000 bytes.
    for (const auto& post : posts()) bytes += static_cast<std::int64_t>(post.size());
    for (auto _ : state) {
        for (const auto& post : posts()) benchmark::DoNotOptimize(lm::render::HTMLToText(post));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_HTMLToText_PerPost);

// Shared by both RenderPost benchmarks, so their results differ by the shape of the input and not
// by the options.
const lm::render::PostRenderOptions kReader{.width = 80, .styled = true, .ambiguous = lm::render::AmbiguousWidth::Narrow};

void BM_RenderPost_Concatenated(benchmark::State& state) {
    const std::string& html = concatenated();
    for (auto _ : state) benchmark::DoNotOptimize(lm::render::RenderPost(html, kReader));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(html.size()));
}
BENCHMARK(BM_RenderPost_Concatenated);

void BM_RenderPost_PerPost(benchmark::State& state) {
    std::int64_t bytes = 0;
    for (const auto& post : posts()) bytes += static_cast<std::int64_t>(post.size());
    for (auto _ : state) {
        for (const auto& post : posts()) benchmark::DoNotOptimize(lm::render::RenderPost(post, kReader));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_RenderPost_PerPost);

void BM_HtmlTokenizer_Concatenated(benchmark::State& state) {
    const std::string& html = concatenated();
    for (auto _ : state) {
        // A tokenizer is used up once it reaches EndOfInput, so each iteration builds a new one
        // over the same string; its construction is part of the measured time.
        lm::render::HtmlTokenizer tokenizer(html);
        while (tokenizer.Next().type != lm::render::HtmlTokenType::EndOfInput) {
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(html.size()));
}
BENCHMARK(BM_HtmlTokenizer_Concatenated);

}  // namespace
