// The forum operations against the sandbox: the exact requests they send (paths, queries, form
// bodies, token requests) and what they make of the replies.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "api/client.hpp"
#include "harness.hpp"

namespace lm::testing {
namespace {

using nlohmann::json;
using model::items;

// Calls the forum client directly and checks both the requests it makes and the values it builds
// from the replies. Each test has its own sandbox and an empty directory for the session file, so
// what one test writes is not seen by another. sent() turns the sandbox's log into short lines,
// and a test calls reset() before the step it wants to look at. Login state and the write token
// live in the session file, so a new client on the same path goes on with the earlier session, and
// some tests change or delete that file between clients.
constexpr const char* kNotFound = "找不到请求的 URL 或资源。";

// Holds the sandbox, the session path and the helpers the tests share. client() starts with
// whatever the session file holds, which at first is nothing, while loggedIn() also signs in as
// demo.
class Operations : public ::testing::Test {
protected:
    // The default argument lets GoogleTest build the fixture without arguments, while a derived
    // fixture can pass options to the sandbox.
    explicit Operations(std::vector<std::string> sandbox_args = {}) : sandbox(std::move(sandbox_args)) {}
    void SetUp() override {
        // mkdtemp fills in the X characters in place, so the template has to be a writable array.
        char tmpl[] = "/tmp/lm-ops-XXXXXX";
        dir = mkdtemp(tmpl);
        // Only the name is set. The file does not exist yet, so a test's first client is
        // anonymous.
        path = dir + "/session.json";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::unique_ptr<api::Client> client() {
        auto c = api::NewClient(sandbox.url(), path);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(c) << c.error().message;
        return std::move(*c);
    }
    std::unique_ptr<api::Client> loggedIn() {
        auto c = client();
        auto user = c->Login(ctx, "demo", "larkmoor-demo");
        EXPECT_TRUE(user) << user.error().message;
        // Leaves the login's requests out of sent(). The client now holds a token, so the writes
        // that follow make no token request.
        sandbox.reset();
        return c;
    }
    // "METHOD path?query" of every request since the last reset.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        for (const auto& r : sandbox.requests()) {
            std::string line = r["method"].get<std::string>() + " " + r["path"].get<std::string>();
            // The question mark is added only when there is a query, so an expected line such as
            // GET /top.json also states that no parameters were sent.
            if (!r["query"].get<std::string>().empty()) line += "?" + r["query"].get<std::string>();
            out.push_back(line);
        }
        return out;
    }

