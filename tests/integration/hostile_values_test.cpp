// Values a hostile server (or a hand-edited file) hands over stay values: tokens and cookies with
// control characters are refused before they become header lines; an order answered with a redirect or
// a 5xx is an unknown outcome, looked up once.
#include <filesystem>
#include <fstream>

#include "coin_fixture.hpp"

namespace lm::testing {
namespace {

using nlohmann::json;

class HostileValues : public CoinTest {
protected:
    void write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(lm->configDir());
        std::ofstream(path, std::ios::binary) << text;
    }
    bool injected() {
        for (const auto& r : sandbox->requests())
            if (r["headers"].contains("x-injected")) return true;
        for (const auto& r : sandbox->exchangeRequests())
            if (r["headers"].contains("x-injected")) return true;
        return false;
    }
};

TEST_F(HostileValues, TokensAndCookiesWithControlCharactersAreNeverSent) {
    forumLogin();
    const json good = json::parse(lm->readSession());
    // Hand-written into session.json: a token, a cookie name, a cookie value.
    for (const auto& [key, field] : std::vector<std::pair<std::string, std::string>>{
             {"csrf", ""}, {"cookies", "name"}, {"cookies", "value"}}) {
        SCOPED_TRACE(key + " " + field);
        json bad = good;
        if (field.empty()) {
            bad[key] = "t\r\nX-Injected: yes";
        } else {
            bad[key][0][field] = bad[key][0][field].get<std::string>() + "\r\nX-Injected: yes";
        }
        write(lm->sessionPath(), bad.dump());
        sandbox->reset();
        for (const auto& args : {std::vector<std::string>{"me"}, std::vector<std::string>{"like", "--yes", "5004"},
                                 std::vector<std::string>{"coin", "auth", "login"}}) {
            auto r = lm->run(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("invalid token"), std::string::npos) << r.err;
        }
        EXPECT_EQ(sandbox->requestCount(), 0u);
        EXPECT_FALSE(injected());
    }
    write(lm->sessionPath(), good.dump());

    // Found on the exchange's sign-in page.
    const std::string page = lm->configDir() + "/../start.html";
    std::ofstream(page, std::ios::binary) << R"(<script>{"apiSessionToken":"eyJ0.x)" "\r\nX-Injected: yes" R"("}</script>)";
    sandbox->exchangeFault("kind=file&count=-1&path=/auth/start&file=" + page);
    auto r = coin({"auth", "login"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("invalid token"), std::string::npos) << r.err;
    EXPECT_EQ(lm->readCoinSession(), "");
    sandbox->clearExchangeFault();

    // Hand-written into coin-session.json.
    authorise();
    json coin_session = json::parse(lm->readCoinSession());
    coin_session["token"] = coin_session["token"].get<std::string>() + "\r\nX-Injected: yes";
    write(lm->coinSessionPath(), coin_session.dump());
    r = coin({"me"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("invalid token"), std::string::npos) << r.err;
    EXPECT_TRUE(sandbox->exchangeRequests().empty());
    EXPECT_FALSE(injected());
}

// The exchange has the order when it answers with a redirect or a server error: the client order id is
// looked up once, and the redirect is not followed (no GET without the token, no "not found").
TEST_F(HostileValues, AnOrderAnsweredWithARedirectOrA5xxIsAnUnknownOutcome) {
    authorise();
    for (const std::string fault : {"kind=redirect&status=302&location=/api/lmc/exchange/gone",
                                    "kind=redirect&status=303&location=/api/lmc/exchange/gone",
                                    "kind=empty502"}) {
        SCOPED_TRACE(fault);
        sandbox->resetExchange();
        sandbox->exchangeFault(fault + "&count=1&path=" + kOrdersPath + "&method=POST");
        auto r = coin({"long", "BTCUSD", "--qty", "2", "--leverage", "10"}, "y\n");
        const auto all = sandbox->exchangeRequests();
        std::size_t gone = 0, me = 0;
        for (const auto& req : all) {
            gone += req["path"] == "/api/lmc/exchange/gone" ? 1 : 0;
            me += req["path"] == "/api/lmc/exchange/me" ? 1 : 0;
        }
        EXPECT_EQ(gone, 0u) << "the redirect is not followed";
        EXPECT_EQ(orderCount(), 1u);
        EXPECT_GE(me, 1u) << "the order is looked up";
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.err.find("订单结果未知"), std::string::npos) << r.err;
        sandbox->clearExchangeFault();
    }
}

}  // namespace
}  // namespace lm::testing
