// The member's records read the forum's real replies: a post's source, an edit, a vote, a poll in a
// topic, a post held for review and a topic's notification level.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "model/codec.hpp"
#include "model/member_records.hpp"

namespace lm::model {
namespace {

// A file that cannot be opened gives an empty string; decoding that fails, and the assertion after
// each call reports it.
std::string readFixture(const std::string& name) {
    std::ifstream in(std::string(LM_FIXTURES_DIR) + "/discourse/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(MemberRecords, RealRepliesDecode) {
    auto post = DecodeJSON<PostSource>(readFixture("post.json"));
    ASSERT_TRUE(post) << post.error().message;
    EXPECT_EQ(post->ID, 11);
    EXPECT_EQ(post->TopicID, 8);
    EXPECT_EQ(post->PostNumber, 1);
    EXPECT_TRUE(post->Raw.starts_with("The first paragraph of this pi"));

    auto edited = DecodeJSON<EditPostResponse>(readFixture("apidocs_posts_update_post_response.json"));
    ASSERT_TRUE(edited) << edited.error().message;
    // The edited post comes wrapped in a member of the reply, so its fields are one level down.
    EXPECT_EQ(edited->Post.ID, 25);
    EXPECT_EQ(edited->Post.PostNumber, 11);

    auto vote = DecodeJSON<PollVoteResponse>(readFixture("polls_vote.json"));
    ASSERT_TRUE(vote) << vote.error().message;
    EXPECT_EQ(vote->Poll.Name, "poll");
    ASSERT_EQ(items(vote->Poll.Options).size(), 3u);
    // Option ids are text, not numbers, and have to be kept exactly as sent.
    EXPECT_EQ(items(vote->Poll.Options)[0].ID, "8b4736b1ae3dfb5a28088530f036f9e5");
    EXPECT_EQ(items(vote->Poll.Options)[0].Votes, 2);

    auto topic = DecodeJSON<TopicDetail>(readFixture("core_poll_t_13.json"));
    ASSERT_TRUE(topic) << topic.error().message;
    // at(0) throws on an empty list, so a reply without posts fails the test where operator[]
    // would be undefined.
    const auto& first = items(topic->PostStream.Posts).at(0);
    ASSERT_EQ(items(first.Polls).size(), 1u);
    EXPECT_EQ(items(items(first.Polls)[0].Options).size(), 20u);
    EXPECT_EQ(items(first.Polls)[0].Type, "number");

    // TopicMemberState takes only the member's part from the same topic reply that TopicDetail
    // reads.
    auto state = DecodeJSON<TopicMemberState>(readFixture("core_t_280_1.json"));
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_EQ(state->Details.NotificationLevel, 2);
    auto untold = DecodeJSON<TopicMemberState>(readFixture("topic.json"));
    ASSERT_TRUE(untold) << untold.error().message;
    // -1 marks a reply that tells no level. It differs from the usual 0 for a missing number, so
    // the two cannot be confused.
    EXPECT_EQ(untold->Details.NotificationLevel, -1);

    auto queued = DecodeJSON<CreatePostResponse>(readFixture("core-mock_posts_create_enqueued.json"));
    ASSERT_TRUE(queued) << queued.error().message;
    EXPECT_TRUE(queued->Enqueued());
    // A post held for review has no id yet and reads as 0, so Enqueued() has to be asked before
    // the id is used.
    EXPECT_EQ(queued->ID, 0);
}

// The list can come bare at the top level or inside user_bookmark_list. Both places are decoded,
// and each row says how many entries to expect in each.
TEST(MemberRecords, BookmarkListsInBothShapes) {
    const struct {
        const char* json;
        std::size_t in_list, bare;
    } cases[] = {
        {R"({"bookmarks": []})", 0, 0},
        {R"({"user_bookmark_list": {"more_bookmarks_url": "/u/demo/bookmarks.json?page=1",
             "bookmarks": [{"id": 3, "topic_id": 102, "linked_post_number": 1, "title": "t", "name": null}]}})",
         1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto got = DecodeJSON<BookmarksResponse>(c.json);
        ASSERT_TRUE(got) << got.error().message;
        // In the first row the wrapper is missing altogether; that must read as an empty list, not
        // as an error.
        EXPECT_EQ(items(got->UserBookmarkList.Bookmarks).size(), c.in_list);
        EXPECT_EQ(items(got->Bookmarks).size(), c.bare);
    }
}

}  // namespace
}  // namespace lm::model