    Sandbox sandbox;
    std::string dir, path;
    const Context ctx = Context::Background();
};

using Lines = std::vector<std::string>;

// Builds a category with just the fields given and leaves the rest at their defaults. The id and
// the slug are what show up in the request paths.
model::Category category(std::int64_t id, std::string name, std::string slug) {
    model::Category out;
    out.ID = id;
    out.Name = std::move(name);
    out.Slug = std::move(slug);
    return out;
}

// With five topics to a page, the sandbox's small data set spans several pages. Page 3 of the top
// list must be full and have more after it, so that list needs at least 21 topics.
class PagedOperations : public Operations {
protected:
    PagedOperations() : Operations({"--per-page", "5"}) {}
};

TEST_F(PagedOperations, TopicListsSendThePageOnlyAboveZero) {
    auto c = client();
    struct Case {
        const char* name;
        // The call is stored and run later in the loop, after the log is reset, so each row sees
        // only its own request.
        std::function<Result<model::TopicPage>()> call;
        const char* request;
        std::int64_t page;
    };
    // The page parameter is left out for 0 and for anything below. The returned Page still repeats
    // what the caller asked for: the row for -1 sends a plain GET /latest.json and gets -1 back.
    const Case cases[] = {
        {"created, first page", [&] { return c->LatestCreatedPage(ctx, 0); }, "GET /latest.json?order=created", 0},
        {"created, page 2", [&] { return c->LatestCreatedPage(ctx, 2); }, "GET /latest.json?order=created&page=2", 2},
        {"replied, page -1", [&] { return c->LatestRepliedPage(ctx, -1); }, "GET /latest.json", -1},
        {"replied, page 1", [&] { return c->LatestRepliedPage(ctx, 1); }, "GET /latest.json?page=1", 1},
        {"top", [&] { return c->TopPage(ctx, 0); }, "GET /top.json", 0},
        {"top, page 3", [&] { return c->TopPage(ctx, 3); }, "GET /top.json?page=3", 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        sandbox.reset();
        auto page = k.call();
        ASSERT_TRUE(page) << page.error().message;
        EXPECT_EQ(sent(), Lines{k.request});
        EXPECT_EQ(page->Page, k.page);
        EXPECT_EQ(items(page->Topics).size(), 5u);
        // More topics are announced twice, as a flag and as a URL, and the two must agree. The
        // next test checks the opposite case at the end of the list.
        EXPECT_TRUE(page->HasMore);
        EXPECT_FALSE(page->MoreTopicsURL.empty());
    }
}

TEST_F(PagedOperations, CreatedAndRepliedOrdersDifferAndPagesRunOut) {
    auto c = client();
    auto created = c->LatestCreatedPage(ctx, 0);
    auto replied = c->LatestRepliedPage(ctx, 0);
    ASSERT_TRUE(created && replied);
    const auto& by_creation = items(created->Topics);
    // Compares each topic with the one before it. Equal times are allowed, and the index in the
    // message shows where the order breaks.
    for (std::size_t i = 1; i < by_creation.size(); ++i) {
        EXPECT_GE(by_creation[i - 1].CreatedAt.seconds, by_creation[i].CreatedAt.seconds) << i;
    }
    // The pinned announcement leads the default order although it is not the newest topic.
    EXPECT_EQ(items(replied->Topics)[0].ID, 101);
    // Topic 101 is first only in the order by reply, where its pin counts. Without this check, two
    // calls that sent the same request could both pass.
    EXPECT_NE(by_creation[0].ID, 101);

    // Past the last page: no topics and no more-topics URL.
    std::int64_t page = 0;
    // Declared outside the loop because the checks below look at the page that ended it.
    model::TopicPage last;
    do {
        auto got = c->LatestCreatedPage(ctx, page++);
        ASSERT_TRUE(got) << got.error().message;
        last = std::move(*got);
    } while (last.HasMore && page < 100);
    EXPECT_TRUE(items(last.Topics).empty());
    EXPECT_TRUE(last.MoreTopicsURL.empty());
    // page now counts the pages fetched, so a value above 5 means at least six requests, the empty
    // last page included.
    EXPECT_GT(page, 5);
}

// The path with the slug is tried first and the path with the id alone only if that fails. When
// both fail, the caller gets the error of the second.
TEST_F(Operations, CategoryTopicsTryTheSlugPathThenTheIdPath) {
    auto c = client();
    struct Case {
        const char* name;
        model::Category category;
        Lines requests;
        std::string error;  // empty: topics come back
    };
    // In the slug a/b c% the slash becomes %2F, so it does not split the path, and the percent
    // sign becomes %25. Escaping twice would give %2525. A category without a slug goes straight
    // to the id path, and one without an id is refused before any request.
    const Case cases[] = {
        {"slug path serves", category(11, "闲聊", "闲聊"), {"GET /c/%E9%97%B2%E8%81%8A/11.json"}, ""},
        {"slug path 404s, id path serves",
         category(13, "站务与反馈", "meta"),
         {"GET /c/meta/13.json", "GET /c/13.json"},
         ""},
        {"no slug", category(12, "", ""), {"GET /c/12.json"}, ""},
        {"slash and space escaped once", category(10, "", "a/b c%"), {"GET /c/a%2Fb%20c%25/10.json", "GET /c/10.json"}, ""},
        {"both fail: the id path's error", category(999999, "", "nope"), {"GET /c/nope/999999.json", "GET /c/999999.json"},
         "HTTP 502"},
        {"no id", category(0, "x", "x"), {}, "category id is required"},
    };
    // Matches only the id path, as /c/nope/999999.json is a different one. The slug path fails in
    // its own way, so HTTP 502 shows whose error came back. The fault is set once before the loop
    // and survives the reset() in each row.
    sandbox.fault("kind=empty502&path=/c/999999.json&count=-1");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        sandbox.reset();
        auto page = c->CategoryTopics(ctx, 1, k.category);
        EXPECT_EQ(sent().size(), k.requests.size());
        // Bounded by both lists, so a wrong number of requests is reported by the check above
        // without reading past the end of either.
        for (std::size_t i = 0; i < k.requests.size() && i < sent().size(); ++i) {
            // The fallback must ask for the same page as the first try, so the page is added to
            // every expected line.
            EXPECT_EQ(sent()[i], k.requests[i] + "?page=1");
        }
        if (!k.error.empty()) {
            ASSERT_FALSE(page);
            EXPECT_EQ(page.error().message, k.error);
            continue;
        }
        ASSERT_TRUE(page) << page.error().message;
        EXPECT_EQ(page->Page, 1);
    }
    sandbox.clearFault();
    // The topics come from the id path when the slug path fails.
    auto first = c->CategoryTopics(ctx, 0, category(13, "", "meta"));
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_FALSE(items(first->Topics).empty());
    // Checks the topics themselves, since a fallback that reached some other list would also
    // return a page without an error.
    for (const auto& topic : items(first->Topics)) EXPECT_EQ(topic.CategoryID, 13);
}

TEST_F(Operations, CategoriesAreTheListCompletedByTheSite) {
    auto c = client();
    auto all = c->Categories(ctx);
    ASSERT_TRUE(all) << all.error().message;
    // Two requests, in this order: the list, then the site, which knows subcategories the list
    // leaves out.
    EXPECT_EQ(sent(), (Lines{"GET /categories.json", "GET /site.json"}));
    std::vector<std::int64_t> ids;
    for (const auto& category : *all) ids.push_back(category.ID);
    // Top-level categories as listed, then the subcategories only the site names.
    const auto subcategory = std::find(ids.begin(), ids.end(), 12);
    ASSERT_NE(subcategory, ids.end());
    // The list ends in 12 and then 6, the two categories that come only from the site. They are
    // added at the end, so the listed ones keep their order.
    EXPECT_EQ(subcategory, ids.end() - 2);
    EXPECT_EQ(ids.back(), 6);
    EXPECT_EQ(std::find(ids.begin(), ids.end(), 14), ids.end());  // staff only

    // A failing site request is dropped; a failing list request fails without asking the site.
    sandbox.reset();
    // The site's part only adds to the list, so losing it must not cost the caller the categories
    // already fetched.
    sandbox.fault("kind=html500&path=/site.json");
    auto listed = c->Categories(ctx);
    ASSERT_TRUE(listed) << listed.error().message;
    // Two fewer than before, namely 12 and 6.
    EXPECT_EQ(listed->size(), ids.size() - 2);
    sandbox.reset();
    sandbox.fault("kind=empty502&path=/categories.json");
    auto failed = c->Categories(ctx);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "HTTP 502");
    // The site is not asked once the list has failed, because there is nothing left to complete.
    EXPECT_EQ(sent(), Lines{"GET /categories.json"});
}

