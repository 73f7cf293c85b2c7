// Redirects: the forum client follows them only within the forum's origin, and never re-sends a
// write's method, body or token.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "api/client.hpp"
#include "http/url.hpp"
#include "harness.hpp"

namespace lm::testing {
namespace {

using nlohmann::json;

constexpr const char* kPassword = "larkmoor-demo";

class Redirects : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        forum = new Sandbox();
        elsewhere = new Sandbox();
    }
    static void TearDownTestSuite() {
        delete forum;
        delete elsewhere;
    }
    void SetUp() override {
        forum->reset();
        forum->clearFault();
        elsewhere->reset();
        lm = std::make_unique<LmEnv>(*forum);
    }
    static void redirect(const std::string& path, const std::string& method, int status, const std::string& to) {
        forum->fault("kind=redirect&path=" + http::QueryEscape(path) + "&method=" + method +
                     "&status=" + std::to_string(status) + "&location=" + http::QueryEscape(to));
    }
    static std::string hostOf(const Sandbox& s) { return s.url().substr(std::string("http://").size()); }

    static Sandbox* forum;
    static Sandbox* elsewhere;
    std::unique_ptr<LmEnv> lm;
};
Sandbox* Redirects::forum = nullptr;
Sandbox* Redirects::elsewhere = nullptr;

