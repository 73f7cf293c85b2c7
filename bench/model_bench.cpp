// Decoding a full topic reply and writing it back as `--json`, the two JSON paths of every forum command.
#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "model/json.hpp"

namespace {

std::string readFixture(const char* name) {
    std::ifstream in(std::string(LM_FIXTURES_DIR) + "/discourse/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void BM_DecodeTopic(benchmark::State& state) {
    // The fixture is read once before the loop, so file access is not timed.
    const std::string text = readFixture("core_t_280_1.json");
    for (auto _ : state) {
        auto topic = lm::model::DecodeJSON<lm::model::TopicDetail>(text);
        // The value is kept observable so that the decode cannot be optimized away. It is
        // destroyed at the end of each iteration, so the time includes freeing it.
        benchmark::DoNotOptimize(topic);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeTopic);

void BM_DecodeTopicList(benchmark::State& state) {
    const std::string text = readFixture("core_latest.json");
    for (auto _ : state) {
        auto list = lm::model::DecodeJSON<lm::model::TopicListResponse>(text);
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeTopicList);

void BM_EncodeTopic(benchmark::State& state) {
    // Decoding happens once, outside the timing. The loop dereferences the result unchecked, so
    // the fixture must decode.
    const auto topic = lm::model::DecodeJSON<lm::model::TopicDetail>(readFixture("core_t_280_1.json"));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = lm::model::EncodeJSON(*topic);
        // The rate counts the bytes actually written, since the encoded text need not be as long
        // as the fixture it came from.
        bytes += text->size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_EncodeTopic);

}  // namespace