TEST_F(Operations, ResolveCategoryByIdSlugAndName) {
    auto c = client();
    struct Case {
        const char* text;
        std::int64_t id;
        const char* name;
        const char* error;
    };
    // Spaces around the text are ignored, also in the error message, where "nope " comes back as
    // nope. A number is taken as an id even when no category has it or it is negative, and the
    // result then carries no name. Slugs match without regard to case, as MARKET-ANALYSIS shows.
    const Case cases[] = {
        {" 12 ", 12, "行情分析", ""},        // a subcategory known only from the site
        {"999999", 999999, "", ""},          // an id nobody has: the id alone
        {"-3", -3, "", ""},
        {"闲聊", 11, "闲聊", ""},            // CJK slug and name
        {"MARKET-ANALYSIS", 12, "行情分析", ""},
        {"站务与反馈", 13, "站务与反馈", ""},
        {"big-filler", 6, "Big Filler", ""},
        {"Site-Feedback", 2, "Site Feedback", ""},
        {"  ", 0, "", "category is empty"},
        {"nope ", 0, "", "找不到分类: nope"},
    };
    // All rows use one client and none changes anything, so here the order does not matter.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        auto got = c->ResolveCategory(ctx, k.text);
        if (*k.error != '\0') {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message, k.error);
            continue;
        }
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(got->ID, k.id);
        EXPECT_EQ(got->Name, k.name);
    }
    sandbox.reset();
    sandbox.fault("kind=empty502&path=/categories.json");
    auto failed = c->ResolveCategory(ctx, "");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "HTTP 502");  // before the text is looked at
}

