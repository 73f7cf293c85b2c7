// The exchange client against the sandbox exchange: the authorisation chain through the forum, each
// operation's request, the exchange's refusals and injected faults. Orders are counted on the sandbox.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixtures.hpp"
#include "api/client.hpp"
#include "http/transport.hpp"
#include "coin/auth.hpp"
#include "forum_login.hpp"
#include "coin/client.hpp"

namespace lm::coin {
namespace {

using Json = nlohmann::json;

#ifdef LM_SANDBOX_BINARY

// One sandbox process for the whole suite: the forum on 127.0.0.1, the exchange on 127.0.0.2.
class SandboxProcess {
public:
    // Starts the sandbox as a child joined by two pipes: one carries its printed addresses back,
    // the other is its stdin, which holds it alive for as long as this object keeps the write end
    // open. A null token_ttl leaves out the option and with it any choice of token lifetime.
    explicit SandboxProcess(const char* token_ttl = nullptr) {
        int out[2], in[2];
        if (pipe(out) != 0 || pipe(in) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            // The duplicates on 0 and 1 stay open; the four originals must go. If the child kept
            // in[1], it would hold its own stdin open and never see the end of input that tells it
            // to stop.
            for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
            if (token_ttl) {
                // The argument list of execl must end in a null pointer, and the cast is needed
                // because a variadic call does not convert a plain null constant to a pointer.
                execl(LM_SANDBOX_BINARY, LM_SANDBOX_BINARY, "--exit-on-stdin-eof", "--exchange-token-ttl", token_ttl,
                      static_cast<char*>(nullptr));
            } else {
                execl(LM_SANDBOX_BINARY, LM_SANDBOX_BINARY, "--exit-on-stdin-eof", static_cast<char*>(nullptr));
            }
            // Reached only if execl failed. _exit skips the exit handlers and buffered output that
            // the child copied from the test process.
            _exit(127);
        }
        // The parent drops the child's ends. With out[1] still open here, the read loop below
        // would never reach the end of the output.
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        // The forum's URL, then the exchange's (absent when its address could not be bound), then the end.
        std::string lines;
        // Reads until the child closes its stdout, so the constructor returns only once the
        // addresses have been printed and no polling is needed.
        char c;
        while (read(out[0], &c, 1) == 1) lines += c;
        close(out[0]);
        std::istringstream text(lines);
        std::getline(text, forum);
        // With no second line this leaves the string empty, which the tests take as the sign to
        // skip.
        std::getline(text, exchange);
    }
    ~SandboxProcess() {
        // Closing the pipe asks the child to exit; waitpid then collects it. In the other order
        // the wait would never end, as the child would still be waiting for its stdin to close.
        close(stdin_);
        int status;
        waitpid(pid_, &status, 0);
    }

    // The control API of one side.
    std::string control(const std::string& origin, const std::string& method, const std::string& path) {
        // Shared by every sandbox object in the process. The "Connection: close" header keeps
        // control calls from leaving connections open. A transport failure throws, because gtest's
        // ASSERT macros cannot be used in a function that returns a value; the body is returned
        // whatever the HTTP status.
        static http::Transport transport(std::chrono::seconds(10));
        auto res = transport.Do(Context::Background(), {method, origin + path, {"Connection: close"}, std::string()});
        if (!res) throw std::runtime_error(res.error().message);
        return res->body;
    }
    // The log of requests one side has received since its last reset, in order of arrival. Tests
    // look up header names in lower case.
    Json requests(const std::string& origin) { return Json::parse(control(origin, "GET", "/__sandbox/requests")); }

    // Origins without a trailing slash, since paths are appended directly. The second is empty
    // when the exchange could not be started on its address.
    std::string forum, exchange;

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
};

class ExchangeSandboxTest : public ::testing::Test {
protected:
    // gtest makes a new fixture object for each test, so the process is held in a static pointer
    // and lives from before the first test to after the last.
    static void SetUpTestSuite() { sandbox_ = new SandboxProcess(); }
    static void TearDownTestSuite() {
        delete sandbox_;
        sandbox_ = nullptr;
    }