TEST_F(Redirects, ToAnotherHostAreRefusedForReadsAndWritesAndTheOtherHostHearsNothing) {
    auto r = lm->run({"login", "--username", "demo", "--password-stdin"}, std::string(kPassword) + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string stored = lm->readSession();
    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        // A read: the session cookie must not follow.
        redirect("/session/current.json", "GET", status, elsewhere->url() + "/session/current.json");
        r = lm->run({"me"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("redirect to another host refused: " + hostOf(*elsewhere)), std::string::npos) << r.err;

        // A login: the password, the token and the cookie must not follow.
        redirect("/session", "POST", status, elsewhere->url() + "/session");
        r = lm->run({"login", "--username", "demo", "--password-stdin"}, std::string(kPassword) + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("redirect to another host refused: " + hostOf(*elsewhere)), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");

        EXPECT_EQ(elsewhere->requests().size(), 0u) << elsewhere->requests().dump(2);
        EXPECT_EQ(lm->readSession(), stored);
        forum->clearFault();
    }
}

// The same host on another port is another origin (cookies do not tell ports apart, so only the client
// can): every command that carries the forum's cookies, token or password, and the exchange's token, is
// refused there, over http and over https, for every redirect status.
TEST_F(Redirects, TheSameHostOnAnotherPortIsAnotherOrigin) {
    auto r = lm->run({"login", "--username", "demo", "--password-stdin"}, std::string(kPassword) + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string port = elsewhere->url().substr(elsewhere->url().rfind(':') + 1);
    struct Command {
        std::vector<std::string> args;
        std::string path, method;
    };
    const std::vector<Command> commands = {
        {{"me"}, "/session/current.json", "GET"},
        {{"login", "--username", "demo", "--password-stdin"}, "/session", "POST"},
        {{"like", "--yes", "5004"}, "/post_actions.json", "POST"},
        {{"notify", "--mark-read", "--yes"}, "/notifications/mark-read.json", "PUT"},
    };
    int cases = 0;
    for (const std::string scheme : {"http", "https"}) {
        for (int status : {301, 302, 303, 307, 308}) {
            for (const auto& c : commands) {
                SCOPED_TRACE(scheme + " " + std::to_string(status) + " " + c.args[0]);
                ++cases;
                redirect(c.path, c.method, status, scheme + "://127.0.0.1:" + port + c.path);
                r = lm->run(c.args, std::string(kPassword) + "\n");
                EXPECT_EQ(r.status, 1);
                EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
                forum->clearFault();
            }
        }
    }
    EXPECT_EQ(cases, 40);
    EXPECT_EQ(elsewhere->requests().size(), 0u) << elsewhere->requests().dump(2);

    if (forum->exchangeUrl().empty() || elsewhere->exchangeUrl().empty()) return;
    forum->resetExchange();
    r = lm->run({"coin", "auth", "login"});
    ASSERT_EQ(r.status, 0) << r.err;
    elsewhere->resetExchange();
    const std::string exchange_port = elsewhere->exchangeUrl().substr(elsewhere->exchangeUrl().rfind(':') + 1);
    for (const std::string scheme : {"http", "https"}) {
        for (int status : {301, 302, 303, 307, 308}) {
            SCOPED_TRACE(scheme + " " + std::to_string(status) + " coin me");
            forum->exchangeFault("kind=redirect&path=/api/lmc/exchange/me&status=" + std::to_string(status) +
                                 "&location=" + http::QueryEscape(scheme + "://127.0.0.2:" + exchange_port + "/api/lmc/exchange/me"));
            r = lm->run({"coin", "me"});
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
            forum->clearExchangeFault();
        }
    }
    EXPECT_EQ(elsewhere->exchangeRequests().size(), 0u) << elsewhere->exchangeRequests().dump(2);
}

TEST_F(Redirects, WithinTheOriginAReadIsFollowedAndAWriteIsNeverReplayed) {
    char tmpl[] = "/tmp/lm-redirect-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    auto client = api::NewClient(forum->url(), dir + "/session.json");
    ASSERT_TRUE(client) << client.error().message;
    const Context ctx = Context::Background();
    ASSERT_TRUE((*client)->Login(ctx, "demo", kPassword));

    // A read moved within the forum is followed, with the session.
    redirect("/session/current.json", "GET", 301, forum->url() + "/session/current.json?moved=1");
    auto me = (*client)->CurrentUser(ctx);
    ASSERT_TRUE(me) << me.error().message;
    EXPECT_EQ(me->Username, "demo");

    // A write answered with 301, 302 or 303 continues as a GET without body, type or token.
    for (int status : {301, 302, 303}) {
        SCOPED_TRACE(status);
        forum->reset();
        redirect("/notifications/mark-read.json", "PUT", status, "/session/current.json");
        auto put = (*client)->MarkNotificationsRead(ctx);
        ASSERT_TRUE(put) << put.error().message;
        const json reqs = forum->requests();
        ASSERT_EQ(reqs.size(), 2u) << reqs.dump(2);
        EXPECT_EQ(reqs[1]["method"], "GET");
        EXPECT_EQ(reqs[1]["path"], "/session/current.json");
        EXPECT_EQ(reqs[1]["body"], "");
        EXPECT_FALSE(reqs[1]["headers"].contains("x-csrf-token"));
        EXPECT_FALSE(reqs[1]["headers"].contains("content-type"));
        EXPECT_NE(reqs[1]["headers"].value("cookie", ""), "");
    }
    // 307 and 308 would have to re-send the write: refused.
    for (int status : {307, 308}) {
        SCOPED_TRACE(status);
        forum->reset();
        redirect("/session", "POST", status, "/session?again=1");
        auto login = (*client)->Login(ctx, "demo", kPassword);
        ASSERT_FALSE(login);
        EXPECT_NE(login.error().message.find("would re-send the request"), std::string::npos) << login.error().message;
        EXPECT_EQ(forum->requests().size(), 2u);  // the token, the refused login; nothing re-sent
    }
    std::filesystem::remove_all(dir);
}

// The transport options another client builds on: a chain across hosts with a jar of its own,
// and a transport without any jar.
TEST(TransportOptions, AnyHostFollowsAcrossHostsWithTheJarDecidingPerHost) {
    Sandbox forum, exchange;
    exchange.fault("kind=redirect&path=/auth/start&status=302&location=" +
                   http::QueryEscape(forum.url() + "/session/csrf.json"));
    http::TransportOptions options;
    options.timeout = std::chrono::seconds(30);
    options.redirects = http::RedirectPolicy::AnyHost;
    options.headers = {"User-Agent: larkmoor-tui/0.3 coin-cli"};
    http::Transport chain(options);
    const auto forum_url = *http::ParseURL(forum.url());
    chain.SetCookies(forum_url, {{"_t", "forum-login", "", "", {}, false, false}});
    // Cookies do not tell ports apart: the exchange is reached by another host name.
    const std::string exchange_url = "http://localhost:" + exchange.url().substr(exchange.url().rfind(':') + 1);
    const http::HttpRequest start{"GET", exchange_url + "/auth/start?mode=interactive", {"X-Own: only-here"}, {}};
    auto reply = chain.Do(Context::Background(), start);
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->url, forum.url() + "/session/csrf.json");

    const json first = exchange.requests();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_FALSE(first[0]["headers"].contains("cookie"));  // the forum's cookie stays with the forum
    EXPECT_EQ(first[0]["headers"]["x-own"], "only-here");
    EXPECT_EQ(first[0]["headers"]["user-agent"], "larkmoor-tui/0.3 coin-cli");
    const json second = forum.requests();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]["headers"]["cookie"], "_t=forum-login");
    EXPECT_FALSE(second[0]["headers"].contains("x-own"));  // request headers stay with their origin
    EXPECT_EQ(second[0]["headers"]["user-agent"], "larkmoor-tui/0.3 coin-cli");
    // The cookie the forum set on the way is in the chain's jar.
    bool session_cookie = false;
    for (const auto& c : chain.Cookies(forum_url)) session_cookie |= c.Name == "_forum_session";
    EXPECT_TRUE(session_cookie);

    options.cookieJar = false;
    http::Transport jarless(options);
    jarless.SetCookies(forum_url, {{"_t", "forum-login", "", "", {}, false, false}});
    forum.reset();
    ASSERT_TRUE(jarless.Do(Context::Background(), {"GET", forum.url() + "/session/csrf.json", {}, {}}));
    EXPECT_FALSE(forum.requests()[0]["headers"].contains("cookie"));
    EXPECT_TRUE(jarless.Cookies(forum_url).empty());
}

}  // namespace
}  // namespace lm::testing
