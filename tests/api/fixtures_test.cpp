// Real Discourse replies (2013 to 2024 servers) through the records and the list helpers of the client:
// every reply of an endpoint the client uses decodes, with its nulls and its time forms, and the
// replies whose shape the client does not read fail as a whole.
#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "api/client.hpp"
#include "fixtures.hpp"
#include "model/json.hpp"

namespace lm::api {
namespace {

using model::items;

// Reads the file in binary mode, so the decoder gets its bytes as stored. A file that cannot be
// opened records a failure with its name and yields an empty string; the test itself goes on.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(LM_FIXTURES_DIR) + "/discourse/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Decodes a fixture as T. An error is recorded here with the file name and the decoder's message,
// without ending the test, so a caller only has to decide how to go on: the loops skip to their
// next file, and the single replies stop the test with ASSERT_TRUE.
template <class T>
std::optional<T> decoded(const std::string& name) {
    auto got = model::DecodeJSON<T>(fixture(name));
    if (!got) {
        ADD_FAILURE() << name << ": " << got.error().message;
        return std::nullopt;
    }
    return std::move(*got);
}

// Times are compared as written text, which also checks the zone offset and the fraction of a
// second. Two equal instants written with different offsets would not match.
std::string rfc3339(const Time& t) { return FormatRFC3339(t); }

// Decodes each list reply, turns it into a page with topicPage, and checks the page's own fields,
// the number of topics and the first topic as a sample.
TEST(FixtureReplies, TopicListsBecomePages) {
    LM_REQUIRE_FIXTURES();
    struct Case {
        const char* file;
        std::size_t topics;
        const char* more;
        std::int64_t firstID;
        std::int64_t firstCategory;  // 0: null in the reply (a private message)
        const char* created;         // the first topic's creation time, written back
        bool tags;                   // the first topic carries "tags"
    };
    // The expected follow-up address is the one the reply carries, not one derived from the file
    // name: top.json expects "/latest.json?page=1". An empty string stands for a reply that gives
    // none.
    const Case cases[] = {
        {"latest.json", 3, "/latest.json?page=1", 1, 1, "2013-02-04T15:26:25.977-05:00", false},
        {"top.json", 3, "/latest.json?page=1", 1, 1, "2013-02-04T15:26:25.977-05:00", false},
        {"hot.json", 3, "", 1, 1, "2013-02-04T14:38:46.48-05:00", false},
        {"new.json", 3, "", 1, 1, "2013-11-07T03:02:03.615-05:00", false},
        {"core_latest.json", 30, "/latest.json?page=1", 11557, 17, "2013-12-22T17:12:05-05:00", false},
        {"core_top.json", 50, "", 13088, 2, "2014-02-26T04:55:39.741-05:00", false},
        {"core_c_bug_1_l_latest.json", 30, "/latest.json?category=1&page=1", 2, 1, "2013-01-31T23:56:34-05:00",
         false},
        {"core_tag_important_l_latest.json", 2, "", 16, 1, "2019-11-12T05:19:52.3Z", true},
        {"sourcecred_latest_page0.json", 30, "/latest?ascending=false&no_definitions=true&order=activity&page=1", 7, 1,
         "2019-04-02T20:20:12.879Z", true},
        {"sourcecred_latest_page1.json", 10, "", 29, 5, "2019-11-15T17:51:50.488Z", true},
        {"apidocs_topics_latest_topics_response.json", 3, "", 13, 1, "2016-10-29T14:14:20.321Z", false},
        {"apidocs_topics_top.json", 1, "", 12, 1, "2016-10-29T14:13:49.614Z", false},
        {"category_topics.json", 2, "", 5, 2, "2014-04-16T14:10:50.95-04:00", false},
        {"category_latest_topics.json", 2, "", 5, 2, "2014-04-16T14:10:50.95-04:00", false},
        {"private_messages.json", 1, "", 11, 0, "2014-09-13T10:27:19.714-04:00", false},
        {"core_topics_private-messages_eviltrout.json", 1, "", 174, 0, "2019-07-26T01:29:24.008Z", false},
        {"apidocs_topics_private-messages-sent.json", 1, "", 15, 0, "2016-11-02T12:36:46.27Z", false},
        {"core_topics_created-by_eviltrout.json", 6, "", 7764, 2, "2013-06-25T11:58:39-04:00", false},
        {"core_categories_and_latest.json", 1, "", 8, 1, "2016-08-29T20:38:19.359Z", false},
    };
    for (const Case& c : cases) {
        // All cases fail on the same source lines, so the trace is what names the file in a
        // failure message.
        SCOPED_TRACE(c.file);
        auto reply = decoded<model::TopicListResponse>(c.file);
        // The failure is already recorded by decoded, and the remaining files still get their
        // turn.
        if (!reply) continue;
        // The page number is not in the reply but handed in by the caller. The 3 is there to show
        // that it reaches the page unchanged. The reply is moved from and must not be read after
        // this.
        const model::TopicPage page = topicPage(std::move(*reply), 3);
        EXPECT_EQ(page.Page, 3);
        EXPECT_EQ(page.MoreTopicsURL, c.more);
        // This holds for replies without a follow-up address too, such as hot.json, so HasMore
        // cannot be derived from MoreTopicsURL alone.
        EXPECT_TRUE(page.HasMore);  // every one holds topics
        const auto& topics = items(page.Topics);
        // Has to be an ASSERT, since topics[0] is read below. It ends the whole test, not just
        // this pass, so the files after a wrong count are not checked.
        ASSERT_EQ(topics.size(), c.topics);
        EXPECT_EQ(topics[0].ID, c.firstID);
        EXPECT_EQ(topics[0].CategoryID, c.firstCategory);
        EXPECT_EQ(rfc3339(topics[0].CreatedAt), c.created);
        EXPECT_FALSE(topics[0].LastPostedAt.IsZero());
        // Compares only whether the field is present, not which tags it holds.
        EXPECT_EQ(topics[0].Tags.has_value(), c.tags);
        EXPECT_FALSE(topics[0].DisplayTitle().empty());
    }
}

// Decodes single topics and checks the topic's own fields, the number of posts in the reply and
// the first of these posts.
TEST(FixtureReplies, Topics) {
    LM_REQUIRE_FIXTURES();
    struct Case {
        const char* file;
        std::int64_t id;
        std::size_t posts;
        std::int64_t category;     // 0: null in the reply
        const char* firstAuthor;   // Author() of the first post: null or empty names fall back
        const char* firstCreated;  // its creation time, written back
    };
    // The post count is that of the reply, not of the whole topic. Topic 26 appears twice: its
    // first reply holds 20 posts and its second page 1, whose creation time is some two minutes
    // later than that of the first post.
    const Case cases[] = {
        {"topic.json", 57, 4, 13, "Sam Saffron", "2013-02-04T15:26:26.278-05:00"},
        {"core_t_280_1.json", 280, 20, 2, "Uwe Keim", "2013-02-05T21:29:00.28Z"},
        {"core_t_12_1.json", 12, 2, 0, "test", "2017-01-27T03:53:58.394Z"},
        {"core_t_130.json", 130, 1, 0, "bianca", "2020-07-05T09:28:36.371Z"},
        {"core_t_281.json", 281, 1, 0, "bianca", "2020-07-05T09:28:36.371Z"},
        {"core_t_34_1.json", 34, 2, 0, "tim.lange", "2019-03-28T07:57:50.527Z"},
        {"core_t_9_1.json", 9, 3, 24, "Evil Trout", "2015-08-13T14:49:11.84Z"},
        {"core_t_299_1.json", 299, 3, 1, "Evil Trout", "2015-08-13T14:49:11.84Z"},
        {"core_t_2480_1.json", 2480, 3, 5, "group_moderator", "2020-07-24T17:48:55.419Z"},
        {"core_t_28830_1.json", 28830, 5, 1, "spends too much time on WTDWTF", "2015-05-14T20:18:17.954Z"},
        {"core_poll_t_13.json", 13, 1, 1, "tgx", "2017-01-31T09:11:11.281Z"},
        {"reactions_t_374.json", 374, 4, 9, "Ahmed Gagan", "2021-03-10T20:35:28.721Z"},
        {"sourcecred_t_11.json", 11, 3, 1, "D", "2019-08-02T11:12:29.476Z"},
        {"sourcecred_t_21.json", 21, 1, 1, "D", "2019-10-23T18:26:31.281Z"},
        {"sourcecred_t_26.json", 26, 20, 6, "Beanow", "2019-11-15T17:42:13.554Z"},
        {"sourcecred_t_26_page2.json", 26, 1, 6, "Beanow", "2019-11-15T17:44:32.244Z"},
        {"apidocs_topics_topic_response.json", 13, 1, 5, "discourse1", "2016-10-01T13:51:26.235Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto topic = decoded<model::TopicDetail>(c.file);
        if (!topic) continue;
        EXPECT_EQ(topic->ID, c.id);
        EXPECT_EQ(topic->CategoryID, c.category);
        EXPECT_FALSE(topic->DisplayTitle().empty());
        const auto& posts = items(topic->PostStream.Posts);
        // Guards the reads of posts[0] below, and like any ASSERT it leaves the test at the first
        // mismatch.
        ASSERT_EQ(posts.size(), c.posts);
        // The expected name is the one Author() settles on, so a change in the order of its
        // fallbacks shows up here.
        EXPECT_EQ(posts[0].Author(), c.firstAuthor);
        EXPECT_EQ(rfc3339(posts[0].CreatedAt), c.firstCreated);
        EXPECT_FALSE(posts[0].Cooked.empty());
        EXPECT_GT(posts[0].PostNumber, 0);
    }
    // Reactions with their counts; a null reaction of the current user.
    auto reactions = decoded<model::TopicDetail>("reactions_t_374.json");
    ASSERT_TRUE(reactions);
    // The index needs no check of its own: the loop above has already asserted 4 posts for this
    // same file, and a wrong count would have ended the test there.
    const auto& post = items(reactions->PostStream.Posts)[0];
    ASSERT_FALSE(items(post.Reactions).empty());
    EXPECT_FALSE(items(post.Reactions)[0].ID.empty());
    EXPECT_GT(items(post.Reactions)[0].Count, 0);
    EXPECT_TRUE(post.CurrentUserReaction.empty());  // null in the reply
    EXPECT_FALSE(items(reactions->ValidReactions).empty());
}

// Checks that category lists decode, then merges one list with a site reply and compares the
// result with an order worked out here independently of mergeCategories.
TEST(FixtureReplies, CategoriesMergeWithTheSite) {
    LM_REQUIRE_FIXTURES();
    struct Case {
        const char* file;
        std::size_t categories;
    };
    const Case lists[] = {{"categories.json", 3},
                          {"core_categories.json", 15},
                          {"core_categories_and_latest.json", 2},
                          {"ai-meta_categories_page_1.json", 36},
                          {"sourcecred_categories.json", 3},
                          {"sourcecred_categories_parent5.json", 1}};
    for (const Case& c : lists) {
        SCOPED_TRACE(c.file);
        auto reply = decoded<model::CategoriesResponse>(c.file);
        if (!reply) continue;
        const auto& got = items(reply->CategoryList.Categories);
        EXPECT_EQ(got.size(), c.categories);
        // A missing or null id would show as 0, so this proves that each category got its id from
        // the reply.
        for (const auto& category : got) EXPECT_NE(category.ID, 0);
    }

    // The merge keeps the list's order and appends the categories only the site names, in the site's
    // order. (The two replies come from different forums, so some ids meet and some do not.)
    auto listed = decoded<model::CategoriesResponse>("core_categories.json");
    auto site = decoded<model::SiteResponse>("ai-meta_site.json");
    ASSERT_TRUE(listed && site);
    const auto& primary = items(listed->CategoryList.Categories);
    const auto& secondary = items(site->Categories);
    const auto merged = mergeCategories(primary, secondary);
    for (std::size_t i = 0; i < primary.size(); ++i) {
        EXPECT_EQ(merged[i].ID, primary[i].ID);
        EXPECT_EQ(merged[i].Name, primary[i].Name);  // listed names are never replaced
    }
    // Counts the categories that only the site names, and at the same time gives the next slot to
    // check. The list has 15 entries, so the first such category is expected at merged[15], the
    // next at merged[16].
    std::size_t site_only = 0;
    for (const auto& category : secondary) {
        // Two categories count as the same when their ids match; a different name does not matter.
        const bool known = std::any_of(primary.begin(), primary.end(), [&](const auto& p) { return p.ID == category.ID; });
        if (known) continue;
        // Checked before the index is used, so a merge that dropped entries fails here instead of
        // reading past the end.
        ASSERT_LT(primary.size() + site_only, merged.size());
        EXPECT_EQ(merged[primary.size() + site_only].ID, category.ID);
        ++site_only;
    }
    // The loops above look only at expected slots; the total also rules out duplicates or extra
    // entries after them.
    EXPECT_EQ(merged.size(), primary.size() + site_only);
    // These two bounds test the choice of fixtures. At 0 nothing would have been appended, and at
    // secondary.size() no id would have been shared, so one side of the merge would go
    // unexercised.
    EXPECT_GT(site_only, 0u);
    EXPECT_LT(site_only, secondary.size());

    // A trimmed site reply without categories.
    auto trimmed = decoded<model::SiteResponse>("core_site.json");
    ASSERT_TRUE(trimmed);
    // A missing list has to stay distinguishable from an empty one, hence has_value and not a
    // size.
    EXPECT_FALSE(trimmed->Categories.has_value());

    auto big = decoded<model::SiteResponse>("ai-meta_site.json");
    ASSERT_TRUE(big);
    const auto& all = items(big->Categories);
    // One category with a parent is enough to show that the field is read, as a field left at its
    // default would give 0 for all of them.
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const auto& c) { return c.ParentCategoryID != 0; }));
}