    void SetUp() override {
        // Comes before the directory is made. TearDown runs even after a skip, which is why it
        // checks that dir_ is not empty.
        if (sandbox_->exchange.empty()) LM_SKIP_OUTSIDE_CI("the sandbox could not bind its exchange address");
        char tmpl[] = "/tmp/lm-coin-it-XXXXXX";
        dir_ = mkdtemp(tmpl);
        // The config directory does not exist yet, so a test that writes this file by hand has to
        // create the directory first.
        forumSession_ = dir_ + "/config/session.json";
        // Between tests the exchange is reset with state=1. Tests also use the plain form midway
        // to empty the request log, and they rely on their token still working after it.
        sandbox_->control(sandbox_->exchange, "POST", "/__sandbox/reset?state=1");
        // Faults need a call of their own: a plain reset leaves them armed, and several tests
        // depend on that by resetting after they have set one.
        sandbox_->control(sandbox_->exchange, "DELETE", "/__sandbox/fault");
        sandbox_->control(sandbox_->forum, "POST", "/__sandbox/reset");
        sandbox_->control(sandbox_->forum, "DELETE", "/__sandbox/fault");
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    // Signs in with the real forum client, which leaves its session in forumSession_ for login()
    // to read. A failed ASSERT here returns from this helper only, so the calling test records the
    // failure and carries on.
    void forumLogin() {
        auto forum = api::NewClient(sandbox_->forum, forumSession_);
        ASSERT_TRUE(forum) << forum.error().message;
        auto user = (*forum)->Login(Context::Background(), "demo", "larkmoor-demo");
        ASSERT_TRUE(user) << user.error().message;
    }

    Result<Session> login() {
        // The slash is added on purpose: the session's BaseURL is later compared with the address
        // without it.
        return loginFrom(sandbox_->exchange + "/", sandbox_->forum, forumSession_);
    }

    // A client with a fresh token.
    std::unique_ptr<Client> client() {
        // Runs the whole chain of forum login, exchange sign-in and client. It throws on failure
        // because it returns a value; gtest reports the exception as a failure of the test.
        forumLogin();
        auto session = login();
        if (!session) throw std::runtime_error(session.error().message);
        auto c = NewClient(session->BaseURL, session->Token);
        if (!c) throw std::runtime_error(c.error().message);
        // The pointer sits inside the result and cannot be copied, so it has to be moved out.
        return std::move(*c);
    }

    // Selects logged requests by exact path, which does not include the query, and keeps their
    // order.
    Json exchangeRequests(const std::string& path) {
        Json out = Json::array();
        for (const Json& r : sandbox_->requests(sandbox_->exchange)) {
            if (r["path"] == path) out.push_back(r);
        }
        return out;
    }

    static SandboxProcess* sandbox_;
    std::string dir_, forumSession_;
};

SandboxProcess* ExchangeSandboxTest::sandbox_ = nullptr;

TEST_F(ExchangeSandboxTest, AuthorisationChainKeepsTheForumCookieOnTheForum) {
    forumLogin();
    // Empties the log after the forum login, so that what is counted below belongs to the exchange
    // sign-in alone.
    sandbox_->control(sandbox_->exchange, "POST", "/__sandbox/reset");
    auto session = login();
    ASSERT_TRUE(session) << session.error().message;
    EXPECT_EQ(session->BaseURL, sandbox_->exchange);
    EXPECT_EQ(session->Username, "demo");
    EXPECT_FALSE(session->Token.empty());
    // The sandbox's tokens last seven days.
    const auto in_a_week = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch() + std::chrono::hours(24 * 7))
                               .count();
    // The minute of tolerance covers the time between issuing the token and reading the clock
    // here, and rounding to whole seconds.
    EXPECT_NEAR(static_cast<double>(session->ExpiresAt.seconds), static_cast<double>(in_a_week), 60);
    EXPECT_FALSE(session->CreatedAt.IsZero());