TEST_F(Operations, TopicsAreAskedForByIdUnderTheFixedSlug) {
    auto c = client();
    // A negative id is not stopped by the client. It goes into the path as it is, and the error is
    // the forum's.
    auto missing = c->Topic(ctx, -5);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, kNotFound);
    EXPECT_EQ(sent(), Lines{"GET /t/topic/-5.json"});

    sandbox.reset();
    auto seven = c->Topic(ctx, 1048576);
    ASSERT_TRUE(seven) << seven.error().message;
    // The word topic stands where the slug would be, whatever the topic is called, so an id is
    // enough to open one.
    EXPECT_EQ(sent(), Lines{"GET /t/topic/1048576.json"});
    EXPECT_EQ(seven->CategoryID, 11);

    auto fancy = c->Topic(ctx, 112);
    ASSERT_TRUE(fancy) << fancy.error().message;
    EXPECT_EQ(fancy->Title, "新手问答：保证金 & 杠杆 <逐仓> 是什么？");
    // Title holds the characters themselves, while DisplayTitle() holds HTML entities for them.
    // Code that shows a title must know which of the two it has, or &amp; ends up on the screen.
    EXPECT_EQ(fancy->DisplayTitle(), "新手问答：保证金 &amp; 杠杆 &lt;逐仓&gt; 是什么？");
    const auto& posts = items(fancy->PostStream.Posts);
    ASSERT_EQ(posts.size(), 2u);
    // The time is written with the +08:00 offset, so 08:15 here is 00:15 UTC.
    EXPECT_EQ(FormatRFC3339(posts[0].CreatedAt), "2026-11-28T08:15:00+08:00");
    ASSERT_EQ(items(posts[1].Reactions).size(), 2u);
    EXPECT_EQ(items(posts[1].Reactions)[0].ID, "heart");
    EXPECT_EQ(items(posts[1].Reactions)[0].Count, 3);
    EXPECT_EQ(posts[1].Author(), "云雀");

    auto long_title = c->Topic(ctx, 113);
    ASSERT_TRUE(long_title);
    // size() counts bytes. The 43 characters would take 129 at three bytes each, and the 4 ASCII
    // ones take two fewer apiece, which leaves 121, the same as 39 times 3 plus 4. A title cut
    // short or decoded wrongly would differ.
    EXPECT_EQ(long_title->Title.size(), 43u * 3 - 4 * 2);  // 39 CJK characters and 4 ASCII ones
    // Fractions of a second are kept to the microsecond, and the post above shows that none are
    // written when there are none.
    EXPECT_EQ(FormatRFC3339(items(long_title->PostStream.Posts)[1].CreatedAt), "2026-11-25T03:30:00.123456+08:00");

    // The private message is not for anonymous eyes.
    auto secret = c->Topic(ctx, 120);
    ASSERT_FALSE(secret);
    EXPECT_EQ(secret.error().Forum()->StatusCode, 403);
}

