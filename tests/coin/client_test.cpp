/*
 * Exercises the coin client up to the point of sending requests: building it from a URL and token,
 * turning error replies into messages, making order ids and keeping the session in a file. The
 * store tests work in a fresh temporary directory that is removed afterwards. Their session path
 * lies two directories below it, and those directories don't exist until a save or the fixture's
 * own writer creates them. The saved session then feeds the client factory, where a base URL in
 * the file takes precedence over the configured one.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "coin/client.hpp"

namespace lm::coin {
namespace {

TEST(NewClientTest, BaseURLAndToken) {
    auto c = NewClient("  https://coin.example//  ", "tok ");
    ASSERT_TRUE(c) << c.error().message;
    // Outer blanks go first, then the trailing slashes.
    EXPECT_EQ((*c)->BaseURL(), "https://coin.example");

    // Blanks and slashes strip down to nothing, which has its own message, apart from the one for
    // a missing token.
    auto slashes = NewClient(" /// ", "tok");
    ASSERT_FALSE(slashes);
    EXPECT_EQ(slashes.error().message, "coin base url is empty");

    for (const char* blank : {"", "  \t"}) {
        auto no_token = NewClient("https://coin.example", blank);
        ASSERT_FALSE(no_token);
        EXPECT_EQ(no_token.error().message, kNotLoggedIn);
    }
    EXPECT_FALSE(NewClient("not a url", "tok"));
}

// The nested message is preferred. If it is empty, the top-level message is used; a list of errors
// is joined with "; ", and a lone code serves as the text. Where "error" is a plain string and not
// an object, the top-level message is passed over as well and the status gives the text.
TEST(DecodeErrorTest, MessageCodeAndFallbacks) {
    const struct {
        long status;
        const char* body;
        const char* text;
        const char* code;
    } cases[] = {
        {401, R"({"error":{"code":"unauthorized","message":""},"message":"top level"})", "top level", "unauthorized"},
        {422, R"({"error":{"code":"c","message":"the message"},"message":"top"})", "the message", "c"},
        {422, R"({"errors":["one","two"]})", "one; two", ""},
        {409, R"({"error":{"code":"only_code"}})", "only_code", "only_code"},
        {401, "<html><body>nope</body></html>", "HTTP 401", ""},
        {502, "", "HTTP 502", ""},
        {400, R"({"error":"plain string","message":"ignored"})", "HTTP 400", ""},
    };
    for (const auto& c : cases) {
        const Error e = decodeError(c.status, c.body);
        EXPECT_EQ(e.message, c.text) << c.body;
        const APIError* api = e.Exchange();
        // Must stop the test here, since the next lines read through the pointer.
        ASSERT_NE(api, nullptr) << c.body;
        EXPECT_EQ(api->StatusCode, c.status);
        EXPECT_EQ(api->Code, c.code) << c.body;
        EXPECT_EQ(e.Forum(), nullptr);
    }
}

TEST(NewClientOrderIDTest, FormatAndUniqueness) {
    const std::regex shape("cli-[0-9]{13,}-[0-9a-f]{16}");
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string id = NewClientOrderID();
        EXPECT_TRUE(std::regex_match(id, shape)) << id;
        seen.insert(id);
    }
    // The set drops repeats, so a size of 50 means that no id came up twice.
    EXPECT_EQ(seen.size(), 50u);
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/lm-coin-store-XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/a/b/coin-session.json";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string read() const {
        // Binary mode keeps the bytes as stored, since the save test compares the whole file.
        std::ifstream f(path_, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // Bypasses Store so that tests can plant broken or incomplete content. Earlier content is
    // replaced, not appended to.
    void write(const std::string& content) const {
        std::filesystem::create_directories(dir_ + "/a/b");
        std::ofstream(path_) << content;
    }
    std::string dir_, path_;
};

TEST_F(StoreTest, SaveWritesThePrivateFileFormat) {
    Session s;
    s.BaseURL = "http://127.0.0.2:8080";
    s.Token = "secret";
    // Seconds, nanoseconds and zone offset in seconds: half a second past midnight UTC, eight
    // hours east, is written as 08:00:00.5+08:00.
    s.CreatedAt = Time{1735689600, 500'000'000, 8 * 3600};
    ASSERT_TRUE(Store{path_}.Save(s));
    // The empty user name is left out, while the unset expiry is written as year 1. The file has
    // no final newline.
    EXPECT_EQ(read(),
              "{\n  \"base_url\": \"http://127.0.0.2:8080\",\n  \"token\": \"secret\",\n"
              "  \"expires_at\": \"0001-01-01T00:00:00Z\",\n  \"created_at\": \"2025-01-01T08:00:00.5+08:00\"\n}");
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    // The mask removes the file type bits and leaves the permissions: the owner alone may read the
    // token. New parent directories get 0700.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((dir_ + "/a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // This save goes over an existing file, and loading it back checks that the fraction of a
    // second survives.
    s.Username = "demo";
    ASSERT_TRUE(Store{path_}.Save(s));
    auto loaded = Store{path_}.Load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Username, "demo");
    EXPECT_EQ(loaded->CreatedAt, s.CreatedAt);
    EXPECT_TRUE(loaded->ExpiresAt.IsZero());
    // No temporary files are left beside it.
    // The session file and its lock file (saves are locked, as the forum's are); no temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ + "/a/b"), {}), 2);
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/a/b/coin-session.json.lock"));
}

TEST_F(StoreTest, LoadAndDelete) {
    // A missing file isn't an error but an empty session, so callers must look at the token to
    // learn whether someone is logged in.
    auto missing = Store{path_}.Load();
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->Token.empty());
    ASSERT_TRUE(Store{path_}.Delete());

    write("{broken");
    EXPECT_FALSE(Store{path_}.Load());
    // Deleting doesn't depend on readable content, so a damaged session can still be removed.
    // Deleting again also succeeds.
    ASSERT_TRUE(Store{path_}.Delete());
    EXPECT_FALSE(std::filesystem::exists(path_));
    EXPECT_TRUE(Store{path_}.Delete());
}

TEST_F(StoreTest, NewClientFromStore) {
    auto none = NewClientFromStore("https://coin.example", path_);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, kNotLoggedIn);

    write(R"({"base_url":"","token":""})");
    none = NewClientFromStore("https://coin.example", path_);
    ASSERT_FALSE(none);
    // A file with an empty token gives the same answer as no file.
    EXPECT_EQ(none.error().message, kNotLoggedIn);

    // No base URL of its own: the configured one. An expired token still gives a client.
    write(R"({"base_url":"","token":"t","expires_at":"2001-01-01T00:00:00Z"})");
    auto client = NewClientFromStore("https://coin.example/", path_);
    ASSERT_TRUE(client) << client.error().message;
    EXPECT_EQ(client->client->BaseURL(), "https://coin.example");
    EXPECT_EQ(client->session.Token, "t");

    write(R"({"base_url":"http://127.0.0.2:1","token":"t"})");
    client = NewClientFromStore("https://coin.example", path_);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->client->BaseURL(), "http://127.0.0.2:1");

    write("{broken");
    // Unlike a missing file, a damaged one fails to load, and no client is built from the
    // configured URL instead.
    EXPECT_FALSE(NewClientFromStore("https://coin.example", path_));
}

}  // namespace
}  // namespace lm::coin