    const Json exchange = sandbox_->requests(sandbox_->exchange);
    // Two of the chain's requests reach the exchange, the start and the callback. The step between
    // them goes to the forum and is looked up in the forum's log further down.
    ASSERT_EQ(exchange.size(), 2u) << exchange.dump();
    EXPECT_EQ(exchange[0]["path"], "/auth/start");
    EXPECT_EQ(exchange[0]["query"], "mode=interactive");
    EXPECT_EQ(exchange[1]["path"], "/auth/callback");
    for (const Json& r : exchange) {
        // A missing header reads as an empty string, so these checks hold both when no cookie is
        // sent and when only the exchange's own one is. Cookies are not kept apart by port, which
        // is why the two sides need different addresses for this test to mean anything.
        const std::string cookie = r["headers"].value("cookie", "");
        EXPECT_EQ(cookie.find("_t="), std::string::npos) << r.dump();
        EXPECT_EQ(cookie.find("_forum_session"), std::string::npos) << r.dump();
        EXPECT_EQ(r["headers"].value("user-agent", ""), kUserAgent);
        EXPECT_FALSE(r["headers"].contains("accept"));
        // The web session header goes with API calls once there is a token; during sign-in there
        // is none yet.
        EXPECT_FALSE(r["headers"].contains("x-lmc-web-session"));
    }
    // The exchange's own cookie, set on the first 302, came back to it on the last hop.
    EXPECT_NE(exchange[1]["headers"].value("cookie", "").find("lmc_auth_state="), std::string::npos);

    // Stays null if the forum never saw the authorisation step; otherwise it holds the last such
    // request. The forum must receive its own cookie there and not the one the exchange set.
    Json hop;
    for (const Json& r : sandbox_->requests(sandbox_->forum)) {
        if (r["path"] == "/auth/lmc") hop = r;
    }
    ASSERT_FALSE(hop.is_null());
    EXPECT_NE(hop["headers"].value("cookie", "").find("_t="), std::string::npos);
    EXPECT_EQ(hop["headers"].value("cookie", "").find("lmc_auth_state"), std::string::npos);

