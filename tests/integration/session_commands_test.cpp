// The real `lm` binary against the sandbox forum.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness.hpp"

namespace lm::testing {
namespace {

using nlohmann::json;

constexpr const char* kPassword = "larkmoor-demo";

// Masks off the file type bits, so a regular file's 0100600 compares as 0600.
unsigned mode(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// The first newline must also be the last character: "a\n" passes, while "a\nb\n" fails because
// find gives 1 and size - 1 is 3. The empty check comes first since back() on an empty string is
// undefined.
bool oneLine(const std::string& s) { return !s.empty() && s.back() == '\n' && s.find('\n') == s.size() - 1; }

// One forum serves the whole suite, so SetUp must clear the recorded requests and any fault left
// by an earlier test. Each test gets its own LmEnv, so no login carries over.
class SessionCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sandbox = new Sandbox(); }
    static void TearDownTestSuite() {
        delete sandbox;
        sandbox = nullptr;
    }
    void SetUp() override {
        sandbox->reset();
        sandbox->clearFault();
        lm = std::make_unique<LmEnv>(*sandbox);
    }
    // A failed ASSERT here returns only from this helper, not from the calling test, so a caller
    // that depends on the login should check the session as well.
    void login() {
        auto r = lm->run({"login", "--username", "demo", "--password-stdin"}, std::string(kPassword) + "\n");
        ASSERT_EQ(r.status, 0) << r.err;
    }
    static Sandbox* sandbox;
    std::unique_ptr<LmEnv> lm;
};
Sandbox* SessionCommands::sandbox = nullptr;

TEST_F(SessionCommands, LoginWithoutPromptsThenMeThenLogoutTwice) {
    // The password is padded with spaces on purpose: the body checked below holds it without them,
    // so the command must trim the line.
    auto r = lm->run({"login", "--username", "demo", "--password-stdin"}, std::string("  ") + kPassword + "  \n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with("已登录: demo (TL")) << r.out;

    // What went over the wire: a token request, then the login carrying that token.
    const json reqs = sandbox->requests();
    // Must stop the test on a mismatch, because reqs[1] is indexed below and reading past the end
    // of a const json array is undefined.
    ASSERT_EQ(reqs.size(), 2u) << reqs.dump(2);
    EXPECT_EQ(reqs[0]["method"], "GET");
    EXPECT_EQ(reqs[0]["path"], "/session/csrf.json");
    EXPECT_FALSE(reqs[0]["headers"].contains("x-csrf-token"));
    EXPECT_FALSE(reqs[0]["headers"].contains("content-type"));
    EXPECT_EQ(reqs[1]["method"], "POST");
    EXPECT_EQ(reqs[1]["path"], "/session");
    EXPECT_EQ(reqs[1]["body"], std::string("login=demo&password=") + kPassword);
    EXPECT_EQ(reqs[1]["headers"]["content-type"], "application/x-www-form-urlencoded");
    EXPECT_FALSE(reqs[1]["headers"].value("x-csrf-token", "").empty());
    for (const auto& req : reqs) {
        EXPECT_EQ(req["headers"]["accept"], "application/json");
        EXPECT_EQ(req["headers"]["user-agent"], "larkmoor-tui/0.1");
        EXPECT_EQ(req["headers"]["x-requested-with"], "XMLHttpRequest");
    }

    const json session = json::parse(lm->readSession());
    EXPECT_EQ(session["base_url"], sandbox->url());
    EXPECT_EQ(session["username"], "demo");
    // The saved token is the one the login was sent with, so later commands can use it again.
    EXPECT_EQ(session["csrf"], reqs[1]["headers"]["x-csrf-token"]);
    EXPECT_FALSE(session["cookies"].empty());
    EXPECT_EQ(lm->readSession().find(kPassword), std::string::npos);
    EXPECT_EQ(mode(lm->sessionPath()), 0600u);
    // Cutting the path at its last slash gives the folder that holds the session file, which must
    // be closed to other users too.
    EXPECT_EQ(mode(lm->sessionPath().substr(0, lm->sessionPath().rfind('/'))), 0700u);

    r = lm->run({"me", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("demo  TL")) << r.out;
    EXPECT_NE(r.out.find("  未读通知:"), std::string::npos);
    // The same count as the unread rows `lm notify` lists: the private message (high priority) too.
    auto notify = lm->run({"notify", "--json"});
    ASSERT_EQ(notify.status, 0) << notify.err;
    int unread = 0;
    for (const auto& n : nlohmann::json::parse(notify.out)) unread += n["read"] == false ? 1 : 0;
    // The newline after the number makes the match exact: a count of 3 does not match a line that
    // ends in 31.
    EXPECT_NE(r.out.find("  未读通知:" + std::to_string(unread) + "\n"), std::string::npos) << r.out << unread;
    // Without an unread row the comparison above would only show that zero equals zero.
    EXPECT_GT(unread, 0);

    // The second round has no session left to delete and must still succeed with the same words.
    for (int i = 0; i < 2; ++i) {
        r = lm->run({"logout"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "已登出，本地 session 已删除\n");
    }
    EXPECT_EQ(lm->readSession(), "");
    r = lm->run({"me"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(oneLine(r.err)) << r.err;
}

TEST_F(SessionCommands, PromptsForTheUserNameAndReadsThePasswordFromStdin) {
    // Without --username the first input line is the name and the second the password. Input is
    // not echoed, so the success line follows the prompt on the same line.
    auto r = lm->run({"login", "--password-stdin"}, std::string("demo\n") + kPassword + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("用户名: 已登录: demo")) << r.out;
}

TEST_F(SessionCommands, WrongPasswordFailsWithOneLine) {
    auto r = lm->run({"login", "--username", "demo", "--password-stdin"}, "wrong\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(oneLine(r.err)) << r.err;
    EXPECT_EQ(r.out, "");
    r = lm->run({"me"});
    EXPECT_EQ(r.status, 1);
}

TEST_F(SessionCommands, PasswordNeedsATerminalWithoutPasswordStdin) {
    // The password is offered on a pipe, which must be refused before anything goes to the forum,
    // hence the empty request list.
    auto r = lm->run({"login", "--username", "demo"}, kPassword);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "密码: \n");
    EXPECT_EQ(r.err, "读取密码失败: 标准输入不是终端（在脚本中请使用 --password-stdin）\n");
    EXPECT_TRUE(sandbox->requests().empty());
}

TEST(ForumText, NamesWithEscapeSequencesCannotDriveTheTerminal) {
    // The forum decides the user name `me` and `login` print; here it carries a title-setting
    // OSC sequence and a screen-clearing CSI.
    const std::string evil = "ev\x1b]0;pwned\x07il\x1b[2J";
    // Needs a sandbox of its own, since the user name is set when the forum starts.
    Sandbox sandbox({"--user", evil});
    LmEnv lm(sandbox);
    auto r = lm.run({"login", "--username", evil, "--password-stdin"}, std::string(kPassword) + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // ESC and BEL each become one U+FFFD, and the printable rest of each sequence stays as plain
    // text.
    const std::string shown = "ev\uFFFD]0;pwned\uFFFDil\uFFFD[2J";
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_NE(r.out.find(shown), std::string::npos) << r.out;
    r = lm.run({"me"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with(shown + "  TL")) << r.out;
}

TEST_F(SessionCommands, InjectedFaultsFailCleanlyAndLeaveTheSessionAlone) {
    login();
    const std::string before = lm->readSession();
    ASSERT_FALSE(before.empty());
    // Holds only the start of the message, because the rest can vary; oneLine checks the end.
    struct Case {
        const char* query;
        const char* want_start;
    };
    std::vector<Case> cases = {
        {"kind=html500", "HTTP 500"},
        {"kind=empty502", "HTTP 502\n"},
        {"kind=badjson", "decode /session/current.json: "},
        {"kind=drop", "Get \""},
        // Waits out the client's time limit, shortened for the test.
        {"kind=slow&delay_ms=4000", "Get \""},
    };
    // 1500 ms is well below the 4000 ms delay of the slow case, so the client gives up before the
    // reply comes.
    lm->shortenTimeLimits(1500);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // The fault is tied to the path that `lm me` asks for, and is cleared after each case so
        // that it cannot reach the next one.
        sandbox->fault(std::string(c.query) + "&path=/session/current.json&count=1");
        auto r = lm->run({"me"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(oneLine(r.err)) << r.err;
        EXPECT_TRUE(r.err.starts_with(c.want_start)) << r.err;
        EXPECT_EQ(lm->readSession(), before);
        sandbox->clearFault();
    }
    // The same stored session must still work once the faults are gone, with no new login.
    auto r = lm->run({"me"});
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
}  // namespace lm::testing
