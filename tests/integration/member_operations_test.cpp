// The member's client operations against the sandbox, as the UI uses them: a bookmark found and
// removed by its post, a topic's level read back, the forum's reactions and a toggle's result.
#include <gtest/gtest.h>

#include <filesystem>

#include "api/client.hpp"
#include "harness.hpp"

namespace lm::testing {
namespace {

class MemberOperations : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/lm-mops-XXXXXX";
        dir = mkdtemp(tmpl);
        auto c = api::NewClient(sandbox.url(), dir + "/session.json");
        ASSERT_TRUE(c) << c.error().message;
        client = std::move(*c);
        ASSERT_TRUE(client->Login(ctx, "demo", "larkmoor-demo"));
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    Sandbox sandbox;
    std::string dir;
    std::unique_ptr<api::Client> client;
    const Context ctx = Context::Background();
};

TEST_F(MemberOperations, BookmarksLevelsAndReactions) {
    auto added = client->AddBookmark(ctx, 5004, "");
    ASSERT_TRUE(added) << added.error().message;
    auto post = client->PostSource(ctx, 5004);
    ASSERT_TRUE(post);
    EXPECT_TRUE(post->Bookmarked);
    EXPECT_EQ(post->BookmarkID, *added);
    ASSERT_TRUE(client->RemovePostBookmark(ctx, 5004));
    auto again = client->RemovePostBookmark(ctx, 5004);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, api::kNoBookmark);

    auto state = client->TopicState(ctx, 101);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->Details.NotificationLevel, 1);
    ASSERT_TRUE(client->SetNotificationLevel(ctx, 101, model::NotificationLevel::Tracking));
    EXPECT_EQ(client->TopicState(ctx, 101)->Details.NotificationLevel, 2);

    // /site.json offers none here, so the topic's list is the answer.
    auto offered = client->ValidReactions(ctx, 112);
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->front(), "heart");
    auto none = client->ValidReactions(ctx, 0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    auto toggled = client->ToggleReaction(ctx, 5025, "hugs");
    ASSERT_TRUE(toggled) << toggled.error().message;
    EXPECT_EQ(toggled->CurrentUserReaction, "hugs");
    EXPECT_EQ(model::items(toggled->Reactions).back().ID, "hugs");

    auto refused = client->DeletePost(ctx, 5010);
    ASSERT_FALSE(refused);
    ASSERT_NE(refused.error().Forum(), nullptr);
    EXPECT_EQ(refused.error().Forum()->StatusCode, 403);
}

}  // namespace
}  // namespace lm::testing
