// The real commands against a server that frames its replies to hurt (a raw socket: libcurl's handling
// is the point): endless trailers, one huge header line, two Content-Lengths. Each ends at once, bounded,
// with the reason (unbounded, it would run into its time limit instead), for the forum and the exchange.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "raw_server.hpp"

namespace lm::testing {
namespace {

TEST(RawFraming, ForumAndExchangeCommandsEndBoundedOnHostileFraming) {
    const std::string body = R"({"current_user":{"username":"demo"}})";
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n24\r\n" + body + "\r\n0\r\n";
    struct Case {
        const char* name;
        RawHandler handler;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"endless trailers", RawEndless(chunked, "X-Trailer: 0123456789\r\n"), "reply headers too large"},
        {"endless 1 KB trailers", RawEndless(chunked, "X-Trailer: " + std::string(1024, 'a') + "\r\n"),
         "reply headers too large"},
        {"a 1 MiB header line", RawOnce("HTTP/1.1 200 OK\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n"),
         "reply headers too large"},
        {"two Content-Lengths",
         RawOnce("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
              body),
         "two different Content-Length headers"},
    };
    Sandbox sandbox;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(c.handler);
        ASSERT_TRUE(server.ok());
        LmEnv env(sandbox);
        env.env["LM_BASE_URL"] = server.url();
        std::filesystem::create_directories(env.configDir());
        std::ofstream(env.coinSessionPath()) << R"({"base_url":")" << server.url() << R"(","token":"t"})";
        for (const auto& args : {std::vector<std::string>{"me"}, std::vector<std::string>{"coin", "me"}}) {
            SCOPED_TRACE(args.front());
            auto r = env.run(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        }
    }
}

}  // namespace
}  // namespace lm::testing
