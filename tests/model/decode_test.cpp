/*
 * Checks DecodeJSON, which turns JSON text into typed records, first on short inline documents
 * that pin single rules and then on recorded forum replies. The inline tests compare many error
 * messages word for word, field path included, so rewording a message in the decoder breaks them.
 * The fixture tests load a whole reply with readFixture, decode it and compare chosen fields with
 * what the recording holds. LM_REQUIRE_FIXTURES stands ahead of the first file read in each test
 * that needs files. Lists in the records can be absent, and items() gives the tests a plain list
 * to count and index.
 */
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "model/json.hpp"
#include "fixtures.hpp"

namespace lm::model {
namespace {

// Reads in binary so the decoder gets the bytes exactly as stored. The stream is not checked: a
// file that cannot be opened gives an empty string, which DecodeJSON rejects with a parse error,
// so the failure shows up at the caller's assertion.
std::string readFixture(const std::string& name) {
    std::ifstream in(std::string(LM_FIXTURES_DIR) + "/discourse/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One row per decoding rule, on the Topic table; `check` runs only when the row expects success.
TEST(DecodeJSON, FieldRules) {
    struct Case {
        const char* name;
        std::string json;
        std::string wantError;  // empty: must succeed
        // Error rows leave this as {}. Calling an empty std::function throws, so a row with an
        // empty wantError must supply one.
        std::function<void(const Topic&)> check;
    };
    // Integer fields go by how the number is written, not by its value: 1.0 and 1e3 are whole but
    // still refused. The message shows the parsed number, which is why 1e3 is reported as 1000.0.
    // Whole numbers just past int64 get the extra "out of range" ending.
    const Case cases[] = {
        {"exact key", R"({"id": 7, "fancy_title": "A &amp; B"})", "",
         [](const Topic& t) {
             EXPECT_EQ(t.ID, 7);
             // The HTML entity stays as sent; decoding undoes JSON escapes only.
             EXPECT_EQ(t.FancyTitle, "A &amp; B");
         }},
        {"other letter case", R"({"ID": 7, "Fancy_Title": "x", "CREATED_AT": "2024-03-07T14:05:00Z"})", "",
         [](const Topic& t) {
             // Keys match whatever their letter case, so "ID" fills the same field as "id".
             EXPECT_EQ(t.ID, 7);
             EXPECT_EQ(t.FancyTitle, "x");
             // 2024-03-07 is day 19789 since 1970, which is 1709769600 seconds; 14:05 adds 50700
             // and gives 1709820300.
             EXPECT_EQ(t.CreatedAt, Time::FromUnix(1709820300));
         }},
        {"long s folds to s", "{\"\xC5\xBFlug\": \"x\"}", "", [](const Topic& t) { EXPECT_EQ(t.Slug, "x"); }},
        {"unknown keys ignored", R"({"pinned": {"deep": [1, 2.5, null]}, "id": 3, "ids": "x"})", "",
         [](const Topic& t) { EXPECT_EQ(t.ID, 3); }},
        {"null and absent give zero values",
         R"({"id": null, "title": null, "created_at": null, "tags": null, "views": null})", "",
         [](const Topic& t) {
             EXPECT_EQ(t.ID, 0);
             EXPECT_EQ(t.Title, "");
             // created_at is null in this row and last_posted_at is not there at all. Both end as
             // the zero time, so the record cannot tell the two cases apart.
             EXPECT_TRUE(t.CreatedAt.IsZero());
             EXPECT_TRUE(t.LastPostedAt.IsZero());
             EXPECT_FALSE(t.Tags.has_value());
         }},
        {"absent list stays absent", R"({"id": 1})", "", [](const Topic& t) { EXPECT_FALSE(t.Tags.has_value()); }},
        {"empty list is present", R"({"tags": []})", "",
         [](const Topic& t) {
             // An empty array must stay distinct from a null or missing one. The assertion has to
             // come first, because the next line dereferences the optional.
             ASSERT_TRUE(t.Tags.has_value());
             EXPECT_TRUE(t.Tags->empty());
         }},
        {"time keeps its offset", R"({"created_at": "2013-02-04T15:26:25.977-05:00"})", "",
         [](const Topic& t) {
             // The offset is held in seconds, so -05:00 is -18000. It is kept beside the instant
             // so that the time can be written back with the offset the server sent.
             EXPECT_EQ(t.CreatedAt.offset, -5 * 3600);
             // The fraction .977 is 977 milliseconds, held as 977000000 nanoseconds.
             EXPECT_EQ(t.CreatedAt.nanos, 977000000);
         }},
        {"int64 limits", R"({"id": 9223372036854775807, "views": -9223372036854775808})", "",
         [](const Topic& t) {
             // Both ends of the int64 range must decode exactly, which a detour through double
             // would not allow: INT64_MAX would round up to 9223372036854775808, the value a later
             // row expects to be refused.
             EXPECT_EQ(t.ID, INT64_MAX);
             EXPECT_EQ(t.Views, INT64_MIN);
         }},
        {"text into integer", R"({"id": "7"})", R"(cannot decode string into field "id" of type integer)", {}},
        {"fraction into integer", R"({"id": 1.5})", R"(cannot decode number 1.5 into field "id" of type integer)", {}},
        {"1.0 is not an integer", R"({"id": 1.0})", R"(cannot decode number 1.0 into field "id" of type integer)", {}},
        {"exponent is not an integer", R"({"id": 1e3})",
         R"(cannot decode number 1000.0 into field "id" of type integer)", {}},
        {"above int64", R"({"id": 9223372036854775808})",
         R"(cannot decode number 9223372036854775808 into field "id" of type integer: out of range)", {}},
        {"largest unsigned", R"({"id": 18446744073709551615})",
         R"(cannot decode number 18446744073709551615 into field "id" of type integer: out of range)", {}},
        {"object into text", R"({"title": {}})", R"(cannot decode object into field "title" of type string)", {}},
        {"number into text", R"({"slug": 5})", R"(cannot decode number into field "slug" of type string)", {}},
        {"number into time", R"({"created_at": 0})", R"(cannot decode number into field "created_at" of type time)",
         {}},
        {"time that is not RFC 3339", R"({"last_posted_at": "2024-03-07 14:05"})",
         R"(cannot decode string into field "last_posted_at" of type time: parsing time "2024-03-07 14:05": not RFC 3339)",
         {}},
        {"tags as objects are read by their names", R"({"tags": [{"id": 3, "name": "合约", "slug": "he-yue"}, "b", {"id": 4}]})",
         "", [](const Topic& t) { EXPECT_EQ(t.Tags, (std::vector<std::string>{"合约", "b", ""})); }},
        {"number for a tag", R"({"tags": [1]})", R"(cannot decode number into field "tags[0]" of type string)", {}},
        {"tag object whose name is not a text", R"({"tags": [{"name": 1}]})",
         R"(cannot decode number into field "tags[0].name" of type string)", {}},
        {"text for a list", R"({"tags": "a"})", R"(cannot decode string into field "tags" of type array)", {}},
        {"array at the top", R"([{"id": 1}])", "cannot decode array into value of type object", {}},
        {"syntax error without library tag", R"({"id": 1,})",
         "parse error at line 1, column 10: syntax error while parsing object key - unexpected '}'; expected "
         "string literal",
         {}},
    };
    for (const Case& c : cases) {
        // Adds the row's name to a failure message; without it the shared assertions below would
        // not tell which row failed.
        SCOPED_TRACE(c.name);
        auto got = DecodeJSON<Topic>(c.json);
        if (c.wantError.empty()) {
            // An ASSERT leaves the whole test, not just this round of the loop, so later rows do
            // not run after a failure here. It must stand before the check, which dereferences the
            // result.
            ASSERT_TRUE(got) << got.error().message;
            c.check(*got);
        } else {
            ASSERT_FALSE(got);
            // Compares the whole message, so a row's wantError must be complete and not just a
            // fragment.
            EXPECT_EQ(got.error().message, c.wantError);
        }
    }
}

// Nothing is converted to a flag: neither the number 1 nor the text "true" counts as true.
TEST(DecodeJSON, FlagsAcceptOnlyBooleans) {
    EXPECT_TRUE(DecodeJSON<Notification>(R"({"read": true})")->Read);
    for (const char* bad : {R"({"read": 1})", R"({"read": "true"})"}) {
        SCOPED_TRACE(bad);
        auto got = DecodeJSON<Notification>(bad);
        ASSERT_FALSE(got);
        // Looks only for the part that names the field and type, since the start of the message
        // differs between a number and a string.
        EXPECT_NE(got.error().message.find(R"(field "read" of type bool)"), std::string::npos);
    }
}

// The path joins member names with dots and puts list positions, counted from 0, in brackets. The
// first topic decodes, the second has the bad id, so the error names topics[1].
TEST(DecodeJSON, ErrorNamesTheNestedPath) {
    auto got = DecodeJSON<TopicListResponse>(R"({"topic_list": {"topics": [{"id": 1}, {"id": "x"}]}})");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, R"(cannot decode string into field "topic_list.topics[1].id" of type integer)");
}

TEST(DecodeJSON, TopLevelShapes) {
    EXPECT_TRUE(DecodeJSON<Topic>("null"));  // null gives the zero record, as for any field
    // Whitespace around the value is allowed, and an object without members is a valid record.
    EXPECT_TRUE(DecodeJSON<Topic>(" {} \n"));
    auto empty = DecodeJSON<Topic>("");
    ASSERT_FALSE(empty);
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // parser's wording is left open.
    EXPECT_EQ(empty.error().message.rfind("parse error at line 1, column 1", 0), 0u) << empty.error().message;
    // The text must hold exactly one value; a second one after it is an error even though each
    // would decode alone.
    EXPECT_FALSE(DecodeJSON<Topic>(R"({} {})"));
    EXPECT_FALSE(DecodeJSON<Topic>(R"("text")"));
}

TEST(DecodeJSON, InvalidUtf8BecomesReplacementCharacter) {
    // The literal is split after \xFF because a hex escape takes in every hex digit that follows,
    // and "b" is one.
    auto got = DecodeJSON<Topic>("{\"title\": \"a\xFF" "b\xE4\xB8\"}");
    ASSERT_TRUE(got) << got.error().message;
    // Each bad byte becomes its own U+FFFD (EF BF BD): one for the lone FF, and two for E4 B8, the
    // first two bytes of a three-byte character that is cut off by the closing quote.
    EXPECT_EQ(got->Title, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(DecodeJSON, NotificationDataHoldsAnyValue) {
    auto got = DecodeJSON<Notification>(
        R"({"data": {"topic_title": "T", "n": 12, "big": 18446744073709551615, "f": false, "x": null,
                     "list": [1, "a", {"k": []}]}})");
    ASSERT_TRUE(got) << got.error().message;
    ASSERT_TRUE(got->Data);
    // A reference into the decoded record, so got must outlive its use.
    const JsonObject& data = *got->Data;
    EXPECT_EQ(data.at("topic_title"), JsonValue("T"));
    EXPECT_EQ(data.at("n"), JsonValue(12.0));
    // 2^64 - 1 has no exact double. The number in the reply and the literal here both round to
    // 2^64, so they compare equal, but the exact integer is lost in free-form data.
    EXPECT_EQ(data.at("big"), JsonValue(18446744073709551615.0));
    EXPECT_EQ(data.at("f"), JsonValue(false));
    // Inside free-form data a null member is kept as a null value. If it were dropped like a null
    // field, at() would throw here.
    EXPECT_TRUE(data.at("x").IsNull());
    EXPECT_EQ(data.at("list"), JsonValue(JsonArray{1, "a", JsonObject{{"k", JsonArray{}}}}));

    EXPECT_FALSE(DecodeJSON<Notification>(R"({})")->Data.has_value());
    EXPECT_FALSE(DecodeJSON<Notification>(R"({"data": null})")->Data.has_value());
    auto bad = DecodeJSON<Notification>(R"({"data": [1]})");
    ASSERT_FALSE(bad);
    // Values inside data may be of any kind, but data itself must be an object.
    EXPECT_EQ(bad.error().message, R"(cannot decode array into field "data" of type object)");
    // 1e400 is beyond the largest double, about 1.8e308. The number reader itself reports this, so
    // the message carries no field path.
    auto huge = DecodeJSON<Notification>(R"({"data": {"n": 1e400}})");
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().message, "number overflow parsing '1e400'");
}

TEST(DecodeJSON, DeeplyNestedDataFailsWithoutExhaustingTheStack) {
    // Twenty times the nesting limit of 10000. The brackets are balanced, so the depth is the only
    // thing wrong with the text, and a decoder that recursed once per level without a limit could
    // run out of stack.
    const std::size_t depth = 200000;
    const std::string json = R"({"data": {"x": )" + std::string(depth, '[') + std::string(depth, ']') + "}}";
    auto got = DecodeJSON<Notification>(json);
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().message.find("exceeded max depth"), std::string::npos);
}

// The field accepts either the plain name or an object whose "id" is taken as the name, with the
// other members ignored. An id that is not text, or a bare number, is still an error.
TEST(DecodeJSON, ReactionObjectReadsAsItsName) {
    auto got = DecodeJSON<Post>(R"({"current_user_reaction": {"id": "heart", "type": "emoji", "can_undo": true}})");
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->CurrentUserReaction, "heart");
    EXPECT_EQ(DecodeJSON<Post>(R"({"current_user_reaction": "+1"})")->CurrentUserReaction, "+1");
    EXPECT_FALSE(DecodeJSON<Post>(R"({"current_user_reaction": {"id": 3}})"));
    EXPECT_FALSE(DecodeJSON<Post>(R"({"current_user_reaction": 3})"));
}

