// The session file as several real `lm` processes share it: refused logins, logins and logouts
// while other commands run, another forum, killed saves and broken files.
#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "harness.hpp"

namespace lm::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kPassword = "larkmoor-demo";

class SessionFile : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sandbox = new Sandbox(); }
    static void TearDownTestSuite() { delete sandbox; }
    void SetUp() override {
        sandbox->reset();
        sandbox->clearFault();
        lm = std::make_unique<LmEnv>(*sandbox);
    }
    ProcessResult login(const std::string& user, const std::string& password = kPassword) {
        return lm->run({"login", "--username", user, "--password-stdin"}, password + "\n");
    }
    std::string storedUser() {
        const std::string text = lm->readSession();
        if (text.empty()) return "<none>";
        return json::parse(text).value("username", "");
    }
    // Starts `lm me` held up by a slow reply, and returns once the forum has its request.
    std::unique_ptr<RunningProcess> slowMe() {
        sandbox->reset();
        sandbox->fault("kind=slow&delay_ms=1500&path=/session/current.json");
        auto me = lm->start({"me"});
        for (int i = 0; i < 200 && sandbox->requestCount() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return me;
    }
    static Sandbox* sandbox;
    std::unique_ptr<LmEnv> lm;
};
Sandbox* SessionFile::sandbox = nullptr;

TEST_F(SessionFile, ARefusedLoginKeepsTheStoredSessionAndPrintsNoSuccess) {
    ASSERT_EQ(login("demo").status, 0);
    const std::string before = lm->readSession();
    auto r = login("bob", "wrong");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "用户名、电子邮件或密码不正确\n");
    EXPECT_EQ(lm->readSession(), before);
    // From a clean state too: the forum's words, nothing stored about a user.
    ASSERT_EQ(lm->run({"logout"}).status, 0);
    r = login("demo", "wrong");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "用户名、电子邮件或密码不正确\n");
    EXPECT_EQ(lm->readSession().find("username"), std::string::npos);
}

TEST_F(SessionFile, ALogoutDuringARunningCommandStaysALogout) {
    ASSERT_EQ(login("demo").status, 0);
    auto me = slowMe();
    auto out = lm->run({"logout"});
    ASSERT_EQ(out.status, 0) << out.err;
    auto r = me->wait();
    EXPECT_EQ(r.status, 0) << r.err;  // the request itself still went through
    EXPECT_EQ(lm->readSession(), "");
    EXPECT_FALSE(fs::exists(lm->sessionPath()));
}

TEST_F(SessionFile, ALoginDuringARunningCommandIsNotOverwritten) {
    ASSERT_EQ(login("demo").status, 0);
    auto me = slowMe();
    auto in = login("lark");
    ASSERT_EQ(in.status, 0) << in.err;
    auto r = me->wait();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(storedUser(), "lark");
    r = lm->run({"me"});
    EXPECT_TRUE(r.out.starts_with("lark  TL")) << r.out << r.err;
}

TEST_F(SessionFile, AnAnonymousCommandAgainstAnotherForumKeepsTheStoredLogin) {
    ASSERT_EQ(login("demo").status, 0);
    const std::string before = lm->readSession();
    Sandbox other;
    auto env = lm->env;
    env["LM_BASE_URL"] = other.url();
    // The token request succeeds there (and would save an empty session); the login is refused.
    auto r = runProcess({LM_BINARY, "login", "--username", "nobody", "--password-stdin"}, env, "x\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(other.requests().size(), 2u);
    EXPECT_EQ(lm->readSession(), before);
    r = lm->run({"me"});
    EXPECT_TRUE(r.out.starts_with("demo  TL")) << r.out << r.err;
}

TEST_F(SessionFile, SavesKilledHalfwayLeaveNoCookieBehindALogout) {
    // A forum that renews its session cookie on every reply: every command saves, so the kills land
    // in saves too.
    Sandbox rotating({"--rotate-session", "1"});
    lm->env["LM_BASE_URL"] = rotating.url();
    ASSERT_EQ(login("demo").status, 0);
    // Commands killed at every point of their run, saves included.
    for (int i = 0; i < 20; ++i) {
        auto me = lm->start({"me"});
        std::this_thread::sleep_for(std::chrono::milliseconds(i * 4));
        me->kill(SIGKILL);
        me->wait();
        const std::string now = lm->readSession();
        EXPECT_TRUE(json::accept(now)) << now;
    }
    // The file left behind still holds a working session, and a command that runs to its end saves.
    const std::string before = lm->readSession();
    auto r = lm->run({"me"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(lm->readSession(), before);
    // And the leftover of a save killed between writing and renaming, as it would be found.
    const std::string leftover = lm->sessionPath() + ".tmp-k1LLed";
    fs::copy_file(lm->sessionPath(), leftover);
    r = lm->run({"logout"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& entry : fs::directory_iterator(lm->configDir())) {
        std::ifstream f(entry.path());
        const std::string content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content.find("cookies"), std::string::npos) << entry.path();
        EXPECT_EQ(entry.path().filename(), "session.json.lock");
    }
}

TEST_F(SessionFile, ABrokenFileNamesItselfAndTheWayOutAndALoginReplacesIt) {
    fs::create_directories(lm->configDir());
    std::ofstream(lm->sessionPath()) << R"({"base_url": "x", "cookies": [{"name": "_t", "value": "SECRETCOOK)";
    auto r = lm->run({"me"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "会话文件 " + lm->sessionPath() + " 已损坏，请运行 `lm logout` 或重新 `lm login`\n");
    r = login("demo");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(storedUser(), "demo");
    EXPECT_EQ(lm->run({"me"}).status, 0);
}

}  // namespace
}  // namespace lm::testing
