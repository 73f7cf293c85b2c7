/*
 * Checks which stored cookies a target URL would receive, and how URLs and query strings are
 * parsed and encoded. One jar is filled once from the forum's URL and then asked about several
 * targets, so the results differ only by scheme, host and path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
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
    // The strings are name, value, path and domain. An empty domain binds the cookie to
    // forum.example.org, and an empty expiry does not count as expired. The last three entries
    // appear in no result below: one is past its date, one names a domain that does not cover the
    // forum, one has a tab in its name.
    jar.SetCookies(*base, {
                              {"host_only", "1", "", "", {}, false, true},
                              {"domain", "2", "/", "example.org", future, false, false},
                              {"secure", "3", "", "", {}, true, false},
                              {"deep_path", "4", "/admin", "", {}, false, false},
                              {"expired", "5", "", "", past, false, false},
                              {"foreign", "6", "", "other.org", {}, false, false},
                              {"bad\tname", "7", "", "", {}, false, false},
                          });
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
    // Paths match by whole segments: /administrator begins with /admin but is not below it.
    EXPECT_EQ(names("https://forum.example.org/administrator"), (V{"domain=2", "host_only=1", "secure=3"}));
    EXPECT_EQ(names("https://coin.example.org"), (V{"domain=2"}));
    EXPECT_EQ(names("https://example.org"), (V{"domain=2"}));
}

TEST(URL, EncodesQueriesLikeForms) {
    EXPECT_EQ(EncodeValues({{"password", {"p&=x"}}, {"login", {"a b"}}}), "login=a+b&password=p%26%3Dx");
    // Keys are sorted, but the values of one key keep their given order, 2 before 1.
    EXPECT_EQ(EncodeValues({{"b", {"2", "1"}}, {"a", {"中"}}}), "a=%E4%B8%AD&b=2&b=1");
    EXPECT_EQ(EncodeValues({}), "");
    auto u = ParseURL("http://127.0.0.1:8080/forum");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->Origin(), "http://127.0.0.1:8080");
    EXPECT_EQ(u->path, "/forum");
    // Without a path the field stays empty instead of becoming "/".
    EXPECT_EQ(ParseURL("https://larkmoor.org")->path, "");
    EXPECT_FALSE(ParseURL("ftp://x"));
    EXPECT_FALSE(ParseURL("larkmoor.org"));
}

}  // namespace
}  // namespace lm::http
