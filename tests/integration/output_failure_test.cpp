// Output that cannot be written fails the command with one line naming the failure; a reader that
// stops early is not a failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared_sandbox.hpp"

namespace lm::testing {
namespace {

class OutputFailure : public SharedSandbox<OutputFailure> {
protected:
    void SetUp() override { freshStart(); }

    // `lm args…` with its standard output set up by the shell redirection `redirect`.
    ProcessResult runRedirected(const std::string& redirect, const std::vector<std::string>& args) {
        std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" " + redirect, LM_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv, lm->env, "");
    }
};

TEST_F(OutputFailure, UnwritableOutputExitsOneWithOneLine) {
    struct Case {
        const char* redirect;
        std::vector<std::string> args;
        const char* reason;
    };
    const Case cases[] = {
        {">/dev/full", {"help"}, "No space left on device"},
        {">/dev/full", {"latest", "--json"}, "No space left on device"},
        {">/dev/full", {"read", "--all", "--json", "900001"}, "No space left on device"},
        {">&-", {"version"}, "Bad file descriptor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.redirect) + " " + c.args[0]);
        const auto r = runRedirected(c.redirect, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("写入输出失败: ") + c.reason + "\n");
    }
    // The same commands with somewhere to write succeed.
    EXPECT_EQ(runRedirected(">/dev/null", {"latest", "--json"}).status, 0);
}

// Ended by SIGPIPE, or, where SIGPIPE is ignored, told EPIPE by the write: silent either way.
TEST_F(OutputFailure, ReaderThatStopsEarlyIsNoError) {
    for (const std::string prefix : {"", "trap '' PIPE; "}) {
        SCOPED_TRACE(prefix);
        const auto r = runProcess(
            {"/bin/sh", "-c", prefix + "\"$0\" read --all 900001 | head -1 >/dev/null", LM_BINARY}, lm->env, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
}  // namespace lm::testing
