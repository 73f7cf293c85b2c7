// The transport against a server that frames its replies to hurt: endless header and trailer lines,
// one huge header line, two Content-Lengths; connections counted for writes; and redirects to every
// kind of other origin, with the secrets each target received counted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/transport.hpp"
#include "http/url.hpp"
#include "raw_server.hpp"

namespace lm::http {
namespace {

using lm::testing::RawConnection;
using lm::testing::RawReply;
using lm::testing::RawRequest;
using lm::testing::RawServer;

TEST(HostileFraming, HeadersTrailersAndLengthsAreBounded) {
    const std::string chunked_head =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n24\r\n{\"current_user\":{\"username\":\"demo\"}}\r\n0\r\n";
    struct Case {
        const char* name;
        lm::testing::RawHandler handler;
        const char* error;  // empty: the reply is taken
    };
    const std::vector<Case> cases = {
        {"endless trailer lines", lm::testing::RawEndless(chunked_head, "X-Trailer: 0123456789\r\n"), "reply headers too large"},
        {"endless long trailer lines", lm::testing::RawEndless(chunked_head, "X-Trailer: " + std::string(1000, 'a') + "\r\n"),
         "reply headers too large"},
        {"endless header lines", lm::testing::RawEndless("HTTP/1.1 200 OK\r\n", "X-Header: 0123456789\r\n"), "reply headers too large"},
        {"one header line of 1 MiB", lm::testing::RawOnce("HTTP/1.1 200 OK\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n"),
         "reply headers too large"},
        {"two Content-Lengths", lm::testing::RawOnce("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 4\r\n\r\n{}{}"),
         "two different Content-Length headers"},
        {"the same Content-Length twice", lm::testing::RawOnce("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n{}"),
         ""},
        {"a few trailers", lm::testing::RawOnce(chunked_head + "X-Trailer: 1\r\n\r\n"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(c.handler);
        ASSERT_TRUE(server.ok());
        Transport transport(std::chrono::seconds(3));
        auto reply = transport.Do(Context::Background(), {"GET", server.url() + "/session/current.json", {}, {}});
        if (std::string(c.error).empty()) {
            ASSERT_TRUE(reply) << reply.error().message;
            EXPECT_EQ(reply->status, 200);
        } else {
            ASSERT_FALSE(reply);
            EXPECT_NE(reply.error().message.find(c.error), std::string::npos) << reply.error().message;
            EXPECT_EQ(reply.error().message.find("Out of memory"), std::string::npos);
        }
    }
}

// libcurl sends a request again, unasked, when a reused connection turns out closed: a write always
// opens a connection of its own, while reads share one.
TEST(Connections, EveryWriteGoesOutOnAFreshConnection) {
    RawServer server([](RawConnection& conn, const RawRequest&) { conn.send(RawReply(200, "{}")); });
    ASSERT_TRUE(server.ok());
    Transport transport(std::chrono::seconds(10));
    const Context ctx = Context::Background();
    for (const char* method : {"GET", "GET", "POST", "PUT", "POST", "GET"}) {
        auto reply = transport.Do(ctx, {method, server.url() + "/x", {}, std::string("a=1")});
        ASSERT_TRUE(reply) << reply.error().message;
    }
    std::vector<int> used;
    for (const auto& r : server.requests()) used.push_back(r.connection);
    ASSERT_EQ(used.size(), 6u);
    EXPECT_EQ(used[0], used[1]) << "reads share a connection";
    for (std::size_t write = 2; write <= 4; ++write) {
        for (std::size_t earlier = 0; earlier < write; ++earlier) EXPECT_NE(used[write], used[earlier]) << write;
    }
    EXPECT_EQ(server.connections(), 4) << "two reads on one connection, three writes on one each";
}

// Every redirect status and method, to every other origin: another host, the same host on another port
// (http and https), another scheme. The secrets of the request's origin (its cookies, its own headers
// such as a token, a write's body with the password) reach none of them. The clients that carry secrets
// (SameOrigin) follow none of these; the exchange sign-in chain (AnyHost) follows reads only, bare.
TEST(RedirectMatrix, NoSecretReachesAnotherOrigin) {
    const std::string secret = "s3cret-7f1";
    int target_status = 0;
    std::string location;
    RawServer origin([&](RawConnection& conn, const RawRequest& req) {
        if (req.target().starts_with("/start")) {
            conn.send("HTTP/1.1 " + std::to_string(target_status) + " Moved\r\nLocation: " + location +
                      "\r\nContent-Length: 0\r\n\r\n");
        } else {
            conn.send(RawReply(200, "{}"));
        }
    });
    RawServer other_port([](RawConnection& conn, const RawRequest&) { conn.send(RawReply(200, "{}")); });
    ASSERT_TRUE(origin.ok() && other_port.ok());
    const std::string port = std::to_string(other_port.port());
    struct Target {
        const char* name;
        std::string url;
        bool followedByAnyHostRead;
    };
    // Cookies do not tell ports apart; "localhost" is another host name for the same socket.
    const std::vector<Target> targets = {
        {"another host", "http://localhost:" + port + "/landing", true},
        {"same host, another port", "http://127.0.0.1:" + port + "/landing", true},
        {"same host, another port, https", "https://127.0.0.1:" + port + "/landing", false},  // no TLS there
        {"another scheme", "ftp://127.0.0.1:" + port + "/landing", false},
    };
    const URL home = *ParseURL(origin.url());
    int cases = 0;
    int followed = 0;
    std::size_t leaked = 0;
    for (const RedirectPolicy policy : {RedirectPolicy::SameOrigin, RedirectPolicy::AnyHost}) {
        TransportOptions options;
        options.timeout = std::chrono::seconds(10);
        options.redirects = policy;
        options.cookieHome = home;
        Transport transport(options);
        ASSERT_TRUE(transport.SetCookies(home, {{"_t", secret, "", "", {}, false, true},
                                                {"_forum_session", secret, "", "", {}, false, true}}));
        for (const auto& target : targets) {
            for (const int status : {301, 302, 303, 307, 308}) {
                for (const char* method : {"GET", "POST", "PUT"}) {
                    SCOPED_TRACE(::testing::Message() << (policy == RedirectPolicy::AnyHost ? "AnyHost " : "SameOrigin ")
                                                      << target.name << " " << status << " " << method);
                    ++cases;
                    target_status = status;
                    location = target.url;
                    const std::string before = other_port.received();
                    const int connections = other_port.connections();
                    auto reply = transport.Do(Context::Background(),
                                              {method, origin.url() + "/start", {"X-CSRF-Token: " + secret},
                                               std::string("login=demo&password=") + secret});
                    const std::string heard = other_port.received().substr(before.size());
                    leaked += heard.find(secret) != std::string::npos ? 1 : 0;
                    EXPECT_EQ(heard.find(secret), std::string::npos) << heard;
                    const bool expect_followed = policy == RedirectPolicy::AnyHost && target.followedByAnyHostRead &&
                                                 std::string(method) == "GET";
                    if (expect_followed) {
                        ++followed;
                        ASSERT_TRUE(reply) << reply.error().message;
                        EXPECT_EQ(reply->status, 200);
                    } else {
                        ASSERT_FALSE(reply);
                        const std::string& why = reply.error().message;
                        const bool tls_read = policy == RedirectPolicy::AnyHost && std::string(method) == "GET" &&
                                              target.url.starts_with("https:");  // followed bare; no TLS there
                        const bool stopped = why.find("refused") != std::string::npos ||
                                             why.find("unusable address") != std::string::npos;
                        EXPECT_TRUE(stopped || tls_read) << "stopped before any connection: " << why;
                        if (target.url.starts_with("http:")) {
                            EXPECT_EQ(other_port.connections(), connections);
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(cases, 120);
    EXPECT_EQ(followed, 10);  // AnyHost reads to the two plain targets, each status
    EXPECT_EQ(leaked, 0u);
    // The https upgrade of the same host and port stays allowed; another port does not.
    TransportOptions options;
    options.timeout = std::chrono::seconds(10);
    Transport transport(options);
    target_status = 301;
    location = "https://127.0.0.1:" + std::to_string(origin.port()) + "/landing";
    auto upgraded = transport.Do(Context::Background(), {"GET", origin.url() + "/start", {}, {}});
    ASSERT_FALSE(upgraded);
    EXPECT_EQ(upgraded.error().message.find("refused"), std::string::npos) << "followed, then TLS failed: "
                                                                            << upgraded.error().message;
}

}  // namespace
}  // namespace lm::http
