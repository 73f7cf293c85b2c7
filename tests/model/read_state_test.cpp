// The member's read state of a topic: decoded from lists and topic replies, written by --json only
// for a topic whose reply had last_read_post_number, so every other topic keeps its keys exactly.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "../fixtures.hpp"
#include "model/json.hpp"

namespace lm::model {
namespace {

using nlohmann::ordered_json;

// Returns the bytes as stored, or an empty string when the file cannot be opened.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(LM_FIXTURES_DIR) + "/discourse/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

template <class T>
std::string encoded(const std::string& json) {
    // Decodes and encodes again, so that tests can compare what is written for two different
    // replies.
    auto decoded = DecodeJSON<T>(json);
    // The message is evaluated only when the expectation fails, so error() is not read from a good
    // result. ASSERT cannot be used here because it needs a function returning void; hence the
    // explicit return below.
    EXPECT_TRUE(decoded) << decoded.error().message;
    if (!decoded) return "";
    auto text = EncodeJSON(*decoded);
    EXPECT_TRUE(text);
    return text ? *text : "";
}

std::vector<std::string> keysOf(const std::string& json) {
    std::vector<std::string> out;
    // ordered_json keeps the members in the order of the text, where plain json would sort them.
    // The value needs a name because items() only refers to it and would dangle on a temporary.
    const ordered_json parsed = ordered_json::parse(json);
    for (const auto& [key, value] : parsed.items()) out.push_back(key);
    return out;
}

// The order matters: it is the order in which the keys must be written.
constexpr const char* kReadKeys[] = {"last_read_post_number", "highest_post_number", "unread_posts", "new_posts",
                                     "unseen"};

// Works on its own copy, so the caller's object keeps its keys. Erasing a key that is not there
// does nothing, and the remaining members stay in order.
ordered_json without(ordered_json object, bool last_read_too) {
    for (const char* key : kReadKeys) {
        if (last_read_too || std::string(key) != "last_read_post_number") object.erase(key);
    }
    return object;
}

// All twelve keys are written, in this order, even when the reply lacks most of them: the inline
// reply below has only id, title and post_stream from this list.
const std::vector<std::string> kTopicDetailKeys = {"id",          "title",     "fancy_title", "slug",
                                                   "category_id", "posts_count", "reply_count", "views",
                                                   "like_count",  "post_stream", "details",    "valid_reactions"};

TEST(ReadState, ATopicWithoutLastReadKeepsTodaysKeysByteForByte) {
    // The other four keys alone (anonymous views carry highest_post_number and unseen) change nothing.
    const ordered_json reply = {{"id", 5},
                                {"title", "T"},
                                {"highest_post_number", 12},
                                {"unseen", true},
                                {"unread_posts", 3},
                                {"new_posts", 1},
                                {"post_stream", {{"posts", ordered_json::array()}, {"stream", {1, 2}}}}};
    const std::string with = encoded<TopicDetail>(reply.dump());
    // Compares the text itself, so a change in spacing, order or values would fail as well as an
    // added key.
    EXPECT_EQ(with, encoded<TopicDetail>(without(reply, true).dump()));
    EXPECT_EQ(keysOf(with), kTopicDetailKeys);
    // A null last_read_post_number is none.
    ordered_json null_read = reply;
    // Assigned to a copy, with the other four read keys still set, so only the null decides the
    // outcome.
    null_read["last_read_post_number"] = nullptr;
    EXPECT_EQ(encoded<TopicDetail>(null_read.dump()), with);

    LM_REQUIRE_FIXTURES();
    // A real topic reply of an anonymous view.
    const std::string anonymous = fixture("sourcecred_t_11.json");
    const std::string out = encoded<TopicDetail>(anonymous);
    EXPECT_EQ(out, encoded<TopicDetail>(without(ordered_json::parse(anonymous), true).dump()));
    EXPECT_EQ(keysOf(out), kTopicDetailKeys);
}

TEST(ReadState, WithLastReadTheFiveKeysFollowThePartsKeys) {
    LM_REQUIRE_FIXTURES();
    const std::string out = encoded<TopicDetail>(fixture("core_t_280_1.json"));
    std::vector<std::string> want = kTopicDetailKeys;
    // The five keys must come as one block after the usual twelve, seventeen in all.
    want.insert(want.end(), std::begin(kReadKeys), std::end(kReadKeys));
    EXPECT_EQ(keysOf(out), want);
    const auto json = ordered_json::parse(out);
    EXPECT_EQ(json["last_read_post_number"], 10);
    EXPECT_EQ(json["highest_post_number"], 10);
    EXPECT_EQ(json["unread_posts"], 0);  // absent in the reply: written as 0
    EXPECT_EQ(json["unseen"], false);
}

TEST(ReadState, ListEntriesEachByTheirOwnReply) {
    const std::string list = R"({"topic_list":{"topics":[
        {"id":1,"title":"read","last_read_post_number":4,"highest_post_number":9,"unread_posts":5,"new_posts":2,"unseen":false},
        {"id":2,"title":"never read","highest_post_number":3,"unseen":true}]}})";
    auto decoded = DecodeJSON<TopicListResponse>(list);
    ASSERT_TRUE(decoded) << decoded.error().message;
    const auto& topics = items(decoded->TopicList.Topics);
    ASSERT_EQ(topics.size(), 2u);
    EXPECT_EQ(topics[0].LastReadPostNumber, 4);
    EXPECT_EQ(topics[0].UnreadPosts, 5);
    EXPECT_EQ(topics[0].NewPosts, 2);
    // Never read is an empty optional, not 0, and this is what decides whether the five keys are
    // written.
    EXPECT_FALSE(topics[1].LastReadPostNumber);
    // The other read fields are still decoded for a topic without a last read post; they are only
    // left out when it is written.
    EXPECT_TRUE(topics[1].Unseen);
    EXPECT_EQ(topics[1].HighestPostNumber, 3);

    const auto first = ordered_json::parse(*EncodeJSON(topics[0]));
    const auto second = ordered_json::parse(*EncodeJSON(topics[1]));
    // back() gives the value of the last member, which is unseen when the five keys are written.
    EXPECT_EQ(first.back(), false);
    EXPECT_EQ(first["new_posts"], 2);
    EXPECT_EQ(keysOf(second.dump()).back(), "tags");
    // The two topics differ by exactly the five read keys; everything else is written for both,
    // whether or not the reply had it.
    EXPECT_EQ(second.size() + 5, first.size());

    // Post numbers beyond the forum's 32 bits do not fit.
    EXPECT_FALSE(DecodeJSON<Topic>(R"({"last_read_post_number": 4294967296})"));
}

}  // namespace
}  // namespace lm::model
