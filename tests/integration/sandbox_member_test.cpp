// The sandbox's topic replies follow the current forum's schema (apidocs_openapi.json): every key the
// schema requires of a topic and of its details is there, and tags come as {id, name, slug} objects.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>

#include "harness.hpp"

namespace lm::testing {
namespace {

using nlohmann::json;

json topicSchema() {
    std::ifstream in(std::string(LM_FIXTURES_DIR) + "/discourse/apidocs_openapi.json");
    const json doc = json::parse(in);
    return doc["paths"]["/t/{id}.json"]["get"]["responses"]["200"]["content"]["application/json"]["schema"];
}

json fetch(const std::string& url) {
    auto r = runProcess({"/usr/bin/curl", "-s", "--noproxy", "*", url}, {{"PATH", "/usr/bin:/bin"}}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    return json::parse(r.out, nullptr, false);
}

TEST(SandboxMember, TopicRepliesCarryTheCurrentSchemasKeys) {
    Sandbox sandbox;
    const json schema = topicSchema();
    const json latest = fetch(sandbox.url() + "/latest.json");
    std::vector<long long> ids{130};  // the topic of polls, small actions and a whisper
    for (const auto& t : latest["topic_list"]["topics"]) ids.push_back(t["id"].get<long long>());
    ASSERT_GT(ids.size(), 10u);
    std::size_t tagged = 0;
    for (const long long id : ids) {
        SCOPED_TRACE(id);
        const json topic = fetch(sandbox.url() + "/t/" + std::to_string(id) + ".json");
        ASSERT_TRUE(topic.is_object());
        for (const auto& key : schema["required"]) EXPECT_TRUE(topic.contains(key.get<std::string>())) << key;
        for (const auto& key : schema["properties"]["details"]["required"])
            EXPECT_TRUE(topic["details"].contains(key.get<std::string>())) << key;
        for (const auto& tag : topic["tags"]) {
            EXPECT_TRUE(tag.is_object() && tag.contains("id") && tag.contains("name") && tag.contains("slug")) << tag;
            ++tagged;
        }
    }
    EXPECT_GT(tagged, 0u);
    // Small actions and moderator actions have an action code and may have no text.
    const json posts = fetch(sandbox.url() + "/t/130.json")["post_stream"]["posts"];
    std::set<long long> types;
    for (const auto& p : posts) {
        types.insert(p["post_type"].get<long long>());
        if (p["post_type"] == 3) {
            EXPECT_EQ(p["cooked"], "");
            EXPECT_FALSE(p["action_code"].get<std::string>().empty());
        }
    }
    EXPECT_EQ(types, (std::set<long long>{1, 2, 3}));  // the whisper (4) is for staff only
}

}  // namespace
}  // namespace lm::testing
