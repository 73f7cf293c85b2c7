// What a server can make the client hold: reply bodies, error texts, the session file.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "harness.hpp"

namespace lm::testing {
namespace {

// Checks that oversized data, whether served by the sandbox or planted on disk, ends in exit
// status 1 and a short, exact message. One sandbox serves the whole suite, so SetUp clears the
// fault left by the test before; a new LmEnv per test gives each an empty configuration.
class Limits : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sandbox = new Sandbox(); }
    static void TearDownTestSuite() { delete sandbox; }
    void SetUp() override {
        sandbox->clearFault();
        lm = std::make_unique<LmEnv>(*sandbox);
    }
    static Sandbox* sandbox;
    std::unique_ptr<LmEnv> lm;
};
Sandbox* Limits::sandbox = nullptr;

TEST_F(Limits, HugeRepliesStopAtTheLimitInBoundedMemory) {
    struct Case {
        const char* name;
        const char* fault;
    };
    const Case cases[] = {
        {"100 MB plain body", "kind=big&size=100000000"},
        {"1 MB of gzip inflating to 1 GiB", "kind=gzipbomb&size=1073741824"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox->fault(std::string(c.fault) + "&path=/session/current.json");
        auto r = lm->run({"me"});
        EXPECT_EQ(r.status, 1);
        // In the gzip case about 1 MB travels, so the 64 MiB limit has to count inflated bytes.
        EXPECT_EQ(r.err, "Get \"" + sandbox->url() + "/session/current.json\": reply too large (over 64 MiB)\n");
        // The body stops at 64 MiB; sanitizer builds add their own overhead on top.
        EXPECT_LT(r.max_rss_kb, 400 * 1024) << r.max_rss_kb;
    }
}

TEST_F(Limits, AHugeErrorBodyIsCutBeforeItReachesTheTerminal) {
    sandbox->fault("kind=big&status=500&size=10000000&path=/session/current.json");
    auto r = lm->run({"me"});
    EXPECT_EQ(r.status, 1);
    // With the ellipsis the text is 300 characters, cut from a body of 10,000,000 bytes.
    std::string want(299, 'x');
    want += "…\n";
    EXPECT_EQ(r.err, want);
}

TEST_F(Limits, ASessionFileOverOneMebibyteIsRefused) {
    auto r = lm->run({"login", "--username", "demo", "--password-stdin"}, "larkmoor-demo\n");
    ASSERT_EQ(r.status, 0) << r.err;
    {
        // The login has created the file; the padding alone is 1,048,576 bytes, so the JSON around
        // it tips it over the limit. The block closes the stream before the next run.
        std::ofstream f(lm->sessionPath(), std::ios::trunc);
        f << R"({"base_url": ")" << sandbox->url() << R"(", "padding": ")" << std::string(1 << 20, 'p') << R"("})";
    }
    r = lm->run({"me"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "会话文件 " + lm->sessionPath() + " 超过 1 MiB，不予读取，请运行 `lm logout` 或重新 `lm login`\n");
}

}  // namespace
}  // namespace lm::testing
