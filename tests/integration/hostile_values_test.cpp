// Values a hostile server (or a hand-edited file) hands over stay values: tokens and cookies with
// control characters are refused before they become header lines; an order answered with a redirect or
// a 5xx is an unknown outcome, looked up once.
#include <filesystem>
#include <fstream>

#include "coin_fixture.hpp"
#include "http/transport.hpp"
#include "http/url.hpp"

namespace lm::testing {
namespace {

using nlohmann::json;

// Runs the real `lm` against a sandbox whose replies, or against session files whose contents,
// have been altered, then judges it by exit status, error text and the requests the sandbox
// recorded. Most tests fetch a genuine reply, change one part and have serveFile store it, so that
// a fault on the matching path serves it in place of the real one. The order of steps matters:
// fetch before setting the fault, and reset the record before the command whose requests are
// counted.
class HostileValues : public CoinTest {
protected:
    // The stream is a temporary, so the file is flushed and closed by the end of the statement and
    // the next `lm` process reads it whole. Binary mode keeps the bytes as given.
    void write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(lm->configDir());
        std::ofstream(path, std::ios::binary) << text;
    }
    // The forum's or the exchange's own reply to `path`, as it sends it.
    static json fetch(const std::string& url, std::vector<std::string> headers = {}) {
        http::Transport transport(std::chrono::seconds(10));
        auto reply = transport.Do(Context::Background(), {"GET", url, std::move(headers), std::nullopt});
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. A failed transfer yields a null json, while a reply with another status
        // is still parsed.
        EXPECT_TRUE(reply && reply->status == 200) << url;
        return reply ? json::parse(reply->body) : json();
    }
    // Stores the reply beside the configuration directory and returns its path escaped, ready to
    // be appended to a fault query. The directory has to exist first, because the path runs
    // through it ("config/../reply-0.json") and would not resolve otherwise. The counter gives
    // each reply its own name, so a second one in the same test does not overwrite the first.
    std::string serveFile(const json& reply) {
        const std::string file = lm->configDir() + "/../reply-" + std::to_string(served_++) + ".json";
        std::filesystem::create_directories(lm->configDir());
        std::ofstream(file, std::ios::binary) << reply.dump();
        return http::QueryEscape(file);
    }
    int served_ = 0;
    // True if either server saw the smuggled line as a header of its own: a value
    // "t\r\nX-Injected: yes" written raw into a request would end its header after "t" and begin a
    // new one. The lookup uses the lower-case name.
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
        // An empty field means the key holds the string itself; otherwise the first cookie's name
        // or value gets the suffix after its real text.
        if (field.empty()) {
            bad[key] = "t\r\nX-Injected: yes";
        } else {
            bad[key][0][field] = bad[key][0][field].get<std::string>() + "\r\nX-Injected: yes";
        }
        // dump() escapes the line break, so the file stays valid JSON and the control characters
        // appear only once it is parsed.
        write(lm->sessionPath(), bad.dump());
        // Drops the requests made by the login, so the zero below speaks for these three commands
        // alone.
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
    // The exchange login reads the forum session too, so the good one must be back or the next
    // refusal would come from the wrong token.
    write(lm->sessionPath(), good.dump());

    // Found on the exchange's sign-in page.
    const std::string page = lm->configDir() + "/../start.html";
    // Raw literals do not interpret escapes, so the line break sits in an ordinary literal between
    // two raw ones; the three join into one page with a real CR LF inside the token.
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
        // Set after the reset and limited to one POST, so only the order gets the odd answer and
        // the lookup that follows gets a real one.
        sandbox->exchangeFault(fault + "&count=1&path=" + kOrdersPath + "&method=POST");
        auto r = coin({"long", "BTCUSD", "--qty", "2", "--leverage", "10"}, "y\n");
        const auto all = sandbox->exchangeRequests();
        std::size_t gone = 0, me = 0;
        for (const auto& req : all) {
            gone += req["path"] == "/api/lmc/exchange/gone" ? 1 : 0;
            me += req["path"] == "/api/lmc/exchange/me" ? 1 : 0;
        }
        EXPECT_EQ(gone, 0u) << "the redirect is not followed";
        // Exactly one: an unclear answer must not make the command send the order again.
        EXPECT_EQ(orderCount(), 1u);
        EXPECT_GE(me, 1u) << "the order is looked up";
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.err.find("订单结果未知"), std::string::npos) << r.err;
        sandbox->clearExchangeFault();
    }
}

