// `lm coin auth` against the sandbox: the forum login vouches for the user, the exchange issues the token.
#include <filesystem>
#include <regex>

#include "coin_fixture.hpp"

namespace lm::testing {
namespace {

using nlohmann::json;
using CoinAuth = CoinTest;

TEST_F(CoinAuth, ForumLoginThenExchangeAuthorisation) {
    forumLogin();
    const std::string forum_session = lm->readSession();
    sandbox->reset();
    sandbox->resetExchange();

    auto r = coin({"auth", "login"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::regex_match(r.out, std::regex("LMC 交易所已授权: demo\ntoken 过期时间: "
                                                   "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\n")))
        << r.out;

    // The session file: its keys in order, the exchange origin, the user and expiry from the token.
    const std::string text = lm->readCoinSession();
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    EXPECT_TRUE(text.starts_with("{\n  \"base_url\": ")) << text;
    const json session = json::parse(text);
    EXPECT_LT(text.find("\"base_url\""), text.find("\"username\""));
    EXPECT_LT(text.find("\"username\""), text.find("\"token\""));
    EXPECT_LT(text.find("\"token\""), text.find("\"expires_at\""));
    EXPECT_LT(text.find("\"expires_at\""), text.find("\"created_at\""));
    EXPECT_EQ(session["base_url"], sandbox->exchangeUrl());
    EXPECT_EQ(session["username"], "demo");
    const std::string tok = session["token"];
    ASSERT_FALSE(tok.empty());
    EXPECT_NE(session["expires_at"], "0001-01-01T00:00:00Z");
    EXPECT_EQ(fileMode(lm->coinSessionPath()), 0600u);
    EXPECT_EQ(fileMode(std::filesystem::path(lm->coinSessionPath()).parent_path()), 0700u);
    EXPECT_EQ(r.out.find(tok), std::string::npos);
    EXPECT_EQ(lm->readSession(), forum_session);  // the forum session is only read

    // The forum cookies travelled only on the hop to the forum host; the exchange saw none of them.
    const json forum_session_json = json::parse(forum_session);
    std::vector<std::string> cookie_values;
    for (const auto& c : forum_session_json["cookies"]) cookie_values.push_back(c["value"]);
    ASSERT_FALSE(cookie_values.empty());
    const json forum_reqs = sandbox->requests();
    ASSERT_EQ(forum_reqs.size(), 1u) << forum_reqs.dump(2);
    EXPECT_EQ(forum_reqs[0]["path"], "/auth/lmc");
    for (const auto& v : cookie_values)
        EXPECT_NE(forum_reqs[0]["headers"].value("cookie", "").find(v), std::string::npos);
    const json exchange_reqs = sandbox->exchangeRequests();
    ASSERT_EQ(exchange_reqs.size(), 2u) << exchange_reqs.dump(2);
    EXPECT_EQ(exchange_reqs[0]["path"], "/auth/start");
    EXPECT_EQ(exchange_reqs[0]["query"], "mode=interactive");
    EXPECT_FALSE(exchange_reqs[0]["headers"].contains("cookie"));
    EXPECT_EQ(exchange_reqs[1]["path"], "/auth/callback");
    EXPECT_TRUE(exchange_reqs[1]["headers"].value("cookie", "").starts_with("lmc_auth_state="));
    for (const auto& req : exchange_reqs) {
        EXPECT_EQ(req["headers"]["user-agent"], "larkmoor-tui/0.3 coin-cli");
        EXPECT_FALSE(req["headers"].contains("x-lmc-web-session"));
        for (const auto& v : cookie_values)
            EXPECT_EQ(req["headers"].value("cookie", "").find(v), std::string::npos);
    }

    // Status shows user, origin and expiry, never the token; later requests carry it in the header.
    r = coin({"auth", "status"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("已授权: demo  base=" + sandbox->exchangeUrl() + "\ntoken 过期时间: ")) << r.out;
    EXPECT_EQ(r.out.find(tok), std::string::npos);
    sandbox->resetExchange();
    r = coin({"wallet"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json me = sandbox->exchangeRequests();
    ASSERT_EQ(me.size(), 1u);
    EXPECT_EQ(me[0]["method"], "GET");
    EXPECT_EQ(me[0]["path"], "/api/lmc/exchange/me");
    EXPECT_EQ(me[0]["headers"]["x-lmc-web-session"], tok);
    EXPECT_EQ(me[0]["headers"]["accept"], "application/json");
    EXPECT_EQ(me[0]["headers"]["content-type"], "application/json");
    EXPECT_EQ(me[0]["headers"]["user-agent"], "larkmoor-tui/0.3 coin-cli");
    EXPECT_EQ(r.out.find(tok), std::string::npos);
}

TEST_F(CoinAuth, FailedLoginsLeaveAnEarlierSessionInPlace) {
    auto r = coin({"auth", "login"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "没有论坛登录态，请先运行 `lm login`\n");
    EXPECT_TRUE(sandbox->exchangeRequests().empty());  // no network without a forum login
    EXPECT_EQ(lm->readCoinSession(), "");
    r = coin({"me"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "未登录 LMC 交易所，请先运行 `lm coin auth login`\n");

    authorise();
    const std::string before = lm->readCoinSession();
    const std::string forum_before = lm->readSession();

    // The exchange fails the start page.
    sandbox->exchangeFault("kind=html500&path=/auth/start&count=1");
    r = coin({"auth", "login"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "LMC 授权失败: HTTP 500\n");
    EXPECT_EQ(lm->readCoinSession(), before);

    // The forum no longer knows the cookies: the exchange refuses.
    json forum = json::parse(forum_before);
    for (auto& c : forum["cookies"]) c["value"] = "stale";
    {
        std::ofstream(lm->sessionPath()) << forum.dump(2);
    }
    r = coin({"auth", "login"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "LMC 授权失败: HTTP 401\n");
    EXPECT_EQ(lm->readCoinSession(), before);

    // No forum session at all.
    ASSERT_EQ(lm->run({"logout"}).status, 0);
    r = coin({"auth", "login"});
    EXPECT_EQ(r.err, "没有论坛登录态，请先运行 `lm login`\n");
    EXPECT_EQ(lm->readCoinSession(), before);
    r = coin({"auth", "status"});
    EXPECT_TRUE(r.out.starts_with("已授权: demo  base=")) << r.out;
}

TEST_F(CoinAuth, TheForumCookiesGoOnlyToTheForumsOwnOrigin) {
    forumLogin();
    // Another server on the forum's host, on another port: cookies ignore ports, this sign-in must not.
    Sandbox other;
    sandbox->exchangeFault("kind=redirect&path=/auth/start&location=" + other.url() + "/landing");
    auto r = coin({"auth", "login"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "LMC 授权失败: HTTP 404\n");
    const auto reqs = other.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["path"], "/landing");
    EXPECT_FALSE(reqs[0]["headers"].contains("cookie")) << reqs[0]["headers"].dump();
    // The chain itself still carries them to the forum.
    sandbox->clearExchangeFault();
    r = coin({"auth", "login"});
    ASSERT_EQ(r.status, 0) << r.err;
}

TEST_F(CoinAuth, LogoutRemovesOnlyTheExchangeSession) {
    authorise();
    const std::string forum_before = lm->readSession();
    // What a process killed in the middle of its save leaves behind: the token, in a temporary file.
    const std::string leftover = lm->coinSessionPath() + ".tmp-k1LLed";
    std::filesystem::copy_file(lm->coinSessionPath(), leftover);
    for (int i = 0; i < 2; ++i) {
        auto r = coin({"auth", "logout"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "已删除 LMC 交易所授权\n");
    }
    EXPECT_FALSE(std::filesystem::exists(lm->coinSessionPath()));
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_EQ(lm->readSession(), forum_before);
    EXPECT_EQ(coin({"auth", "status"}).out, "未授权 LMC 交易所\n");
    EXPECT_TRUE(sandbox->exchangeRequests().empty());

    // The next login's save sweeps them too.
    std::ofstream(leftover) << "{\"token\": \"old\"}";
    auto r = coin({"auth", "login"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(leftover));
}

}  // namespace
}  // namespace lm::testing
