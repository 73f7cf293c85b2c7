// Writes and the session file: a write the forum took is never reported as failed because the session
// could not be saved, and nothing a hostile or refusing forum sends ends up in the file unchecked.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "harness.hpp"

namespace lm::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kPassword = "larkmoor-demo";

ProcessResult login(const LmEnv& lm, const std::string& password = kPassword) {
    return lm.run({"login", "--username", "demo", "--password-stdin"}, password + "\n");
}

std::size_t requestsTo(Sandbox& sandbox, const std::string& method, const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : sandbox.requests()) n += r["method"] == method && r["path"] == path ? 1 : 0;
    return n;
}

// The lock file turned into a directory: no save can take the lock.
std::string breakSaves(const LmEnv& lm) {
    const std::string lock = lm.sessionPath() + ".lock";
    fs::remove(lock);
    fs::create_directory(lock);
    return "警告: 会话未能保存: open " + lock + ": is a directory\n";
}

TEST(SessionWrites, AWriteTheForumTookSucceedsWhenItsSessionCannotBeSaved) {
    // Every reply renews the session cookie, so every command saves.
    Sandbox sandbox({"--rotate-session", "1"});
    LmEnv lm(sandbox);
    ASSERT_EQ(login(lm).status, 0);
    const std::string warning = breakSaves(lm);
    const std::string before = lm.readSession();
    struct Case {
        std::vector<std::string> args;
        std::string method, path, out_start;
    };
    const Case cases[] = {
        {{"reply", "--body", "hi", "--yes", "101"}, "POST", "/posts.json", "已发送: topic=101 post="},
        {{"new", "--title", "新主题", "--body", "正文", "--yes"}, "POST", "/posts.json", "已创建: topic="},
        {{"like", "--yes", "5004"}, "POST", "/post_actions.json", "已点赞\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        sandbox.reset();
        auto r = lm.run(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.starts_with(c.out_start)) << r.out;
        EXPECT_EQ(r.err, warning);
        EXPECT_EQ(requestsTo(sandbox, c.method, c.path), 1u);
    }
    // A read (a read-only configuration folder, a forum that rotates its cookies) still prints its
    // result, with the same warning.
    auto r = lm.run({"latest"});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.out.empty());
    EXPECT_EQ(r.err, warning);
    EXPECT_EQ(lm.readSession(), before);
}

TEST(SessionWrites, MarkingReadSucceedsWhenItsSessionCannotBeSaved) {
    // Every third reply renews the cookie: the login's (1), the list's (2), then the marking's (3), so
    // only the write's save is attempted.
    Sandbox sandbox({"--rotate-session", "3"});
    LmEnv lm(sandbox);
    ASSERT_EQ(login(lm).status, 0);
    const std::string warning = breakSaves(lm);
    sandbox.reset();
    auto r = lm.run({"notify", "--mark-read", "--yes"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.ends_with("已标记通知为已读\n")) << r.out;
    EXPECT_EQ(r.err, warning);
    EXPECT_EQ(requestsTo(sandbox, "PUT", "/notifications/mark-read.json"), 1u);
}

TEST(SessionWrites, ARefusedLoginLeavesTheFileAsItWas) {
    Sandbox sandbox({"--rotate-session", "1"});
    LmEnv lm(sandbox);
    // From a clean state: no file at all, although the forum set a session cookie.
    auto r = login(lm, "wrong");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(lm.sessionPath()));
    // Logged in: byte for byte the same, although every reply renewed the cookie.
    ASSERT_EQ(login(lm).status, 0);
    const std::string before = lm.readSession();
    r = login(lm, "wrong");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lm.readSession(), before);
}

TEST(SessionWrites, ATokenWithControlCharactersIsRefused) {
    Sandbox sandbox;
    LmEnv lm(sandbox);
    fs::create_directories(lm.configDir());
    const std::string file = lm.configDir() + "/../csrf.json";
    std::ofstream(file) << R"({"csrf": "abc\r\nX-Injected: 1"})";
    sandbox.fault("kind=file&count=-1&path=/session/csrf.json&file=" + file);
    auto r = login(lm);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "server returned an invalid csrf token\n");
    EXPECT_EQ(requestsTo(sandbox, "POST", "/session"), 0u);
    EXPECT_FALSE(fs::exists(lm.sessionPath()));
}

TEST(SessionWrites, ManyCookiesNeverGrowTheFilePastWhatALoadAccepts) {
    Sandbox sandbox;
    LmEnv lm(sandbox);
    ASSERT_EQ(login(lm).status, 0);
    // Every reply sets fifty new cookies: without a bound the file grows by each command's fifty.
    sandbox.fault("kind=cookies&size=50&count=-1");
    for (int i = 0; i < 8; ++i) {
        auto r = lm.run({"me"});
        ASSERT_EQ(r.status, 0) << i << ": " << r.err;
        EXPECT_TRUE(r.out.starts_with("demo  TL")) << r.out;
    }
    const std::string text = lm.readSession();
    EXPECT_LT(text.size(), std::size_t{1} << 20);
    const auto cookies = json::parse(text)["cookies"];
    EXPECT_LE(cookies.size(), 50u);
    bool login_cookie = false;
    for (const auto& c : cookies) login_cookie = login_cookie || c["name"] == "_t";
    EXPECT_TRUE(login_cookie);
}

}  // namespace
}  // namespace lm::testing