    // Saved and read back: mode 0600, the token usable.
    const std::string path = dir_ + "/config/coin-session.json";
    ASSERT_TRUE(Store{path}.Save(*session));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask removes the file type bits, leaving the permissions: read and write for the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Names under .invalid never resolve, so the successful call below proves that the address
    // came from the stored session and not from this argument.
    auto stored = NewClientFromStore("http://unused.invalid", path);
    ASSERT_TRUE(stored) << stored.error().message;
    auto me = stored->client->Me(Context::Background(), false);
    ASSERT_TRUE(me) << me.error().message;
    EXPECT_EQ(me->User.Username, "demo");
}

// A stored cookie's path decides where it goes: blank is the root, anything else is kept as it is.
TEST_F(ExchangeSandboxTest, StoredCookiePaths) {
    forumLogin();
    std::stringstream original;
    original << std::ifstream(forumSession_).rdbuf();
    Json file = Json::parse(original.str());
    // The cookie is needed for the forum's /auth/lmc. "/auth" covers that path, "/auth/lmc/deeper"
    // is longer than it and "/other" does not match, so in the last two cases the cookie is
    // withheld.
    const struct {
        const char* path;
        bool authorised;
    } cases[] = {{"", true}, {"  ", true}, {"/auth", true}, {"/auth/lmc/deeper", false}, {"/other", false}};
    for (const auto& k : cases) {
        // Every cookie gets the same path, so no other one can carry the login through. Each round
        // overwrites the path set by the one before, and the rest of the file stays as the forum
        // client saved it.
        for (Json& cookie : file["cookies"]) cookie["path"] = k.path;
        std::ofstream(forumSession_, std::ios::trunc) << file.dump();
        auto session = login();
        EXPECT_EQ(static_cast<bool>(session), k.authorised) << "path '" << k.path << "'";
        // EXPECT does not stop the test, so the session is tested again here: reading an error
        // from a result that holds a value would be invalid.
        if (!k.authorised && !session) {
            EXPECT_EQ(session.error().message, "LMC 授权失败: HTTP 401");
        }
    }
}

TEST_F(ExchangeSandboxTest, AuthorisationRefusals) {
    // A forum session whose login the forum does not know: the forum sends the browser back unvouched.
    std::filesystem::create_directories(dir_ + "/config");
    std::ofstream(forumSession_) << R"({"base_url":")" << sandbox_->forum
                                 << R"(","username":"ghost","cookies":[{"name":"_t","value":"stale"}]})";
    auto stale = login();
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().message, "LMC 授权失败: HTTP 401");

    // Replaces the handwritten session with a valid one, so the failures that follow come from the
    // injected faults and not from the login.
    forumLogin();
    for (const char* kind : {"html500", "empty502"}) {
        sandbox_->control(sandbox_->exchange, "POST", std::string("/__sandbox/fault?kind=") + kind + "&path=/auth/callback");
        auto failed = login();
        ASSERT_FALSE(failed) << kind;
        // The first letter tells the two kinds apart: "html500" expects status 500, and "empty502"
        // expects 502.
        EXPECT_EQ(failed.error().message, std::string("LMC 授权失败: HTTP ") + (kind[0] == 'h' ? "500" : "502"));
    }
    // A 200 page without a token.
    sandbox_->control(sandbox_->exchange, "POST", "/__sandbox/fault?kind=badjson&path=/auth/callback");
    auto no_token = login();
    ASSERT_FALSE(no_token);
    EXPECT_EQ(no_token.error().message, "没有从 LMC 页面提取到 apiSessionToken");
    // A dropped connection is a transport error that names no secret.
    sandbox_->control(sandbox_->exchange, "POST", "/__sandbox/fault?kind=drop&path=/auth/start");
    auto dropped = login();
    ASSERT_FALSE(dropped);
    // The message says which request failed, but nothing in it may resemble the name of the
    // forum's login cookie.
    EXPECT_NE(dropped.error().message.find("/auth/start"), std::string::npos) << dropped.error().message;
    EXPECT_EQ(dropped.error().message.find("_t"), std::string::npos);
    // An exchange that sends the browser somewhere else with the forum cookie never gets it.
    sandbox_->control(sandbox_->exchange, "POST",
                      "/__sandbox/fault?kind=redirect&path=/auth/start&location=" + sandbox_->exchange + "/elsewhere");
    // The fault set just before survives this reset; only the log is emptied, so the loop below
    // sees the redirected sign-in and nothing older.
    sandbox_->control(sandbox_->exchange, "POST", "/__sandbox/reset");
    EXPECT_FALSE(login());
    for (const Json& r : sandbox_->requests(sandbox_->exchange)) {
        EXPECT_EQ(r["headers"].value("cookie", "").find("_t="), std::string::npos) << r.dump();
    }
}

TEST_F(ExchangeSandboxTest, RequestsCarryTheFixedHeadersAndEncodeTheirParameters) {
    auto c = client();
    // Drops the sign-in requests from the log, so that entries 0 to 5 match the six calls below
    // one for one.
    sandbox_->control(sandbox_->exchange, "POST", "/__sandbox/reset");
    const Context ctx = Context::Background();
    // Blank or zero arguments fall back to defaults: category "tradable", page 1 and limit 20,
    // with no query parameter at all.
    ASSERT_TRUE(c->Markets(ctx, "", "  ", 0, 0));
    // The search text is trimmed but the category is not, so its blanks arrive as plus signs in
    // "+c+". Parameters are sent in alphabetical order.
    ASSERT_TRUE(c->Markets(ctx, " c ", " btc ", 2, 5));
    ASSERT_TRUE(c->WalletLedger(ctx, "", -5, 0));
    // The symbol is a single path segment, so its slash must become %2F or it would split the
    // path. A space is %20 here, unlike the plus sign used in queries. The call fails, yet its
    // request is logged and counts as one of the six.
    EXPECT_FALSE(c->Market(ctx, "A/B C", "   "));  // unknown: 404
    ASSERT_TRUE(c->Me(ctx, true));
    ASSERT_TRUE(c->TodayReward(ctx));

    const Json r = sandbox_->requests(sandbox_->exchange);
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0]["query"], "category=tradable&limit=20&page=1");
    EXPECT_EQ(r[1]["query"], "category=+c+&limit=5&page=2&query=btc");
    EXPECT_EQ(r[2]["path"], "/api/lmc/wallet/me/ledger");
    EXPECT_EQ(r[2]["query"], "category=activity&limit=20&page=1");
    EXPECT_EQ(r[3]["path"], "/api/lmc/exchange/markets/A%2FB%20C");
    EXPECT_EQ(r[3]["query"], "range=1d");
    EXPECT_EQ(r[4]["query"], "refreshQuotes=true");
    EXPECT_EQ(r[5]["path"], "/api/lmc/rewards/me/today");
    EXPECT_EQ(r[5]["query"], "refresh=true");
    for (const Json& one : r) {
        EXPECT_EQ(one["headers"].value("accept", ""), "application/json");
        EXPECT_EQ(one["headers"].value("content-type", ""), "application/json");
        EXPECT_EQ(one["headers"].value("user-agent", ""), kUserAgent);
        // Only the presence of the token header is checked, not its value. API calls are
        // identified by this header alone and carry no cookie.
        EXPECT_FALSE(one["headers"].value("x-lmc-web-session", "").empty());
        EXPECT_FALSE(one["headers"].contains("cookie"));
    }
}