TEST_F(Operations, SearchSendsTheTermWithBlurbs) {
    auto c = client();
    auto none = c->Search(ctx, "a b");
    ASSERT_TRUE(none) << none.error().message;
    // In a query a space is sent as +, unlike in a path, where the category test expects %20.
    EXPECT_EQ(sent(), Lines{"GET /search/query.json?include_blurbs=true&term=a+b"});

    sandbox.reset();
    auto empty = c->Search(ctx, "");
    ASSERT_TRUE(empty) << empty.error().message;
    // An empty term is still sent, as a parameter with no value, and the client does not refuse
    // it.
    EXPECT_EQ(sent(), Lines{"GET /search/query.json?include_blurbs=true&term="});

    auto hits = c->Search(ctx, "强平价");
    ASSERT_TRUE(hits) << hits.error().message;
    ASSERT_FALSE(items(hits->Posts).empty());
    // The blurb comes back as HTML with the match wrapped in a span. The client leaves the markup
    // in, so whoever shows it has to deal with the tags.
    EXPECT_NE(items(hits->Posts)[0].Blurb.find("<span class=\"search-highlight\">强平价</span>"), std::string::npos);
    EXPECT_FALSE(items(hits->Topics).empty());
}

TEST_F(Operations, NotificationsNeedALoginAndMarkReadUsesTheHeldToken) {
    auto anonymous = client();
    auto refused = anonymous->Notifications(ctx);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "您需要登录才能执行此操作。");

    auto c = loggedIn();
    auto notes = c->Notifications(ctx);
    ASSERT_TRUE(notes) << notes.error().message;
    ASSERT_FALSE(notes->empty());
    // Something must be unread at the start, or the last check of this test would pass without
    // anything having been marked.
    EXPECT_TRUE(std::any_of(notes->begin(), notes->end(), [](const auto& n) { return !n.Read; }));
    const auto badge = std::find_if(notes->begin(), notes->end(), [](const auto& n) { return n.NotificationType == 12; });
    ASSERT_NE(badge, notes->end());
    // A badge notice belongs to no topic, so 0 stands for none and must not be used as a topic id.
    EXPECT_EQ(badge->TopicID, 0);  // null in the reply

    sandbox.reset();
    ASSERT_TRUE(c->MarkNotificationsRead(ctx));
    // One line only: the token from the login is used and no new one is fetched.
    EXPECT_EQ(sent(), Lines{"PUT /notifications/mark-read.json"});
    // An empty body marks everything read. Marking a single notification sends the same request
    // with an id in the body.
    EXPECT_EQ(sandbox.requests()[0]["body"], "");
    auto after = c->Notifications(ctx);
    ASSERT_TRUE(after);
    EXPECT_TRUE(std::all_of(after->begin(), after->end(), [](const auto& n) { return n.Read; }));
}

// Rewrites the session file's token: "" removes it.
void setStoredToken(const std::string& path, const std::string& token) {
    std::ifstream in(path);
    // Reads the whole file before it is opened again below, since opening it for output empties
    // it. Everything but the token is written back, so the login itself stays valid.
    json file = json::parse(in);
    if (token.empty()) {
        file.erase("csrf");
    } else {
        file["csrf"] = token;
    }
    std::ofstream(path) << file.dump(2);
}

