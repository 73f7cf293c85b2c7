// The list helpers of the forum client: pages, category paths and the merged category list.
#include <gtest/gtest.h>

#include "api/client.hpp"

namespace lm::api {
namespace {

// Fills only the three fields that the merge and path tests look at; everything else keeps the
// model's defaults.
model::Category category(std::int64_t id, std::string name, std::string slug) {
    model::Category out;
    out.ID = id;
    out.Name = std::move(name);
    out.Slug = std::move(slug);
    return out;
}

// Writes each category as "id:name/slug" followed by a space, so one string comparison covers
// order, count and contents. Expected strings therefore end in a space, and an empty list gives
// "".
std::string describe(const std::vector<model::Category>& list) {
    std::string out;
    for (const auto& c : list) out += std::to_string(c.ID) + ":" + c.Name + "/" + c.Slug + " ";
    return out;
}

TEST(MergeCategories, ListOrderFirstThenSiteOnlyCategoriesCompletingEmptyFields) {
    struct Case {
        const char* name;
        std::vector<model::Category> primary, secondary;
        std::string want;
    };
    // In the repeated-id case the primary list holds id 4 twice with nothing filled in. The result
    // is "4:/ 4:Four/four ": the first entry stays blank, the second takes the secondary list's
    // name and slug, and neither is dropped.
    const Case cases[] = {
        {"site-only appended in site order",
         {category(4, "General", "general"), category(1, "Meta", "meta")},
         {category(9, "Sub B", "sub-b"), category(1, "Meta", "meta"), category(7, "Sub A", "sub-a")},
         "4:General/general 1:Meta/meta 9:Sub B/sub-b 7:Sub A/sub-a "},
        {"empty fields completed, set ones kept",
         {category(4, "", "general"), category(5, "Five", "")},
         {category(4, "General", "other"), category(5, "Other", "five")},
         "4:General/general 5:Five/five "},
        {"an empty site slug leaves the listed one", {category(4, "G", "general")}, {category(4, "", "")},
         "4:G/general "},
        {"a repeated listed id: both stay, the later one is completed",
         {category(4, "", ""), category(4, "", "")},
         {category(4, "Four", "four")},
         "4:/ 4:Four/four "},
        {"no list", {}, {category(2, "Two", "two")}, "2:Two/two "},
        {"no site", {category(2, "Two", "two")}, {}, "2:Two/two "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(mergeCategories(c.primary, c.secondary)), c.want);
    }
    // Only slug and name are completed.
    auto listed = category(4, "", "");
    auto site = category(4, "G", "g");
    // Non-zero values make a wrongly copied field show up as 9 or 3 instead of 0 in the merged
    // entry.
    site.TopicCount = 9;
    site.ParentCategoryID = 3;
    const auto merged = mergeCategories({listed}, {site});
    EXPECT_EQ(merged[0].TopicCount, 0);
    EXPECT_EQ(merged[0].ParentCategoryID, 0);
}

TEST(CategoryPaths, SlugEscapedOnceAsOneSegmentThenTheId) {
    struct Case {
        std::string slug;
        std::vector<std::string> want;
    };
    // The slug counts as one path segment, so a slash inside it becomes %2F and cannot split the
    // path. A percent sign is encoded too: "%E9" gives "%25E9", not a slug taken as already
    // escaped. With no slug only the id path remains.
    const Case cases[] = {
        {"general", {"/c/general/4.json", "/c/4.json"}},
        {"", {"/c/4.json"}},
        {"闲聊", {"/c/%E9%97%B2%E8%81%8A/4.json", "/c/4.json"}},
        {"a/b?c;d,e%f g~h_i.j-k", {"/c/a%2Fb%3Fc%3Bd%2Ce%25f%20g~h_i.j-k/4.json", "/c/4.json"}},
        {"%E9", {"/c/%25E9/4.json", "/c/4.json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slug);
        EXPECT_EQ(categoryPaths(category(4, "", c.slug)), c.want);
    }
}

TEST(TopicPage, HasMoreOnlyWithTopicsOrANextPage) {
    struct Case {
        const char* name;
        // An optional keeps an absent topic list apart from an empty one; both mean no more pages
        // unless a next-page address is given.
        std::optional<std::vector<model::Topic>> topics;
        std::string more;
        bool want;
    };
    const Case cases[] = {
        {"topics without a next page", std::vector<model::Topic>(1), "", true},
        {"empty without a next page", std::vector<model::Topic>{}, "", false},
        {"absent without a next page", std::nullopt, "", false},
        {"empty with a next page", std::vector<model::Topic>{}, "/latest.json?page=3", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model::TopicListResponse reply;
        reply.TopicList.Topics = c.topics;
        reply.TopicList.MoreTopicsURL = c.more;
        // The page number is handed through as it is, even when negative.
        const auto page = topicPage(reply, -2);
        EXPECT_EQ(page.HasMore, c.want);
        EXPECT_EQ(page.Page, -2);
        EXPECT_EQ(page.MoreTopicsURL, c.more);
    }
    http::Values query;
    // Zero and negative pages add no parameter, so the query is still empty when page 7 is added.
    addPage(query, 0);
    addPage(query, -1);
    EXPECT_TRUE(query.empty());
    addPage(query, 7);
    EXPECT_EQ(http::EncodeValues(query), "page=7");
}

}  // namespace
}  // namespace lm::api
