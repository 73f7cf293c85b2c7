// Output for a person at a terminal against output for a pipe: every list command on a pseudo-terminal
// (80 and 120 columns) lines its columns up by display width and fits the width; the same command on
// a pipe, or on a terminal with LM_PLAIN=1, prints the plain form unchanged.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "render/display.hpp"
#include "shared_sandbox.hpp"
#include "terminal_run.hpp"

namespace lm::testing {
namespace {

using render::AmbiguousWidth;

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

int width(std::string_view text) { return render::DisplayWidth(render::stripANSI(text), AmbiguousWidth::Narrow); }

// Display columns at which the cells of a line begin, cells being separated by `gap` or more spaces.
std::vector<int> cellStarts(const std::string& line, std::size_t gap) {
    std::vector<int> starts;
    std::size_t i = 0;
    while (i < line.size()) {
        starts.push_back(width(line.substr(0, i)));
        const std::size_t next = line.find(std::string(gap, ' '), i);
        if (next == std::string::npos) break;
        i = line.find_first_not_of(' ', next);
        if (i == std::string::npos) break;
    }
    return starts;
}

class PersonOutput : public SharedSandbox<PersonOutput> {
protected:
    void SetUp() override {
        freshStart();
        loginDemo();
        lm->env["LANG"] = "C.UTF-8";
        lm->env["TZ"] = "UTC";
        lm->env["LM_PAGER"] = "";
        auto coin = lm->run({"coin", "auth", "login"});
        hasExchange = coin.status == 0;
    }
    std::map<std::string, std::string> envWith(std::map<std::string, std::string> extra) const {
        auto env = lm->env;
        for (auto& [k, v] : extra) env[k] = v;
        return env;
    }
    bool hasExchange = false;
};

struct ListCase {
    std::vector<std::string> args;
    std::string marker;  // text at one display column on every line that has it ("" : cells by gaps)
    std::string plain;   // the pipe's bytes as they were before the terminal layout (testdata/plain)
    std::size_t gap = 2;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

TEST_F(PersonOutput, ListsAlignOnATerminalAndStayPlainOnAPipe) {
    const ListCase cases[] = {
        {{"latest"}, " 回复", "latest"},
        {{"latest", "--replied"}, " 回复", "latest_replied"},
        {{"top"}, " 回复", "top"},
        {{"unread"}, " 回复", "unread"},
        {{"new-topics"}, " 回复", "new-topics"},
        {{"messages"}, " 回复", "messages"},
        {{"category", "闲聊"}, " 回复", "category"},
        {{"categories"}, "topics:", "categories"},
        {{"search", "保证金"}, "topic=", "search"},
        {{"notify"}, "topic=", "notify"},
        // The exchange's seed moves with the clock: no stored bytes, the plain form is compared with LM_PLAIN.
        {{"coin", "markets"}, "", ""},
        {{"coin", "positions"}, "", ""},
        {{"coin", "orders"}, "", ""},
        {{"coin", "ledger"}, "", ""},
    };
    bool sawWide = false;
    for (const auto& c : cases) {
        if (c.args[0] == "coin" && !hasExchange) continue;
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        const auto pipe = lm->run(c.args);
        ASSERT_EQ(pipe.status, 0) << pipe.err;
        if (!c.plain.empty()) {
            EXPECT_EQ(pipe.out, readFile(std::string(LM_TESTDATA_DIR) + "/plain/" + c.plain + ".txt"));
        }
        // LM_PLAIN=1: the pipe's form on a terminal too.
        const auto plain = runOnTerminal(envWith({{"LM_PLAIN", "1"}}), c.args, 80);
        EXPECT_EQ(plain.status, 0);
        EXPECT_EQ(plain.screen, pipe.out);
        for (unsigned short columns : {80, 120}) {
            SCOPED_TRACE(columns);
            const auto term = runOnTerminal(lm->env, c.args, columns);
            ASSERT_EQ(term.status, 0) << term.screen;
            const auto lines = splitLines(term.screen);
            ASSERT_FALSE(lines.empty());
            int markerColumn = -1;
            std::vector<int> header;
            for (const auto& line : lines) {
                EXPECT_LE(width(line), columns) << line;
                if (width(line) != static_cast<int>(render::stripANSI(line).size())) sawWide = true;
                if (!c.marker.empty()) {
                    const auto at = line.find(c.marker);
                    if (at == std::string::npos) continue;
                    const int column = width(line.substr(0, at));
                    if (markerColumn < 0) markerColumn = column;
                    EXPECT_EQ(column, markerColumn) << line;
                } else if (line.find("页") == std::string::npos || line.find("共") == std::string::npos) {
                    const auto starts = cellStarts(line, c.gap);
                    if (header.empty()) {
                        header = starts;
                    } else {
                        EXPECT_EQ(starts, header) << line;
                    }
                }
            }
        }
    }
    EXPECT_TRUE(sawWide);
    EXPECT_TRUE(hasExchange);  // the sandbox's titles and labels are Chinese: the check measured wide text
}

TEST_F(PersonOutput, PostsTitlesDatesAndLabelsForAPerson) {
    // A title's entities: the forum's text on a pipe, decoded on a terminal.
    const auto pipe = lm->run({"read", "112"});
    ASSERT_EQ(pipe.status, 0);
    EXPECT_NE(pipe.out.find("&amp;"), std::string::npos);
    auto term = runOnTerminal(lm->env, {"read", "112"}, 80);
    EXPECT_NE(term.screen.find("保证金 & 杠杆 <逐仓>"), std::string::npos) << term.screen;
    EXPECT_EQ(term.screen.find("&amp;"), std::string::npos);

    // The reader's layout with attributes; NO_COLOR and TERM=dumb keep the layout only.
    term = runOnTerminal(lm->env, {"read", "110"}, 80);
    const std::string layout = render::stripANSI(term.screen);
    EXPECT_NE(layout.find("│ 引用的一段话。"), std::string::npos) << term.screen;
    EXPECT_NE(layout.find("• 第一项"), std::string::npos);
    EXPECT_NE(term.screen.find("\x1b[38;5;173m    fn main() {"), std::string::npos);
    EXPECT_EQ(term.screen.find("</u/demo>"), std::string::npos);
    for (const auto& off : {std::map<std::string, std::string>{{"NO_COLOR", "1"}}, {{"TERM", "dumb"}}}) {
        const auto bare = runOnTerminal(envWith(off), {"read", "110"}, 80);
        EXPECT_EQ(bare.screen.find('\x1b'), std::string::npos);
        EXPECT_EQ(bare.screen, render::stripANSI(term.screen));
    }

    // Dates of another year carry it on a terminal only.
    term = runOnTerminal(lm->env, {"latest", "--page", "1"}, 120);
    EXPECT_NE(term.screen.find("2019-11-15 17:56"), std::string::npos) << term.screen;
    EXPECT_EQ(lm->run({"latest", "--page", "1"}).out.find("2019-"), std::string::npos);

    if (hasExchange) {
        term = runOnTerminal(lm->env, {"coin", "reward", "today"}, 80);
        EXPECT_NE(term.screen.find("预计奖励 (LMC)"), std::string::npos) << term.screen;
        EXPECT_NE(term.screen.find("1234567\n"), std::string::npos);
        EXPECT_EQ(term.screen.find("rawScore"), std::string::npos);
        EXPECT_NE(lm->run({"coin", "reward", "today"}).out.find("rawScore: 1.234567e+06"), std::string::npos);
    }
}

TEST_F(PersonOutput, PagesOutOfRangeAreToldOnATerminal) {
    auto term = runOnTerminal(lm->env, {"latest", "--page", "-1"}, 80);
    EXPECT_EQ(term.status, 1);
    EXPECT_EQ(term.screen, "页码不能小于 0\n");
    term = runOnTerminal(lm->env, {"latest", "--page", "999"}, 80);
    EXPECT_EQ(term.status, 0);
    EXPECT_EQ(term.screen, "没有更多主题\n");
    // A pipe, and --json, as before: the request goes out, an empty page prints nothing.
    sandbox->reset();
    const auto pipe = lm->run({"latest", "--page", "999"});
    EXPECT_EQ(pipe.status, 0);
    EXPECT_EQ(pipe.out, "");
    EXPECT_EQ(pipe.err, "");
    term = runOnTerminal(lm->env, {"latest", "--json", "--page", "-1"}, 80);
    EXPECT_NE(term.screen.find("\"Topics\""), std::string::npos) << term.screen;
}

TEST_F(PersonOutput, ALoginIsCheckedBeforeAnyPrompt) {
    ASSERT_EQ(lm->run({"logout"}).status, 0);
    sandbox->reset();
    const std::vector<std::vector<std::string>> commands = {
        {"like", "5004"}, {"reply", "110"}, {"new", "--title", "t"}, {"notify"}, {"unread"}};
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        const auto r = lm->run(args, "y\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");  // no [y/N], no editor
        EXPECT_EQ(r.err, "需要登录：请先运行 lm login\n");
    }
    EXPECT_TRUE(sandbox->requests().empty());
}

}  // namespace
}  // namespace lm::testing