TEST_F(HostileValues, ServerTextInAnErrorIsOneLine) {
    const json forged = {{"errors", {"second\nfake line: 草稿已保存: fake.md"}}};
    sandbox->fault("kind=file&count=-1&status=422&path=/session/current.json&file=" + serveFile(forged));
    auto r = lm->run({"me"});
    EXPECT_EQ(r.status, 1);
    // Compared whole: the line break inside the server's text has become a space, and the only one
    // left ends the message.
    EXPECT_EQ(r.err, "second fake line: 草稿已保存: fake.md\n");
    sandbox->clearFault();

    authorise();
    // Both the code and the message carry a break, so printing either one raw would split the
    // line.
    const json exchange_forged = {{"error", {{"code", "x\ny"}, {"message", "second\r\n草稿已保存: fake.md"}}}};
    sandbox->exchangeFault("kind=file&count=-1&status=400&path=/api/lmc/exchange/me&file=" + serveFile(exchange_forged));
    r = coin({"me"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(exactlyOneLine(r.err)) << r.err;
}

TEST_F(HostileValues, UnreadCountsThatWouldOverflowDoNotWrapRound) {
    forumLogin();
    // Added as signed 64-bit numbers, these two would wrap to -2; the total expected below stays
    // at the maximum, and the command still succeeds.
    const json current = {{"current_user",
                           {{"id", 101},
                            {"username", "demo"},
                            {"trust_level", 1},
                            {"unread_notifications", INT64_MAX},
                            {"unread_high_priority_notifications", INT64_MAX}}}};
    sandbox->fault("kind=file&count=-1&path=/session/current.json&file=" + serveFile(current));
    auto r = lm->run({"me"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with("未读通知:9223372036854775807\n")) << r.out;
    sandbox->clearFault();
}

// A reply for another object than the one asked for: a topic under another id is refused, posts of
// another topic are dropped.
TEST_F(HostileValues, RepliesForAnotherTopicAreNotShownAsThisOne) {
    const json other = fetch(sandbox->url() + "/t/topic/26.json");
    sandbox->fault("kind=file&count=-1&path=/t/topic/27.json&file=" + serveFile(other));
    auto r = lm->run({"read", "27"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "论坛返回了其他主题的内容\n");
    sandbox->clearFault();

    // Topic 900001's later posts, all claiming another topic.
    const json topic = fetch(sandbox->url() + "/t/topic/900001.json");
    const auto stream = topic["post_stream"]["stream"];
    std::string ids;
    // Takes the ids at positions 20 to 39, so the topic needs at least 40 posts. Each id is
    // prefixed with "&", and substr(1) below drops the first.
    for (std::size_t i = 20; i < 40; ++i) ids += "&post_ids[]=" + std::to_string(stream[i].get<std::int64_t>());
    json foreign = fetch(sandbox->url() + "/t/900001/posts.json?" + ids.substr(1));
    ASSERT_FALSE(foreign["post_stream"]["posts"].empty());
    for (auto& post : foreign["post_stream"]["posts"]) post["topic_id"] = 26;
    sandbox->fault("kind=file&count=-1&path=/t/900001/posts.json&file=" + serveFile(foreign));
    r = lm->run({"read", "--all", "--json", "900001"});
    // Foreign posts are left out without failing the command, unlike the foreign topic above.
    ASSERT_EQ(r.status, 0) << r.err;
    const json printed = json::parse(r.out);
    for (const auto& post : printed["post_stream"]["posts"]) EXPECT_EQ(post["topic_id"], 900001);
}

// A stream of more ids than any forum serves would cost a request for every twenty: refused at once.
TEST_F(HostileValues, AnImplausiblyLongStreamIsRefused) {
    json topic = fetch(sandbox->url() + "/t/topic/26.json");
    auto& stream = topic["post_stream"]["stream"];
    // Stops at 100,001 ids, one over the limit: a stream of 30 would gain 99,971.
    for (std::int64_t id = 1; stream.size() <= 100'000; ++id) stream.push_back(10'000'000 + id);
    sandbox->fault("kind=file&count=-1&path=/t/topic/26.json&file=" + serveFile(topic));
    // Clears the fetch above from the record but leaves the fault in force, so the single request
    // counted below is the topic itself.
    sandbox->reset();
    auto r = lm->run({"read", "--all", "26"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("超过可信的上限 100000"), std::string::npos) << r.err;
    EXPECT_EQ(sandbox->requestCount(), 1u);
}

TEST_F(HostileValues, ASymbolThatIsNoSymbolIsRefusedBeforeAnyOrder) {
    authorise();
    const std::vector<std::string> session{"X-LMC-Web-Session: " + token()};
    json detail = fetch(sandbox->exchangeUrl() + "/api/lmc/exchange/markets/BTCUSD?range=1d", session);
    ASSERT_TRUE(detail.contains("market")) << detail.dump();
    // As a path segment ".." means the parent, so a symbol taken from this reply could turn a
    // later request towards another path.
    detail["market"]["symbol"] = "..";
    sandbox->exchangeFault("kind=file&count=-1&path=/api/lmc/exchange/markets/BTCUSD&file=" + serveFile(detail));
    auto r = coin({"long", "BTCUSD", "--qty", "2", "--leverage", "10"}, "y\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("无效的标的"), std::string::npos) << r.err;
    EXPECT_EQ(orderCount(), 0u);
    // Given by the user, "." and ".." are asked for as data.
    sandbox->clearExchangeFault();
    sandbox->resetExchange();
    coin({"market", ".."});
    // Unescaped, "markets/.." would collapse to the first path here, and "markets/." to the
    // second.
    for (const auto& req : sandbox->exchangeRequests()) {
        EXPECT_NE(req["path"], "/api/lmc/exchange/") << req.dump();
        EXPECT_NE(req["path"], "/api/lmc/exchange/markets/") << req.dump();
    }
}

// A post served without its text is refused: an edit would send an empty raw_old, a quote would
// quote nothing.
TEST_F(HostileValues, APostWithoutItsTextIsNeitherEditedNorQuoted) {
    ASSERT_EQ(lm->run({"login", "--username", "demo", "--password-stdin"}, "larkmoor-demo\n").status, 0);
    json post = fetch(sandbox->url() + "/posts/5009.json");
    post.erase("raw");
    sandbox->fault("kind=file&count=-1&path=/posts/5009.json&file=" + serveFile(post));
    // The reply quotes the post by its own number and topic, so both commands need the text of the
    // same post.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"edit", "--yes", "--body", "x", "5009"},
          {"reply", "--yes", "--quote", std::to_string(post["post_number"].get<int>()), "--body", "hi",
           std::to_string(post["topic_id"].get<int>())}}) {
        sandbox->reset();
        const auto r = lm->run(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, "论坛没有给出帖子的原文\n") << args[0];
        // A PUT would be the edit going out, and a request to /posts.json the reply; reading the
        // post is allowed.
        for (const auto& req : sandbox->requests()) EXPECT_NE(req["method"], "PUT") << args[0];
        for (const auto& req : sandbox->requests()) EXPECT_NE(req["path"], "/posts.json") << args[0];
    }
}

}  // namespace
}  // namespace lm::testing
