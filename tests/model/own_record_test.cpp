// How another module gives its own record a table and decodes and encodes it: the session file shape, with
// keys written only when not empty, a plain list always written, and a nested record of this module.
#include <gtest/gtest.h>

#include "model/codec.hpp"

namespace {

struct storedCookie {
    std::string Name;
    std::string Value;
    std::string Path;
    // Has no kOmitEmpty in its table entry, so even a zero time is written, as
    // 0001-01-01T00:00:00Z.
    lm::Time Expires;
    bool Secure = false;
};

struct sessionFile {
    std::string BaseURL;
    std::string Username;
    std::vector<storedCookie> Cookies;  // always written, [] when empty
};

struct loginReply {
    lm::model::CurrentUser User;
};

}  // namespace

namespace lm::model {
// These specialisations belong in the namespace of the primary template and must stand before the
// first EncodeJSON or DecodeJSON call that would instantiate it for the same record.
template <>
constexpr auto fields<storedCookie>() {
    // The order of the tuple is the order of the keys in the encoded text.
    return std::tuple{field("name", &storedCookie::Name), field("value", &storedCookie::Value),
                      field("path", &storedCookie::Path, kOmitEmpty), field("expires", &storedCookie::Expires),
                      field("secure", &storedCookie::Secure, kOmitEmpty)};
}
template <>
constexpr auto fields<sessionFile>() {
    return std::tuple{field("base_url", &sessionFile::BaseURL), field("username", &sessionFile::Username, kOmitEmpty),
                      field("cookies", &sessionFile::Cookies)};
}
template <>
constexpr auto fields<loginReply>() {
    return std::tuple{field("user", &loginReply::User)};
}
}  // namespace lm::model

namespace lm::model {
namespace {

TEST(OwnRecord, OmitEmptyAndPlainLists) {
    sessionFile file{"https://forum.example", "", {}};
    EXPECT_EQ(*EncodeJSON(file), "{\n  \"base_url\": \"https://forum.example\",\n  \"cookies\": []\n}");

    file.Username = "alice";
    // The initialisers are positional, so moving a member of storedCookie changes what this row
    // means. Path is "" and Secure is false, hence neither key in the expected text.
    file.Cookies.push_back({"_t", "v", "", Time{}, false});
    EXPECT_EQ(*EncodeJSON(file), R"({
  "base_url": "https://forum.example",
  "username": "alice",
  "cookies": [
    {
      "name": "_t",
      "value": "v",
      "expires": "0001-01-01T00:00:00Z"
    }
  ]
})");

    // The encoded text has no path or secure key, and decoding must still succeed.
    auto back = DecodeJSON<sessionFile>(*EncodeJSON(file));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->Username, "alice");
    ASSERT_EQ(back->Cookies.size(), 1u);
    EXPECT_TRUE(back->Cookies[0].Expires.IsZero());
    // A null list is read as an empty one, and the absent base_url is no error.
    EXPECT_TRUE(DecodeJSON<sessionFile>(R"({"cookies": null})")->Cookies.empty());
}

TEST(OwnRecord, NestsRecordsOfThisModule) {
    // The key extra has no entry in the table of loginReply and is skipped, not rejected.
    auto got = DecodeJSON<loginReply>(R"({"user": {"id": 3, "username": "alice"}, "extra": true})");
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->User.Username, "alice");
    // The field path in the message is made of JSON keys, outermost first: user from this table,
    // admin from the nested record's.
    auto bad = DecodeJSON<loginReply>(R"({"user": {"admin": "yes"}})");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, R"(cannot decode string into field "user.admin" of type bool)");
}

}  // namespace
}  // namespace lm::model