TEST(DecodeJSON, ForumErrorBody) {
    auto got = DecodeJSON<ForumError>(R"({"errors": ["A", "B"], "error_type": "not_found", "status": 404})");
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->Errors, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(got->ErrorType, "not_found");
    EXPECT_EQ(got->Status, 404);
    EXPECT_EQ(got->StatusCode, 0);  // comes from the HTTP status, never from the body
    EXPECT_TRUE(DecodeJSON<ForumError>(R"({"errors": null, "StatusCode": 5})")->Errors.empty());
    // Stands after the inline checks, so those run before the fixtures are asked for.
    LM_REQUIRE_FIXTURES();
    auto fixture = DecodeJSON<ForumError>(readFixture("core-mock_posts_create_error_422.json"));
    ASSERT_TRUE(fixture) << fixture.error().message;
    EXPECT_FALSE(fixture->Errors.empty());
}

TEST(DecodeFixtures, TopicLists) {
    LM_REQUIRE_FIXTURES();
    struct Case {
        const char* file;
        std::size_t topics;
        std::int64_t firstID;
        const char* moreURL;
        // Whether the first topic has a tags list at all; an empty list counts as present.
        bool tagsPresent;
    };
    const Case cases[] = {
        {"latest.json", 3, 1, "/latest.json?page=1", false},
        {"core_latest.json", 30, 11557, "/latest.json?page=1", false},
        {"sourcecred_latest_page0.json", 30, 7, "/latest?ascending=false&no_definitions=true&order=activity&page=1",
         true},
        {"apidocs_topics_latest_topics_response.json", 3, 13, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto got = DecodeJSON<TopicListResponse>(readFixture(c.file));
        ASSERT_TRUE(got) << got.error().message;
        const auto& topics = items(got->TopicList.Topics);
        // Must stop the test on a wrong count, because the lines below index the first topic.
        ASSERT_EQ(topics.size(), c.topics);
        EXPECT_EQ(topics[0].ID, c.firstID);
        EXPECT_EQ(got->TopicList.MoreTopicsURL, c.moreURL);
        EXPECT_EQ(topics[0].Tags.has_value(), c.tagsPresent);
        EXPECT_FALSE(items(got->Users).empty());
    }
    // Dereferenced below without a check of its own: the loop has already asserted that this same
    // file decodes.
    auto latest = DecodeJSON<TopicListResponse>(readFixture("latest.json"));
    const Topic& first = items(latest->TopicList.Topics)[0];
    EXPECT_EQ(first.Title, "Test topic #1");
    EXPECT_EQ(first.CategoryID, 1);
    // Writing the time back gives the server's own offset and milliseconds, not a time converted
    // to UTC.
    EXPECT_EQ(FormatRFC3339(first.CreatedAt), "2013-02-04T15:26:25.977-05:00");
}

TEST(DecodeFixtures, Topics) {
    LM_REQUIRE_FIXTURES();
    auto topic = DecodeJSON<TopicDetail>(readFixture("core_t_280_1.json"));
    ASSERT_TRUE(topic) << topic.error().message;
    EXPECT_EQ(topic->ID, 280);
    EXPECT_EQ(topic->Title, "Internationalization / localization");
    EXPECT_EQ(topic->PostsCount, 103);
    EXPECT_EQ(topic->LikeCount, 135);
    EXPECT_TRUE(topic->Details.CanCreatePost);
    // The topic counts 103 posts, but this reply lists only 20 of them, so the size of the stream
    // must not be taken for the post count.
    EXPECT_EQ(items(topic->PostStream.Stream).size(), 20u);
    const auto& posts = items(topic->PostStream.Posts);
    ASSERT_EQ(posts.size(), 20u);
    EXPECT_EQ(posts[0].ID, 398);
    EXPECT_EQ(posts[0].Author(), "Uwe Keim");
    EXPECT_EQ(posts[0].PostNumber, 1);
    // The fraction is written as .28, not padded to three digits.
    EXPECT_EQ(FormatRFC3339(posts[0].CreatedAt), "2013-02-05T21:29:00.28Z");
    ASSERT_EQ(items(posts[0].ActionsSummary).size(), 7u);
    EXPECT_EQ(items(posts[0].ActionsSummary)[0].ID, 2);
    EXPECT_TRUE(items(posts[0].ActionsSummary)[0].CanAct);

    auto old = DecodeJSON<TopicDetail>(readFixture("topic.json"));
    ASSERT_TRUE(old) << old.error().message;
    EXPECT_EQ(old->ID, 57);
    EXPECT_FALSE(old->ValidReactions.has_value());
    EXPECT_EQ(items(old->PostStream.Posts)[0].Username, "samsaffron");

    auto reactions = DecodeJSON<TopicDetail>(readFixture("reactions_t_374.json"));
    ASSERT_TRUE(reactions) << reactions.error().message;
    const auto& rposts = items(reactions->PostStream.Posts);
    // Guards the indexes 0 and 2 used below.
    ASSERT_EQ(rposts.size(), 4u);
    EXPECT_EQ(items(rposts[0].Reactions).size(), 8u);
    EXPECT_EQ(rposts[0].ReactionUsersCount, 209);
    EXPECT_EQ(rposts[2].CurrentUserReaction, "heart");
    EXPECT_TRUE(rposts[2].CurrentUserUsedMainReaction);

    // These replies are checked only for decoding without an error and yielding at least one post,
    // to cover more shapes of real data.
    for (const char* file : {"sourcecred_t_11.json", "sourcecred_t_26_page2.json", "apidocs_topics_topic_response.json",
                             "core_poll_t_13.json", "core_t_12_1.json"}) {
        SCOPED_TRACE(file);
        auto got = DecodeJSON<TopicDetail>(readFixture(file));
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_FALSE(items(got->PostStream.Posts).empty());
    }
}

TEST(DecodeFixtures, CategoriesNotificationsSearchAndUser) {
    LM_REQUIRE_FIXTURES();
    auto cats = DecodeJSON<CategoriesResponse>(readFixture("categories.json"));
    ASSERT_TRUE(cats) << cats.error().message;
    const auto& list = items(cats->CategoryList.Categories);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Name, "test1");
    EXPECT_EQ(list[0].Color, "0000FF");
    // 0 is also what a null or missing number decodes to, so it serves as "no parent".
    EXPECT_EQ(list[0].ParentCategoryID, 0);
    auto site = DecodeJSON<SiteResponse>(readFixture("ai-meta_site.json"));
    ASSERT_TRUE(site) << site.error().message;
    EXPECT_FALSE(items(site->Categories).empty());

    auto notes = DecodeJSON<NotificationsResponse>(readFixture("core_notifications.json"));
    ASSERT_TRUE(notes) << notes.error().message;
    ASSERT_EQ(items(notes->Notifications).size(), 6u);
    const Notification& n = items(notes->Notifications)[0];
    EXPECT_EQ(n.ID, 5340);
    EXPECT_EQ(n.NotificationType, 4);
    EXPECT_EQ(n.Title(), "edited topic 443");
    EXPECT_EQ(n.Data->at("original_post_id"), JsonValue(133));
    auto badge = DecodeJSON<NotificationsResponse>(readFixture("apidocs_notifications_get.json"));
    ASSERT_TRUE(badge) << badge.error().message;
    // This reply has false where a title would be expected. Free-form data keeps it as a boolean
    // and does not refuse it.
    EXPECT_EQ(items(badge->Notifications)[0].Data->at("badge_title"), JsonValue(false));

    auto search = DecodeJSON<SearchResponse>(readFixture("core_search_query.json"));
    ASSERT_TRUE(search) << search.error().message;
    ASSERT_EQ(items(search->Posts).size(), 5u);
    EXPECT_EQ(items(search->Posts)[0].ID, 3833);
    EXPECT_EQ(items(search->Posts)[0].TopicID, 2179);
    // A prefix test, so the rest of the excerpt is not pinned.
    EXPECT_EQ(items(search->Posts)[0].Blurb.rfind("I've gotten vagrant", 0), 0u);
    EXPECT_TRUE(search->GroupedSearchResult.MorePosts);
    EXPECT_FALSE(search->GroupedSearchResult.Posts.has_value());  // this reply names them "post_ids"
    for (const char* file : {"ai-meta_search.json", "apidocs_search_query_response.json"}) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(DecodeJSON<SearchResponse>(readFixture(file)));
    }

    auto user = DecodeJSON<CurrentUserResponse>(readFixture("core_session_current.json"));
    ASSERT_TRUE(user) << user.error().message;
    EXPECT_EQ(user->CurrentUser.ID, 19);
    EXPECT_EQ(user->CurrentUser.Username, "eviltrout");
    EXPECT_TRUE(user->CurrentUser.Admin);
    EXPECT_EQ(user->CurrentUser.TrustLevel, 4);

    auto created = DecodeJSON<CreatePostResponse>(readFixture("create_topic_with_tags.json"));
    ASSERT_TRUE(created) << created.error().message;
    EXPECT_EQ(created->ID, 29);
    EXPECT_EQ(created->TopicID, 21);
    EXPECT_EQ(created->PostNumber, 1);
}

}  // namespace
}  // namespace lm::model