TEST_F(ExchangeSandboxTest, RepliesDecode) {
    auto c = client();
    const Context ctx = Context::Background();
    auto me = c->Me(ctx, false);
    ASSERT_TRUE(me) << me.error().message;
    ASSERT_TRUE(me->Portfolio);
    EXPECT_EQ(me->Portfolio->size(), 3u);
    EXPECT_EQ(me->Portfolio->at(0).Side, "long");
    EXPECT_EQ(me->Portfolio->at(2).Side, "short");
    // An absent stop loss and an empty one are different replies and must stay distinguishable
    // after decoding. The fallback "x" below would show up if the empty string had been read as
    // absent.
    EXPECT_FALSE(me->Portfolio->at(0).StopLossPriceLMC.has_value());
    EXPECT_EQ(me->Portfolio->at(1).StopLossPriceLMC.value_or("x"), "");

    // The page limit of 100 has to exceed the number of markets, or the total in the summary would
    // not match the length of the list.
    auto all = c->Markets(ctx, "all", "", 1, 100);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->Summary.TotalMarkets, static_cast<std::int64_t>(model::items(all->Markets).size()));
    auto detail = c->Market(ctx, "BTCUSD", "5d");
    ASSERT_TRUE(detail) << detail.error().message;
    EXPECT_EQ(detail->Market.PriceLMC, "100");
    EXPECT_EQ(detail->Chart.Range, "5d");
    EXPECT_FALSE(model::items(detail->Chart.Points).empty());

    auto page2 = c->WalletLedger(ctx, "", 2, 10);
    ASSERT_TRUE(page2);
    EXPECT_EQ(page2->Pagination.Page, 2);
    EXPECT_TRUE(page2->Pagination.HasPreviousPage);
    EXPECT_EQ(model::items(page2->Entries).size(), 10u);

    auto reward = c->TodayReward(ctx);
    ASSERT_TRUE(reward);
    ASSERT_TRUE(reward->Reward);
    EXPECT_EQ(*reward->Reward->at("rawScore").AsNumber(), 1234567);
    // A JSON null is kept as an entry of its own and not dropped from the map.
    EXPECT_TRUE(reward->Reward->at("note").IsNull());
}

