#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "coin/auth.hpp"
#include "forum_login.hpp"
#include "model/json_writer.hpp"

namespace lm::coin {
namespace {

TEST(Base64URLTest, StrictAlphabetWithoutPadding) {
    const struct {
        const char* text;
        const char* bytes;  // nullptr: refused
    } cases[] = {
        {"", ""},
        {"Zg", "f"},
        {"Zm8", "fo"},
        {"Zm9v", "foo"},
        {"-_8", "\xfb\xff"},
        {"Zg==", nullptr},   // padding
        {"Zm8=", nullptr},
        {"+_8", nullptr},    // standard alphabet
        {"-/8", nullptr},
        {"Zm9vY", nullptr},  // one character over
        {"Zm 9v", nullptr},
    };
    for (const auto& c : cases) {
        const auto decoded = DecodeBase64URL(c.text);
        if (!c.bytes) {
            EXPECT_FALSE(decoded) << c.text;
        } else {
            ASSERT_TRUE(decoded) << c.text;
            EXPECT_EQ(*decoded, c.bytes) << c.text;
            EXPECT_EQ(EncodeBase64URL(c.bytes), c.text);
        }
    }
}

TEST(ExtractTokenTest, EscapedFormFirstThenPlainThenBare) {
    const struct {
        const char* page;
        const char* token;  // nullptr: none
    } cases[] = {
        {R"(x "apiSessionToken":"plain" y JSON.parse("{\"apiSessionToken\":\"escaped\"}"))", "escaped"},
        {R"(JSON.parse("{\"apiSessionToken\":\"\"}") {"apiSessionToken":"plain"})", "plain"},
        {R"(window.x = {apiSessionToken":"bare.tok"})", "bare.tok"},
        {R"(<p>no token here</p>)", nullptr},
        {R"({"apiSessionToken":""})", nullptr},
    };
    for (const auto& c : cases) {
        auto token = extractAPISessionToken(c.page);
        if (!c.token) {
            ASSERT_FALSE(token) << c.page;
            EXPECT_EQ(token.error().message, "没有从 LMC 页面提取到 apiSessionToken");
        } else {
            ASSERT_TRUE(token) << c.page;
            EXPECT_EQ(*token, c.token) << c.page;
        }
    }
    // A long page does not exhaust the stack.
    std::string huge(4 << 20, 'a');
    huge += R"("apiSessionToken":"late")";
    auto late = extractAPISessionToken(huge);
    ASSERT_TRUE(late);
    EXPECT_EQ(*late, "late");
}

std::string token(const std::string& payload, const char* tail = ".sig") { return EncodeBase64URL(payload) + tail; }

TEST(TokenInfoTest, PayloadNameAndExpiry) {
    // 2025-01-01T00:00:00Z in milliseconds.
    TokenInfo info = tokenInfo(token(R"({"exp":1735689600000,"value":{"username":"lark"}})"));
    EXPECT_EQ(info.Username, "lark");
    EXPECT_EQ(info.ExpiresAt, Time::FromUnix(1735689600));

    info = tokenInfo(token(R"({"exp":1735689600123,"value":{"username":"lark"}})", ""));  // no "." at all
    EXPECT_EQ(info.ExpiresAt, Time::FromUnix(1735689600, 123'000'000));

    for (const char* exp : {"0", "-5"}) {
        info = tokenInfo(token(std::string(R"({"exp":)") + exp + R"(,"value":{"username":"lark"}})"));
        EXPECT_EQ(info.Username, "lark") << exp;
        EXPECT_TRUE(info.ExpiresAt.IsZero()) << exp;
    }
}

TEST(TokenInfoTest, UnreadablePayloadsGiveNothing) {
    const std::string payload = R"({"exp":1735689600000,"value":{"username":"lark??>"}})";
    std::string padded = EncodeBase64URL(payload);
    while (padded.size() % 4) padded += '=';
    std::string standard = EncodeBase64URL(payload);
    for (char& c : standard) c = c == '-' ? '+' : c == '_' ? '/' : c;
    ASSERT_NE(standard, EncodeBase64URL(payload)) << "the payload must use the URL-safe characters";
    for (const std::string& t : {padded + ".x", standard + ".x", std::string("not base64!.x"),
                                 EncodeBase64URL("not json") + ".x", EncodeBase64URL(R"({"exp":"soon"})") + ".x"}) {
        const TokenInfo info = tokenInfo(t);
        EXPECT_TRUE(info.Username.empty()) << t;
        EXPECT_TRUE(info.ExpiresAt.IsZero()) << t;
    }
}

class LoginRefusalTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/lm-coin-auth-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string write(const std::string& content) {
        const std::string path = dir_ + "/session.json";
        std::ofstream(path) << content;
        return path;
    }
    std::string dir_;
};

// None of these may reach the network: the exchange URL points at a port nobody listens on, and an
// attempt would fail with a transport error instead of the message.
TEST_F(LoginRefusalTest, NoUsableForumLoginNeverConnects) {
    const char* exchange = "http://127.0.0.2:9/";
    const char* forum = "http://127.0.0.1:9";
    const std::string cases[] = {
        "",  // no file
        R"({"base_url":"http://127.0.0.1:9","username":"demo","cookies":[]})",
        R"({"base_url":"http://127.0.0.1:9","username":"demo"})",
        R"({"base_url":"http://forum.other:9","username":"demo","cookies":[{"name":"_t","value":"x"}]})",
    };
    for (const auto& content : cases) {
        const std::string path = content.empty() ? dir_ + "/missing.json" : write(content);
        auto session = loginFrom(exchange, forum, path);
        ASSERT_FALSE(session) << content;
        EXPECT_EQ(session.error().message, kNoForumLogin) << content;
    }
    auto broken = loginFrom(exchange, forum, write("{broken"));
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().message, kNoForumLogin);
}

}  // namespace
}  // namespace lm::coin
