// Long output on a terminal goes through the user's pager; pipes, --no-pager and an empty LM_PAGER never page.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "terminal_run.hpp"

namespace lm::testing {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing capture shows up as a failed
// comparison and not as an exception.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}


class Pager : public ::testing::Test {
protected:
    // One sandbox serves the whole suite, while SetUp gives each test its own LmEnv, so changes to
    // `lm->env` end with the test.
    static void SetUpTestSuite() { sandbox = new Sandbox(); }
    static void TearDownTestSuite() {
        delete sandbox;
        sandbox = nullptr;
    }
    void SetUp() override {
        lm = std::make_unique<LmEnv>(*sandbox);
        auto r = lm->run({"login", "--username", "demo", "--password-stdin"}, "larkmoor-demo\n");
        ASSERT_EQ(r.status, 0) << r.err;
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
        char tmpl[] = "/tmp/lm-pager-XXXXXX";
        dir = mkdtemp(tmpl);
        // A pager that keeps its arguments, its LESS and what it was given to show.
        pager = dir / "fake pager";
        // `paged` comes into being only when the script runs, which is what paged() relies on. The
        // temporary stream closes at the end of the statement, so the script is complete before
        // anything executes it.
        std::ofstream(pager) << "#!/bin/sh\nprintf '%s|%s\\n' \"$*\" \"$LESS\" > '" << (dir / "args").string()
                             << "'\ncat > '" << (dir / "paged").string() << "'\n";
        chmod(pager.c_str(), 0700);
        topic = lm->run({"read", "110"});
        ASSERT_EQ(topic.status, 0) << topic.err;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The file outlasts the run that made it: a test that checks for paging twice has to remove it
    // in between.
    bool paged() const { return fs::exists(dir / "paged"); }
    static Sandbox* sandbox;
    std::unique_ptr<LmEnv> lm;
    fs::path dir, pager;
    ProcessResult topic;  // `lm read 110` through a pipe
};
Sandbox* Pager::sandbox = nullptr;

TEST_F(Pager, TallTextOnATerminalGoesThroughThePager) {
    auto env = lm->env;
    env["LM_PLAIN"] = "1";  // the text as the pipe has it, to compare
    env["LM_PAGER"] = "'" + pager.string() + "' --quit-at-eof";
    auto r = runOnTerminal(env, {"read", "110"}, 80, 10);
    EXPECT_EQ(r.status, 0) << r.screen;
    ASSERT_TRUE(paged()) << r.screen;
    EXPECT_EQ(readFile(dir / "paged"), topic.out);
    // The test sets no LESS here, and the pager is expected to see FRX.
    EXPECT_EQ(readFile(dir / "args"), "--quit-at-eof|FRX\n");
    // The fake pager prints nothing, so topic text on the screen would mean it was written past
    // the pager.
    EXPECT_EQ(r.screen.find("回复:"), std::string::npos);

    // PAGER when LM_PAGER is unset; the user's own LESS is left alone.
    fs::remove(dir / "paged");
    env.erase("LM_PAGER");
    env["PAGER"] = pager.string();
    env["LESS"] = "-i";
    r = runOnTerminal(env, {"latest"}, 80, 5);
    EXPECT_EQ(r.status, 0) << r.screen;
    EXPECT_TRUE(paged()) << r.screen;
    EXPECT_EQ(readFile(dir / "args"), "|-i\n");
}

TEST_F(Pager, NeverPagedWhenTurnedOffShortOrPiped) {
    struct Case {
        const char* name;
        std::string lm_pager;
        std::vector<std::string> args;
        unsigned short rows;
    };
    const Case cases[] = {
        {"--no-pager before the command", "pager", {"--no-pager", "read", "110"}, 10},
        {"--no-pager of the command", "pager", {"read", "--no-pager", "110"}, 10},
        {"empty LM_PAGER", "", {"read", "110"}, 10},
        {"fits on the screen", "pager", {"read", "110"}, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto env = lm->env;
        // `pager` in the table stands for the script's path, known only at run time; the empty
        // value goes through as it is.
        env["LM_PAGER"] = c.lm_pager == "pager" ? pager.string() : c.lm_pager;
        auto r = runOnTerminal(env, c.args, 80, c.rows);
        EXPECT_EQ(r.status, 0) << r.screen;
        // Nothing removes the file between cases, so a case that pages also fails the ones after
        // it.
        EXPECT_FALSE(paged());
        EXPECT_NE(r.screen.find("回复:"), std::string::npos);
    }
    lm->env["LM_PAGER"] = pager.string();
    auto r = lm->run({"read", "110"});
    EXPECT_EQ(r.out, topic.out);
    EXPECT_FALSE(paged());
}

TEST_F(Pager, APagerThatQuitsEarlyOrCannotStartIsNoError) {
    auto env = lm->env;
    // In turn: a program that exits without reading its input, one that does not exist, and a
    // value whose quote is not closed.
    for (const std::string value : {"true", "no-such-pager --x", "'unterminated"}) {
        SCOPED_TRACE(value);
        env["LM_PAGER"] = value;
        auto r = runOnTerminal(env, {"read", "110"}, 80, 5);
        EXPECT_EQ(r.status, 0) << r.screen;
        // A pager that cannot be started leaves the text on the terminal.
        if (value != "true") {
            EXPECT_NE(r.screen.find("回复:"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace lm::testing
