/*
 * Checks which of several fields a record shows as its title or author when some are empty. Each
 * test fills a default-built record so that the expected text tells which source won.
 */
#include <gtest/gtest.h>

#include "model/records.hpp"

namespace lm::model {
namespace {

TEST(Records, DisplayTitle) {
    Topic t;
    t.Title = "Hi";
    EXPECT_EQ(t.DisplayTitle(), "Hi");
    // The fancy title beats the plain one and comes back with its HTML reference undecoded.
    t.FancyTitle = "A &amp; B";
    EXPECT_EQ(t.DisplayTitle(), "A &amp; B");
    TopicDetail d;
    d.Title = "Plain";
    EXPECT_EQ(d.DisplayTitle(), "Plain");
}

TEST(Records, Author) {
    Post p;
    // The fields are filled from the weakest source to the strongest, each overriding the one
    // before.
    EXPECT_EQ(p.Author(), "");
    p.Username = "bob";
    EXPECT_EQ(p.Author(), "bob");
    p.Name = "Bob B.";
    EXPECT_EQ(p.Author(), "Bob B.");
    p.DisplayUsername = "Bobby";
    EXPECT_EQ(p.Author(), "Bobby");
}

TEST(Records, NotificationTitle) {
    struct Case {
        const char* name;
        std::optional<JsonObject> data;
        const char* want;
    };
    // Only a non-empty string under topic_title wins; the number 5 is not turned into text but
    // falls through to FancyTitle.
    const Case cases[] = {
        {"text topic title", JsonObject{{"topic_title", "From data"}}, "From data"},
        {"number topic title", JsonObject{{"topic_title", 5}}, "Fancy"},
        {"empty topic title", JsonObject{{"topic_title", ""}}, "Fancy"},
        {"no data", std::nullopt, "Fancy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Notification n;
        n.FancyTitle = "Fancy";
        n.Data = c.data;
        EXPECT_EQ(n.Title(), c.want);
    }
}

}  // namespace
}  // namespace lm::model