TEST_F(ExchangeSandboxTest, ResolveMarket) {
    auto c = client();
    const Context ctx = Context::Background();
    sandbox_->control(sandbox_->exchange, "POST", "/__sandbox/reset");
    auto blank = ResolveMarket(ctx, *c, "   ");
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().message, "标的不能为空");
    // A blank name is refused locally, before any request is made.
    EXPECT_TRUE(sandbox_->requests(sandbox_->exchange).empty());

    // The cases follow the order of preference: a direct lookup, then a search in which an exact
    // symbol beats one that merely contains the text, then the display symbol. Without the exact
    // step "btc" would yield BTC/USD, which the search returns first.
    const struct {
        const char* input;
        const char* symbol;
    } cases[] = {
        {" BTCUSD ", "BTCUSD"},  // direct lookup
        {"btc", "BTC"},          // exact ignoring case, though BTC/USD comes first in the search
        {"eth", "ETHUSD"},       // contained
        {"xau", "GOLD"},         // display symbol
    };
    for (const auto& k : cases) {
        auto m = ResolveMarket(ctx, *c, k.input);
        ASSERT_TRUE(m) << k.input << ": " << m.error().message;
        EXPECT_EQ(m->Symbol, k.symbol) << k.input;
    }
    auto none = ResolveMarket(ctx, *c, " zzz ");
    ASSERT_FALSE(none);
    // The message quotes the name after trimming.
    EXPECT_EQ(none.error().message, "找不到标的: zzz");
    // The search asks every category.
    const Json searches = exchangeRequests("/api/lmc/exchange/markets");
    ASSERT_FALSE(searches.empty());
    // The first logged search is for "btc", because BTCUSD was found by direct lookup and needed
    // none.
    EXPECT_EQ(searches[0]["query"], "category=all&limit=20&page=1&query=btc");
}

TEST_F(ExchangeSandboxTest, OrderBodiesAndFills) {
    auto c = client();
    const Context ctx = Context::Background();
    // The last two fields are optional prices. The blank one must be left out of the body, and "
    // 95 " must arrive trimmed as the stop loss.
    OrderRequest open{"BTCUSD", "long", "2", "cli-1-00", 10, false, "  ", " 95 "};
    auto filled = c->Orders(ctx, open);
    ASSERT_TRUE(filled) << filled.error().message;
    EXPECT_NE(filled->FilledOrder().ID, 0);
    EXPECT_EQ(filled->Order.ExecutedPriceLMC, "100");
    // Two units at 100 make 200; at 10x leverage that needs a margin of 20.
    EXPECT_EQ(filled->Order.MarginLMC, "20");
    EXPECT_EQ(filled->Order.FeeLMC, "0.1");
    EXPECT_EQ(filled->Order.ClientOrderID, "cli-1-00");

    // A sell closes a position, so leverage, high-risk flag and both prices are set here only to
    // show that none of them is sent.
    OrderRequest close{"BTCUSD", "sell", "1", "cli-2-00", 5, true, "120", "90"};
    ASSERT_TRUE(c->Orders(ctx, close));
    OrderRequest rooftop{"BTCUSD", "long", "0.5", "cli-3-00", 50, true, "", ""};
    ASSERT_TRUE(c->Orders(ctx, rooftop));
    // The exchange accepts this order without filling it. The call succeeds and the filled order's
    // ID is 0, so callers have to look at the ID before they report a fill.
    OrderRequest queued{"SOLUSD", "short", "1", "cli-4-00", 2, false, "", ""};
    auto no_fill = c->Orders(ctx, queued);
    ASSERT_TRUE(no_fill);
    EXPECT_EQ(no_fill->FilledOrder().ID, 0);

    const Json orders = exchangeRequests("/api/lmc/exchange/orders");
    ASSERT_EQ(orders.size(), 4u);
    // Bodies are compared as text, which fixes the key order and the types: leverage is a number
    // while quantities and prices are strings. The highRiskMode key appears only when the flag is
    // set.
    EXPECT_EQ(orders[0]["body"],
              R"({"clientOrderId":"cli-1-00","leverage":10,"quantity":"2","side":"long","stopLossPriceLmc":"95","symbol":"BTCUSD"})");
    EXPECT_EQ(orders[1]["body"], R"({"clientOrderId":"cli-2-00","quantity":"1","side":"sell","symbol":"BTCUSD"})");
    EXPECT_EQ(orders[2]["body"],
              R"({"clientOrderId":"cli-3-00","highRiskMode":true,"leverage":50,"quantity":"0.5","side":"long","symbol":"BTCUSD"})");
    EXPECT_EQ(orders[0]["method"], "POST");
}

