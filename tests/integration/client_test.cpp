// The forum client's request core against the sandbox: tokens, form bodies and request counts.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/client.hpp"
#include "harness.hpp"

namespace lm::testing {
namespace {

using nlohmann::json;

class ClientAgainstSandbox : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/lm-client-XXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/session.json";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::unique_ptr<api::Client> client() {
        auto c = api::NewClient(sandbox.url(), path);
        EXPECT_TRUE(c) << c.error().message;
        return std::move(*c);
    }
    std::vector<std::string> paths() {
        std::vector<std::string> out;
        for (const auto& r : sandbox.requests()) out.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
        return out;
    }
    Sandbox sandbox;
    std::string dir, path;
    const Context ctx = Context::Background();
};

using Paths = std::vector<std::string>;

TEST_F(ClientAgainstSandbox, RefusedLoginFailsWithTheForumsWordsAndAUserlessReplyAsksWhoIsIn) {
    auto c = client();
    auto refused = c->Login(ctx, "a b&c=d", "p&=x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "用户名、电子邮件或密码不正确");
    const json reqs = sandbox.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1]["body"], "login=a+b%26c%3Dd&password=p%26%3Dx");
    EXPECT_EQ(paths(), (Paths{"GET /session/csrf.json", "POST /session"}));
    EXPECT_EQ(c->LoggedInUsername(), "");
    // Neither the password nor the refused attempt's token reaches the session file.
    std::ifstream f(path);
    std::stringstream saved;
    saved << f.rdbuf();
    EXPECT_EQ(saved.str().find("p&=x"), std::string::npos);
    EXPECT_EQ(saved.str().find("csrf"), std::string::npos) << saved.str();

    // A 2xx reply with neither a user nor an error: the client asks who is logged in.
    sandbox.reset();
    sandbox.fault("kind=emptyjson&path=/session&method=POST");
    auto userless = c->Login(ctx, "demo", "larkmoor-demo");
    ASSERT_FALSE(userless);
    EXPECT_EQ(userless.error().message, "您无权查看请求的资源。");
    EXPECT_EQ(paths(), (Paths{"GET /session/csrf.json", "POST /session", "GET /session/current.json"}));

    sandbox.reset();
    auto user = c->Login(ctx, "DEMO@larkmoor.test", "larkmoor-demo");
    ASSERT_TRUE(user) << user.error().message;
    EXPECT_EQ(user->Username, "demo");
    EXPECT_EQ(c->LoggedInUsername(), "demo");
    EXPECT_EQ(paths(), (Paths{"GET /session/csrf.json", "POST /session"}));
}

TEST_F(ClientAgainstSandbox, WritesReuseTheHeldTokenAndFetchOneOnlyWhenNoneIsHeld) {
    {
        auto c = client();
        ASSERT_TRUE(c->Login(ctx, "demo", "larkmoor-demo"));
        sandbox.reset();
        ASSERT_TRUE(c->MarkNotificationsRead(ctx));
        const json reqs = sandbox.requests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0]["method"], "PUT");
        EXPECT_EQ(reqs[0]["body"], "");
        EXPECT_EQ(reqs[0]["headers"]["content-type"], "application/x-www-form-urlencoded");
        EXPECT_FALSE(reqs[0]["headers"].value("x-csrf-token", "").empty());
    }
    // A session file without a token: the next write asks for one first.
    std::ifstream in(path);
    json file = json::parse(in);
    file.erase("csrf");
    std::ofstream(path) << file.dump(2);
    sandbox.reset();
    auto c = client();
    ASSERT_TRUE(c->MarkNotificationsRead(ctx));
    EXPECT_EQ(paths(), (Paths{"GET /session/csrf.json", "PUT /notifications/mark-read.json"}));

    // A GET never carries the token, even when one is held.
    sandbox.reset();
    ASSERT_TRUE(c->CurrentUser(ctx));
    const json reqs = sandbox.requests();
    EXPECT_FALSE(reqs[0]["headers"].contains("x-csrf-token"));
    EXPECT_FALSE(reqs[0]["headers"].contains("content-type"));
}

TEST_F(ClientAgainstSandbox, QueriesAreSortedAndEncoded) {
    auto c = client();
    ASSERT_TRUE(c->Search(ctx, "中文 a&b"));
    const json reqs = sandbox.requests();
    EXPECT_EQ(reqs[0]["query"], "include_blurbs=true&term=%E4%B8%AD%E6%96%87+a%26b");
    // An anonymous success writes the file with the base URL and the session cookie it was given.
    std::ifstream in(path);
    const json file = json::parse(in);
    EXPECT_EQ(file["base_url"], sandbox.url());
    EXPECT_FALSE(file.contains("username"));
}

}  // namespace
}  // namespace lm::testing