TEST_F(Operations, WritesSendTheirFormsIntactAndAReplyShowsInTheTopic) {
    // Holds the characters a form body gives a meaning to, namely & = + % and the space, along
    // with line breaks and Chinese text. A mistake in escaping would change or cut the post.
    const std::string raw = "a&b=c+d 100%\n第二行：中文\n\n第三段";
    {
        // This client belongs to the inner block and is gone before the session file is edited
        // further down.
        auto c = loggedIn();
        struct Case {
            const char* name;
            std::function<Result<model::CreatePostResponse>()> call;
            std::string body;
        };
        // The fields are sent sorted by name, so the bodies can be compared as whole strings. A
        // post number of 0 leaves out reply_to_post_number and a category of 0 leaves out
        // category. In the text a space becomes +, a real plus sign %2B and a line break %0A.
        const Case cases[] = {
            {"reply to the topic", [&] { return c->Reply(ctx, 103, 0, raw); },
             "raw=a%26b%3Dc%2Bd+100%25%0A%E7%AC%AC%E4%BA%8C%E8%A1%8C%EF%BC%9A%E4%B8%AD%E6%96%87%0A%0A%E7%AC%AC%E4%B8%89%"
             "E6%AE%B5&topic_id=103"},
            {"reply to post 3", [&] { return c->Reply(ctx, 103, 3, "ok"); },
             "raw=ok&reply_to_post_number=3&topic_id=103"},
            {"new topic without category", [&] { return c->NewTopic(ctx, "标题 & 符号", 0, "正文 body"); },
             "raw=%E6%AD%A3%E6%96%87+body&title=%E6%A0%87%E9%A2%98+%26+%E7%AC%A6%E5%8F%B7"},
            {"new topic in a category", [&] { return c->NewTopic(ctx, "T", 11, "x"); }, "category=11&raw=x&title=T"},
        };
        for (const Case& k : cases) {
            SCOPED_TRACE(k.name);
            sandbox.reset();
            auto created = k.call();
            ASSERT_TRUE(created) << created.error().message;
            EXPECT_EQ(sent(), Lines{"POST /posts.json"});  // the held token: no token request
            const json req = sandbox.requests()[0];
            EXPECT_EQ(req["body"], k.body);
            EXPECT_EQ(req["headers"]["content-type"], "application/x-www-form-urlencoded");
            EXPECT_GT(created->ID, 0);
            EXPECT_GT(created->TopicID, 0);
            EXPECT_FALSE(created->PostURL.empty());
        }
        sandbox.reset();
        ASSERT_TRUE(c->Reply(ctx, 103, 0, raw));
        // The rows above check the escaped form. This one checks that the receiving side decodes
        // it back to exactly the text that was given.
        EXPECT_EQ(sandbox.requests()[0]["form"]["raw"][0], raw);

        // The replies are part of the topic from now on.
        auto topic = c->Topic(ctx, 103);
        ASSERT_TRUE(topic) << topic.error().message;
        const auto& posts = items(topic->PostStream.Posts);
        // Four posts from the start plus three replies: the two from the table and the one sent
        // just now. The new topics from the table do not count here.
        ASSERT_EQ(posts.size(), 4u + 3u);
        EXPECT_EQ(posts.back().Username, "demo");
        EXPECT_NE(posts.back().Cooked.find("第三段"), std::string::npos);
        // Post numbers start at 1 and go on without gaps for the new replies, so index 5 holds
        // number 6.
        EXPECT_EQ(posts[5].PostNumber, 6);
    }

    // Without a stored token the first write asks for one, the next reuses it.
    setStoredToken(path, "");
    // The login is still in the file and only the token is gone. The new client below reads that
    // changed file.
    sandbox.reset();
    auto c = client();
    ASSERT_TRUE(c->Reply(ctx, 103, 0, "again"));
    ASSERT_TRUE(c->Like(ctx, 5004));
    // One token request for two writes: the reply fetches the token and the like uses it again.
    EXPECT_EQ(sent(), (Lines{"GET /session/csrf.json", "POST /posts.json", "POST /post_actions.json"}));
    EXPECT_EQ(sandbox.requests()[2]["body"], "id=5004&post_action_type_id=2");
}