TEST_F(ExchangeSandboxTest, RefusalsArriveAsAPIErrors) {
    auto c = client();
    const Context ctx = Context::Background();
    const struct {
        OrderRequest order;
        long status;
        const char* code;
        const char* words;  // what the trading commands look for in the lower-cased text
    } cases[] = {
        {{"BTCUSD", "long", "1000", "r1", 1, false, "", ""}, 422, "insufficient_balance", "insufficient"},
        {{"BTCUSD", "long", "0.0001", "r2", 1, false, "", ""}, 422, "quantity_below_minimum", "minimum quantity"},
        {{"BTCUSD", "long", "0.0015", "r3", 1, false, "", ""}, 422, "quantity_step", "must use step"},
        {{"N225", "long", "1", "r4", 1, false, "", ""}, 422, "market_closed", "market is closed"},
        {{"DOGEUSD", "long", "10", "r5", 1, false, "", ""}, 409, "stale_quote", "stale quote"},
        {{"ETHUSD", "long", "1", "r6", 1, false, "", ""}, 409, "opposite_position", "opposite position"},
        {{"BTCUSD", "long", "1", "r7", 10, false, "", "50"}, 422, "stop_loss_beyond_liquidation",
         "stop_loss_beyond_liquidation"},
    };
    // In the last case a 10x long at 100 would be liquidated at 92.5 by the preview's default
    // formula, so a stop loss at 50 could never take effect in time.
    for (const auto& k : cases) {
        auto r = c->Orders(ctx, k.order);
        ASSERT_FALSE(r) << k.code;
        const APIError* api = r.error().Exchange();
        // The pointer is null for errors that did not come from the exchange, so it is checked
        // before its fields are read.
        ASSERT_NE(api, nullptr) << k.code;
        EXPECT_EQ(api->StatusCode, k.status) << k.code;
        EXPECT_EQ(api->Code, k.code);
        std::string lower = r.error().message;
        // The cast to unsigned char is required: std::tolower is undefined for negative values,
        // which bytes outside ASCII can have where char is signed.
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_NE(lower.find(k.words), std::string::npos) << r.error().message;
    }
    // Making a client does not check the token, so a forged one is only noticed when the first
    // call is refused.
    auto bad = NewClient(sandbox_->exchange, "forged-token");
    ASSERT_TRUE(bad);
    auto refused = (*bad)->Me(ctx, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Exchange()->StatusCode, 401);
    EXPECT_EQ(refused.error().message, "Invalid or expired session");
}

