// The app's frame costs at 200×60: View() over a list of 1000 topics and over a 500-post
// topic in the reader, rendering a topic when it arrives, and the bytes the renderer writes
// for one "j" in the list against a full repaint.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "api/client.hpp"
#include "tui/app.hpp"
#include "tui/runtime/renderer.hpp"
#include "tui/widgets/text_area.hpp"

namespace {

using namespace lm;
using namespace lm::tui;

constexpr int kWidth = 200, kHeight = 60;

std::unique_ptr<App> makeApp() {
    // No request is made: the client only names the forum.
    auto client = api::NewClient("http://127.0.0.1:1", "/nonexistent/lm-bench/session.json");
    auto app = std::make_unique<App>(Context::Background(), std::shared_ptr<api::Client>(std::move(*client)));
    std::vector<model::Topic> topics;
    for (int i = 0; i < 1000; ++i) {
        model::Topic t;
        t.ID = 100000 + i;
        t.Title = "主题标题 topic title number " + std::to_string(i) + " 关于终端界面的讨论与反馈";
        t.ReplyCount = i % 97;
        t.Views = 1000 + i;
        topics.push_back(std::move(t));
    }
    model::TopicPage page;
    page.Topics = std::move(topics);
    page.HasMore = true;
    app->Update(WindowSizeMsg{kWidth, kHeight});
    app->Update(ListMsg{std::move(page), false, sourceLatest, "最新发表", std::nullopt});
    return app;
}

void press(App& app, const std::string& key, int times) {
    for (int i = 0; i < times; ++i) app.Update(KeyMsg{key, true});
}

model::TopicDetail longTopic() {
    model::TopicDetail t;
    t.ID = 42;
    t.Title = "一个有五百个回复的长主题 with mixed text";
    std::vector<model::Post> posts;
    for (int i = 1; i <= 500; ++i) {
        model::Post p;
        p.ID = 5000 + i;
        p.PostNumber = i;
        p.Username = "user" + std::to_string(i % 17);
        p.Cooked = "<p>第 " + std::to_string(i) +
                   " 楼：这是一段比较长的中文内容，用来检查按显示宽度折行的效果。Some English words follow to mix "
                   "the widths, and a <a href=\"https://example.com/x\">link</a>.</p><ul><li>列表一</li><li>list "
                   "two</li></ul><p>最后一段。</p>";
        posts.push_back(std::move(p));
    }
    t.PostStream.Posts = std::move(posts);
    return t;
}

void BM_AppViewList(benchmark::State& state) {
    auto app = makeApp();
    press(*app, "j", 500);
    for (auto _ : state) benchmark::DoNotOptimize(app->View());
}
BENCHMARK(BM_AppViewList)->Unit(benchmark::kMicrosecond);

void BM_AppViewReader(benchmark::State& state) {
    auto app = makeApp();
    press(*app, "j", 500);
    app->Update(TopicMsg{longTopic()});
    press(*app, "n", 250);
    for (auto _ : state) benchmark::DoNotOptimize(app->View());
}
BENCHMARK(BM_AppViewReader)->Unit(benchmark::kMicrosecond);

// HTML conversion and wrapping of every post: once per topic, like and resize.
void BM_AppTopicArrives(benchmark::State& state) {
    auto app = makeApp();
    const model::TopicDetail topic = longTopic();
    for (auto _ : state) app->Update(TopicMsg{topic});
}
BENCHMARK(BM_AppTopicArrives)->Unit(benchmark::kMillisecond);

void BM_AppBytesPerListStep(benchmark::State& state) {
    auto app = makeApp();
    app->Update(TopicMsg{longTopic()});
    app->Update(KeyMsg{"b", true});
    Renderer renderer;
    const std::size_t full = renderer.Frame(app->View(), kHeight).size();
    std::size_t bytes = 0, steps = 0;
    for (auto _ : state) {
        app->Update(KeyMsg{steps % 100 < 50 ? "j" : "k", true});
        bytes += renderer.Frame(app->View(), kHeight).size();
        ++steps;
    }
    state.counters["full_repaint_bytes"] = static_cast<double>(full);
    state.counters["bytes_per_j"] = static_cast<double>(bytes) / static_cast<double>(steps);
    state.counters["percent_of_full"] = 100.0 * static_cast<double>(bytes) / static_cast<double>(steps) /
                                        static_cast<double>(full);
}
BENCHMARK(BM_AppBytesPerListStep)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The time from a key to the bytes of its screen while a topic load is in flight (the
// worker's request does not block the loop), and while a 500-post topic arrives between
// keys: the worst single step is the figure that matters.
void BM_AppKeyToScreenDuringSlowLoad(benchmark::State& state) {
    auto app = makeApp();
    Renderer renderer;
    renderer.Frame(app->View(), kHeight);
    const Cmd inFlight = app->Update(KeyMsg{"enter", false});  // never answered
    benchmark::DoNotOptimize(inFlight);
    const model::TopicDetail topic = longTopic();
    double worst = 0;
    std::size_t steps = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (steps % 50 == 49) app->Update(TopicMsg{topic});  // a result between keys
        app->Update(KeyMsg{steps % 100 < 50 ? "j" : "k", true});
        benchmark::DoNotOptimize(renderer.Frame(app->View(), kHeight));
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, us);
        ++steps;
    }
    state.counters["worst_us"] = worst;
}
BENCHMARK(BM_AppKeyToScreenDuringSlowLoad)->Unit(benchmark::kMicrosecond);

// Ctrl+W on a line of 20,000 characters without spaces (aim: under 1 ms a press).
void BM_CtrlWOn20000CharLine(benchmark::State& state) {
    widgets::TextArea area;
    area.CharLimit = 30000;
    area.SetWidth(196);
    area.SetHeight(50);
    (void)area.Focus();
    const std::string line(20000, 'x');
    for (auto _ : state) {
        state.PauseTiming();
        area.SetValue(line);
        state.ResumeTiming();
        area.Update(KeyMsg{"ctrl+w", false});
        benchmark::DoNotOptimize(area.View());
    }
}
BENCHMARK(BM_CtrlWOn20000CharLine)->Unit(benchmark::kMicrosecond);

}  // namespace