// A like taken back is a DELETE of the post's action, and one notification is marked read by its id.
TEST_F(Operations, UnlikeAndMarkingOneNotificationRead) {
    auto c = loggedIn();
    ASSERT_TRUE(c->Like(ctx, 5005));
    // Takes the like out of the log, so that only the DELETE remains to be checked.
    sandbox.reset();
    ASSERT_TRUE(c->Unlike(ctx, 5005));
    EXPECT_EQ(sent(), Lines{"DELETE /post_actions/5005.json"});
    // The path names the post, and the body says which kind of action to take back. It is the same
    // number that Like sends.
    EXPECT_EQ(sandbox.requests()[0]["body"], "post_action_type_id=2");
    // Taking a like back twice is an error, not a silent success, so callers need to know whether
    // there is one.
    auto again = c->Unlike(ctx, 5005);
    ASSERT_FALSE(again) << "no like left to take back";
    EXPECT_EQ(again.error().Forum()->StatusCode, 403);
    ASSERT_TRUE(c->Like(ctx, 5005)) << "liked again after the unlike";

    auto notes = c->Notifications(ctx);
    ASSERT_TRUE(notes);
    const auto unread = std::find_if(notes->begin(), notes->end(), [](const auto& n) { return !n.Read; });
    ASSERT_NE(unread, notes->end());
    // The id is kept to find the same entry in the second list, whatever its position there.
    const std::int64_t id = unread->ID;
    sandbox.reset();
    ASSERT_TRUE(c->MarkNotificationRead(ctx, id));
    EXPECT_EQ(sent(), Lines{"PUT /notifications/mark-read.json"});
    EXPECT_EQ(sandbox.requests()[0]["body"], "id=" + std::to_string(id));
    auto after = c->Notifications(ctx);
    ASSERT_TRUE(after);
    for (const auto& n : *after) {
        // The loop passes over the other entries. The check after it asks for one that is still
        // unread, so the data must start with at least two unread notifications.
        if (n.ID == id) {
            EXPECT_TRUE(n.Read);
        }
    }
    EXPECT_TRUE(std::any_of(after->begin(), after->end(), [](const auto& n) { return !n.Read; })) << "only that one";
}

TEST_F(Operations, RefusedWritesReturnTheForumsMessage) {
    auto c = loggedIn();
    ASSERT_TRUE(c->Like(ctx, 5005));
    auto twice = c->Like(ctx, 5005);
    // A second like is refused rather than ignored, and it does not take the first one back.
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().message, "您已经执行过此操作。");
    EXPECT_EQ(twice.error().Forum()->StatusCode, 403);

    // The client does not check for blank text itself. The reply is sent, and the 422 is the
    // forum's answer.
    auto blank = c->Reply(ctx, 103, 0, "  ");
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().Forum()->StatusCode, 422);

    // A stale token is sent as it is and the refusal returned; it is not renewed.
    setStoredToken(path, "stale");
    sandbox.reset();
    // The file was changed behind the first client's back, so a new one is opened to read the
    // stale token from it.
    auto stale = client();
    auto refused = stale->Like(ctx, 5006);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "[\"BAD CSRF\"]");  // a plain-text body, shown as it is
    EXPECT_EQ(refused.error().Forum()->StatusCode, 403);
    // A single request shows that the client neither fetched a new token nor tried the write
    // again.
    EXPECT_EQ(sent(), Lines{"POST /post_actions.json"});

    // Anonymous: a token is fetched, then the forum wants a login.
    std::filesystem::remove(path);
    // With the session file removed, the next client has neither login nor token and has to start
    // from nothing.
    sandbox.reset();
    auto anonymous = client();
    auto denied = anonymous->NewTopic(ctx, "t", 0, "x");
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().message, "您需要登录才能执行此操作。");
    EXPECT_EQ(sent(), (Lines{"GET /session/csrf.json", "POST /posts.json"}));
}

}  // namespace
}  // namespace lm::testing