// Orders are money: whatever goes wrong after the request left, it was sent exactly once.
TEST_F(ExchangeSandboxTest, FailedOrdersAreNeverSentTwice) {
    auto c = client();
    const Context ctx = Context::Background();
    const struct {
        const char* fault;
        const char* text;  // part of the error text
    } cases[] = {
        {"kind=drop", "/api/lmc/exchange/orders"},
        {"kind=empty502", "HTTP 502"},
        {"kind=html500", "HTTP 500"},
        {"kind=badjson", "decode /api/lmc/exchange/orders: "},
        // Not followed: a redirect says nothing of what became of the order.
        {"kind=redirect&status=307&location=/api/lmc/exchange/orders", "HTTP 307"},
        {"kind=redirect&status=302&location=http://127.0.0.1:9/elsewhere", "HTTP 302"},
    };
    int n = 0;
    for (const auto& k : cases) {
        sandbox_->control(sandbox_->exchange, "POST", "/__sandbox/reset");
        // The fault is limited to the orders path, so the account request that follows still
        // succeeds and leaves a connection for the order to reuse. A reused connection that drops
        // is exactly where an HTTP client might be tempted to retry.
        sandbox_->control(sandbox_->exchange, "POST", std::string("/__sandbox/fault?path=/api/lmc/exchange/orders&") + k.fault);
        // A request first, so that a kept-alive connection is there to be reused.
        ASSERT_TRUE(c->Me(ctx, false));
        // Removes the account request from the log but keeps the fault, so the order must be the
        // only entry left.
        sandbox_->control(sandbox_->exchange, "POST", "/__sandbox/reset");
        // Each order has its own client ID, f-0, f-1 and so on, so that it cannot be taken for a
        // repeat of an earlier one.
        OrderRequest order{"BTCUSD", "long", "0.01", "f-" + std::to_string(n++), 2, false, "", ""};
        auto r = c->Orders(ctx, order);
        ASSERT_FALSE(r) << k.fault;
        EXPECT_NE(r.error().message.find(k.text), std::string::npos) << k.fault << ": " << r.error().message;
        EXPECT_EQ(r.error().message.find("X-LMC"), std::string::npos);
        // None of these replies tells whether the order was carried out, not even a 500 or a 200
        // with a broken body. The error has to say so, or a caller could treat the order as
        // refused and place it again.
        EXPECT_TRUE(r.error().OutcomeUnknown()) << k.fault;
        const Json sent = sandbox_->requests(sandbox_->exchange);
        int posts = 0;
        for (const Json& one : sent) posts += one["method"] == "POST" ? 1 : 0;
        EXPECT_EQ(posts, 1) << k.fault << ": " << sent.dump();
        // The total is checked as well as the POST count, because a followed 302 usually turns a
        // POST into a GET and would escape the first check.
        EXPECT_EQ(sent.size(), 1u) << k.fault << ": " << sent.dump();
    }

    // Given up while the exchange is still working on it: no second try.
    sandbox_->control(sandbox_->exchange, "POST", "/__sandbox/reset");
    // The reply is held back for 2000 ms and the cancel comes after 300 ms, which leaves a wide
    // margin for it to land while the order is in flight.
    sandbox_->control(sandbox_->exchange, "POST", "/__sandbox/fault?kind=slow&delay_ms=2000&path=/api/lmc/exchange/orders");
    const Context cancel = Context::WithCancel();
    // The lambda holds a copy of the context, and cancelling that copy also cancels the one passed
    // to Orders, so copies share their state.
    std::thread canceller([cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel.Cancel();
    });
    auto r = c->Orders(cancel, OrderRequest{"BTCUSD", "long", "0.01", "slow-1", 2, false, "", ""});
    // The join has to come before any ASSERT: an early return that destroys a thread still
    // joinable would terminate the whole test program.
    canceller.join();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("context canceled"), std::string::npos) << r.error().message;
    EXPECT_EQ(exchangeRequests("/api/lmc/exchange/orders").size(), 1u);
}

// Tokens without an expiry, and expired ones: the client sends what it has and reports the refusal.
TEST(ExchangeTokenLifetimeTest, NoExpiryAndExpired) {
    // "0" yields a token without an expiry, and "-60" one that has already expired when it is
    // issued.
    for (const char* ttl : {"0", "-60"}) {
        // The lifetime is a start option, so each value needs a process of its own, which is
        // stopped at the end of the round.
        SandboxProcess sandbox(ttl);
        if (sandbox.exchange.empty()) LM_SKIP_OUTSIDE_CI("the sandbox could not bind its exchange address");
        char tmpl[] = "/tmp/lm-coin-ttl-XXXXXX";
        const std::string dir = mkdtemp(tmpl);
        const std::string forum_session = dir + "/session.json";
        auto forum = api::NewClient(sandbox.forum, forum_session);
        ASSERT_TRUE(forum);
        ASSERT_TRUE((*forum)->Login(Context::Background(), "demo", "larkmoor-demo"));
        auto session = loginFrom(sandbox.exchange, sandbox.forum, forum_session);
        // The session is in memory by now, so the directory is removed before the assertion that
        // could leave the test early.
        std::filesystem::remove_all(dir);
        ASSERT_TRUE(session) << session.error().message;
        EXPECT_EQ(session->Username, "demo");
        // Signing in succeeds even with an expired token. Only "0" leaves the expiry unset; the
        // expired token still carries its past time.
        EXPECT_EQ(session->ExpiresAt.IsZero(), std::string(ttl) == "0") << ttl;
        auto client = NewClient(session->BaseURL, session->Token);
        ASSERT_TRUE(client);
        auto me = (*client)->Me(Context::Background(), false);
        if (std::string(ttl) == "0") {
            // The error is read only if the check fails, because gtest evaluates the streamed text
            // in that case alone.
            EXPECT_TRUE(me) << me.error().message;
        } else {
            ASSERT_FALSE(me);
            EXPECT_EQ(me.error().message, "Session expired");
        }
    }
}

#endif  // LM_SANDBOX_BINARY

}  // namespace
}  // namespace lm::coin
