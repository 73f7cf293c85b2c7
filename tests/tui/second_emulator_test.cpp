// What the terminal shows is what View returned: the renderer's bytes for a session of key
// presses are fed through an independent terminal emulator (pyte, for /usr/bin/python3) and
// each of its screens is compared, row by row and to the last cell, with View().
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "app_fixture.hpp"
#include "tui/runtime/renderer.hpp"

namespace lm::tui {
namespace {

using testing::AppTest;

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kSeparator = "\x1e\x1e";  // between frames; no emulator draws it

// The emulator's screen after each frame, as rows of exactly `width` cells.
std::vector<std::vector<std::string>> emulate(const std::string& path, int width, int height, std::size_t frames) {
    const std::string script =
        "import sys, pyte\n"
        "s = pyte.Screen(" + std::to_string(width) + ", " + std::to_string(height) + ")\n"
        "st = pyte.ByteStream(s)\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "for part in data.split(b'\\x1e\\x1e'):\n"
        "    st.feed(part)\n"
        "    sys.stdout.buffer.write(('\\n'.join(s.display) + '\\n\\x1f\\n').encode())\n";
    const std::string scriptPath = path + ".py";
    std::ofstream(scriptPath) << script;
    const std::string command = std::string(kPython) + " " + scriptPath + " " + path;
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    while (pipe != nullptr) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, pipe);
        if (n == 0) break;
        out.append(buf, n);
    }
    if (pipe != nullptr) pclose(pipe);
    std::vector<std::vector<std::string>> screens;
    std::size_t start = 0;
    while (screens.size() < frames) {
        const std::size_t end = out.find("\n\x1f\n", start);
        if (end == std::string::npos) break;
        screens.push_back(testing::plainLines(out.substr(start, end - start)));
        start = end + 3;
    }
    return screens;
}

TEST_F(AppTest, ASecondTerminalShowsExactlyTheView) {
    if (std::system((std::string(kPython) + " -c 'import pyte' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "pyte is not installed for " << kPython;
    constexpr int kWidth = 100, kHeight = 20;
    resize(kWidth, kHeight);
    showTopics(testing::topicRows(1, 40));
    const std::vector<std::string> keys = {"j", "j", "enter", "n", "ctrl+d", "b", "k", "?", "x", "g", "c"};
    Renderer renderer;
    std::string stream = "\x1b[?7l";  // auto-wrap off, as the runtime sets it
    std::vector<std::vector<std::string>> views;
    auto frame = [&] {
        views.push_back(screen());
        stream += renderer.Frame(app->View(), kHeight);
        stream += kSeparator;
    };
    frame();
    for (const auto& k : keys) {
        const Cmd cmd = press(k);
        if (k == "enter") app->Update(answer(cmd, TopicMsg{testing::topicWithPosts(2, 5)}));
        if (k == "c") app->Update(answer(cmd, CategoriesMsg{{model::Category{5, "市场", "m", 0, "", 1, 2, false}}}));
        frame();
    }
    const std::string path = dir + "/frames.bin";
    std::ofstream(path, std::ios::binary) << stream;
    const auto screens = emulate(path, kWidth, kHeight, views.size());
    ASSERT_EQ(screens.size(), views.size());
    for (std::size_t f = 0; f < views.size(); ++f) {
        SCOPED_TRACE(::testing::Message() << "after " << (f == 0 ? "start" : keys[f - 1]));
        ASSERT_EQ(screens[f].size(), static_cast<std::size_t>(kHeight));
        for (int row = 0; row < kHeight; ++row) {
            // The header and status lines are shorter than the screen; the cells after them are blank.
            std::string want = views[f][static_cast<std::size_t>(row)];
            want += std::string(static_cast<std::size_t>(kWidth - render::DisplayWidth(want)), ' ');
            EXPECT_EQ(screens[f][static_cast<std::size_t>(row)], want) << "row " << row;
        }
    }
}

}  // namespace
}  // namespace lm::tui
