/*
 * Checks which cookies a Transport picks for a URL, whether one Transport can be used from several
 * threads at once, and how URLs are parsed and encoded. Cookies go in through SetCookies and are
 * read back through Cookies, so matching is tested without sending a request. Both calls take a
 * parsed URL, so these cases rest on ParseURL too. Each test builds its own objects, so their
 * order does not matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "http/transport.hpp"
#include "http/url.hpp"

namespace lm::http {
namespace {

TEST(CookieJar, SendsOnlyWhatMatchesTheTarget) {
    Transport jar(std::chrono::seconds(5));
    auto base = ParseURL("https://forum.example.org");
    ASSERT_TRUE(base);
    const Time future = Time::FromUnix(4102444800);  // 2100
    const Time past = Time::FromUnix(946684800);     // 2000
    // Each entry differs in the one property its name tells. An empty domain ties the cookie to
    // forum.example.org, and an expiry left at {} does not count as expired. The last three must
    // not show up in any list below.
    jar.SetCookies(*base, {
                              {"host_only", "1", "", "", {}, false, true},
                              {"domain", "2", "/", "example.org", future, false, false},
                              {"secure", "3", "", "", {}, true, false},
                              {"deep_path", "4", "/admin", "", {}, false, false},
                              {"expired", "5", "", "", past, false, false},
                              {"foreign", "6", "", "other.org", {}, false, false},
                              {"bad\tname", "7", "", "", {}, false, false},
                          });
    // Sorting keeps the expected lists independent of the jar's own order. The parse result is
    // dereferenced unchecked, so pass only valid URLs.
    auto names = [&](const char* url) {
        std::vector<std::string> out;
        for (const auto& c : jar.Cookies(*ParseURL(url))) out.push_back(c.Name + "=" + c.Value);
        std::sort(out.begin(), out.end());
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names("https://forum.example.org"), (V{"domain=2", "host_only=1", "secure=3"}));
    EXPECT_EQ(names("http://forum.example.org"), (V{"domain=2", "host_only=1"}));
    EXPECT_EQ(names("https://forum.example.org/admin/x"), (V{"deep_path=4", "domain=2", "host_only=1", "secure=3"}));
    // A cookie path matches whole segments: "/admin" covers "/admin/x" but not "/administrator",
    // although it is a prefix of both.
    EXPECT_EQ(names("https://forum.example.org/administrator"), (V{"domain=2", "host_only=1", "secure=3"}));
    // A sibling host gets only the cookie set for the parent domain example.org.
    EXPECT_EQ(names("https://coin.example.org"), (V{"domain=2"}));
    EXPECT_EQ(names("https://example.org"), (V{"domain=2"}));
}

// Many threads on one transport: handles go out of the pool and back, the jar and the shared caches
// are used under their locks (this is what the ThreadSanitizer tree checks). Nothing listens on
// port 1, so every request fails fast and names the URL.
TEST(Transport, OneTransportServesManyThreads) {
    Transport shared(std::chrono::seconds(5));
    const URL origin = *ParseURL("http://127.0.0.1:1");
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                const std::string name = "c" + std::to_string(t) + "_" + std::to_string(i);
                // Names are unique per thread and round, so nothing is overwritten and the jar
                // must end with 4 * 10 = 40 cookies; a lost update would show as fewer.
                EXPECT_TRUE(shared.SetCookies(origin, {{name, "v", "/", "", {}, false, false}}));
                EXPECT_FALSE(shared.Cookies(origin).empty());
                auto r = shared.Do(Context::Background(), HttpRequest{"GET", "http://127.0.0.1:1/x", {}, std::nullopt});
                if (!r && r.error().message.find("127.0.0.1:1/x") != std::string::npos) ++failures;
            }
        });
    }
    // The threads hold references to the locals above, so they must end before the totals are
    // read.
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 40);
    EXPECT_EQ(shared.Cookies(origin).size(), 40u);
}

TEST(URL, EncodesQueriesLikeForms) {
    // Keys come out sorted, whatever order they were given in; a space becomes "+".
    EXPECT_EQ(EncodeValues({{"password", {"p&=x"}}, {"login", {"a b"}}}), "login=a+b&password=p%26%3Dx");
    // Values of one key keep their given order: 2 stays before 1.
    EXPECT_EQ(EncodeValues({{"b", {"2", "1"}}, {"a", {"中"}}}), "a=%E4%B8%AD&b=2&b=1");
    EXPECT_EQ(EncodeValues({}), "");
    auto u = ParseURL("http://127.0.0.1:8080/forum");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->Origin(), "http://127.0.0.1:8080");
    EXPECT_EQ(u->path, "/forum");
    EXPECT_EQ(ParseURL("https://larkmoor.org")->path, "");
    EXPECT_FALSE(ParseURL("ftp://x"));
    EXPECT_FALSE(ParseURL("larkmoor.org"));
}

TEST(URL, PathSegmentsKeepOnlyWhatTheCallerAllows) {
    const std::string raw = "a b/c%d?e;f,$&+:=@中~._-";
    // The forum's segments: only unreserved bytes stay.
    EXPECT_EQ(PathSegmentEscape(raw), "a%20b%2Fc%25d%3Fe%3Bf%2C%24%26%2B%3A%3D%40%E4%B8%AD~._-");
    // The exchange's segments also keep $ & + : = @.
    EXPECT_EQ(PathSegmentEscape(raw, "$&+:=@"), "a%20b%2Fc%25d%3Fe%3Bf%2C$&+:=@%E4%B8%AD~._-");
    // Dot segments stay data: "/c/../5.json" would be read as "/5.json".
    EXPECT_EQ(PathSegmentEscape(".."), "%2E%2E");
    EXPECT_EQ(PathSegmentEscape(".", "$&+:=@"), "%2E");
    // Only a segment that is exactly "." or ".." is escaped; other dots stay.
    EXPECT_EQ(PathSegmentEscape("..."), "...");
    EXPECT_EQ(PathSegmentEscape("a..b"), "a..b");
}

}  // namespace
}  // namespace lm::http