// Runs four kinds of reply through their records in turn: search results, notifications, single
// posts, and the answers to creating a post.
TEST(FixtureReplies, SearchNotificationsAndPosts) {
    LM_REQUIRE_FIXTURES();
    for (const char* file : {"core_search_query.json", "core_search.json", "ai-meta_search.json",
                             "ai-meta_search_with_categories.json", "apidocs_search_query_response.json"}) {
        SCOPED_TRACE(file);
        auto reply = decoded<model::SearchResponse>(file);
        if (!reply) continue;
        // A search without hits passes this loop untouched; for such a reply only the decoding is
        // tested.
        for (const auto& post : items(reply->Posts)) {
            EXPECT_NE(post.TopicID, 0);
            EXPECT_FALSE(post.Blurb.empty());
            EXPECT_FALSE(post.CreatedAt.IsZero());
        }
    }

    for (const char* file : {"core_notifications.json", "apidocs_notifications_get.json"}) {
        SCOPED_TRACE(file);
        auto reply = decoded<model::NotificationsResponse>(file);
        if (!reply) continue;
        EXPECT_FALSE(items(reply->Notifications).empty());
    }
    // A badge notification: null topic, post number and slug read as zero values.
    auto notes = decoded<model::NotificationsResponse>("core_notifications.json");
    ASSERT_TRUE(notes);
    // The index is tied to the order in the fixture: the badge is the fourth entry. If the file is
    // ever replaced, this position has to be found again.
    const auto& badge = items(notes->Notifications)[3];
    EXPECT_EQ(badge.TopicID, 0);
    EXPECT_EQ(badge.PostNumber, 0);
    EXPECT_EQ(badge.Slug, "");

    struct PostCase {
        const char* file;
        std::int64_t id;
        const char* author;
    };
    // In the last case the names are null, so the expected author has to come from another field
    // of the post.
    const PostCase posts[] = {{"post.json", 11, "system"},
                              {"core_posts_398.json", 398, "Uwe Keim"},
                              {"core_posts_98737532.json", 98737532, "tim.lange"}};  // names null
    for (const PostCase& c : posts) {
        SCOPED_TRACE(c.file);
        auto post = decoded<model::Post>(c.file);
        if (!post) continue;
        EXPECT_EQ(post->ID, c.id);
        EXPECT_EQ(post->Author(), c.author);
    }

    struct CreatedCase {
        const char* file;
        std::int64_t id, topic, number;
    };
    // A post queued for review has null ids: a record of zeros, not an error.
    const CreatedCase created[] = {{"create_topic_with_tags.json", 29, 21, 1},
                                   {"apidocs_topics_new_topic_response.json", 20, 17, 1},
                                   {"core-mock_posts_create_enqueued.json", 0, 0, 0}};
    for (const CreatedCase& c : created) {
        SCOPED_TRACE(c.file);
        auto reply = decoded<model::CreatePostResponse>(c.file);
        if (!reply) continue;
        // For the queued post all three values are 0, and reaching this line already shows that
        // the nulls did not cause an error, since a failed decode would have skipped the checks.
        EXPECT_EQ(reply->ID, c.id);
        EXPECT_EQ(reply->TopicID, c.topic);
        EXPECT_EQ(reply->PostNumber, c.number);
    }
}

// Old reply shapes the client does not read: the top level is an array, not an object.
TEST(FixtureReplies, OldArrayRepliesFailWhole) {
    // Calls DecodeJSON directly, because decoded would record the expected error as a test
    // failure. A missing file does not pass unnoticed, although its empty text would presumably
    // not decode either: fixture reports it by itself.
    LM_REQUIRE_FIXTURES();
    EXPECT_FALSE(model::DecodeJSON<model::NotificationsResponse>(fixture("notifications.json")));
    EXPECT_FALSE(model::DecodeJSON<model::SearchResponse>(fixture("search.json")));
}

}  // namespace
}  // namespace lm::api
