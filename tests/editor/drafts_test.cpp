/*
 * Checks drafts kept as files whose names carry what they reply to or edit. The first test parses
 * names into targets, builds names back from targets, and splits composed texts into their fields.
 * The second works on a real temporary folder: it saves, lists and deletes in sequence, each step
 * relying on the files left by the one before.
 */
#include "editor/drafts.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace lm::editor {
namespace {

namespace fs = std::filesystem;
using Kind = DraftTarget::Kind;

TEST(Drafts, TheTargetIsInTheFileName) {
    struct Case {
        const char* name;
        std::optional<DraftTarget> want;
    };
    const Case cases[] = {
        {"draft-Ab12Cd.md", DraftTarget{}},
        {"draft-t42-Ab12Cd.md", DraftTarget{Kind::Topic, 42, 0}},
        {"draft-t42-p7-Ab12Cd.md", DraftTarget{Kind::Post, 42, 7}},
        {"draft-new-Ab12Cd.md", DraftTarget{Kind::NewTopic, 0, 0}},
        // An unsent edit is not a reply: it never comes back in the composer of a reply.
        {"draft-edit-t42-p7-Ab12Cd.md", DraftTarget{Kind::Edit, 42, 7}},
        {"draft-edit-t42-Ab12Cd.md", std::nullopt},
        {"draft-msg-Ab12Cd.md", DraftTarget{Kind::Message, 0, 0}},
        {"draft-t0-Ab12Cd.md", std::nullopt},
        {"draft-t42-p-Ab12Cd.md", std::nullopt},
        {"draft-tx-Ab12Cd.md", std::nullopt},
        {"draft-t42-Ab12.md", std::nullopt},
        {"draft-t42-Ab12Cd.txt", std::nullopt},
        {"notes.md", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TargetOfName(c.name), c.want);
        // Accepted names must also survive the way back: {Post, 42, 7} gives a part that makes
        // "draft-t42-p7-Zz9yX8.md". The default target has an empty part, so the joining dash is
        // left out too.
        if (c.want) {
            const std::string part = TargetPart(*c.want);
            EXPECT_EQ(TargetOfName("draft-" + (part.empty() ? "" : part + "-") + "Zz9yX8.md"), c.want);
        }
    }
    EXPECT_EQ(DescribeTarget({Kind::Post, 42, 7}), "回复 42#7");
    std::string title, body;
    SplitNewTopicText(NewTopicText("标题", "正文\n第二行"), title, body);
    EXPECT_EQ(title, "标题");
    EXPECT_EQ(body, "正文\n第二行");
    std::string recipients;
    SplitMessageText(MessageText("lark,demo", "标题", "正文"), recipients, title, body);
    EXPECT_EQ(recipients, "lark,demo");
    EXPECT_EQ(title, "标题");
    EXPECT_EQ(body, "正文");
    // A text without recipients must clear the "lark,demo" still held from the split above, not
    // leave it standing.
    SplitMessageText(NewTopicText("只有标题", "正文"), recipients, title, body);
    EXPECT_EQ(recipients, "");
    EXPECT_EQ(title, "只有标题");
}

TEST(Drafts, SavedListedNewestFirstAndDeletedOnlyInsideTheFolder) {
    char tmpl[] = "/tmp/lm-drafts-XXXXXX";
    const fs::path root = mkdtemp(tmpl);
    // The folder is not created here, so the first listing meets a missing one and the first save
    // has to make it.
    const std::string dir = (root / "drafts").string();
    EXPECT_TRUE(ListDrafts(dir)->empty()) << "no folder: no drafts";
    auto a = SaveDraftFor(dir, {Kind::Topic, 5, 0}, "first");
    ASSERT_TRUE(a) << a.error().message;
    auto b = SaveDraftFor(dir, {Kind::Post, 5, 2}, "second");
    ASSERT_TRUE(b);
    std::ofstream(dir + "/other.txt") << "x";
    // Two saves in a row can get the same time stamp, so the first is set back an hour to make the
    // order certain.
    const auto old = fs::last_write_time(*a) - std::chrono::hours(1);
    fs::last_write_time(*a, old);
    auto list = ListDrafts(dir);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].path, *b);
    // Saved as "second", the text comes back with a final newline.
    EXPECT_EQ((*list)[0].text, "second\n");
    EXPECT_EQ((*list)[1].target, (DraftTarget{Kind::Topic, 5, 0}));
    struct stat st {};
    ASSERT_EQ(stat(b->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_FALSE(DeleteDraft(dir, dir + "/other.txt")) << "not a draft";
    const fs::path outside = root / "draft-t5-Ab12Cd.md";
    std::ofstream(outside) << "x";
    EXPECT_FALSE(DeleteDraft(dir, outside.string())) << "a draft's name outside the folder";
    EXPECT_TRUE(fs::exists(outside));
    // This path begins with the folder's name but resolves to the file outside, so comparing
    // prefixes alone would not pass.
    EXPECT_FALSE(DeleteDraft(dir, dir + "/../draft-t5-Ab12Cd.md"));
    EXPECT_TRUE(fs::exists(outside));
    ASSERT_TRUE(DeleteDraft(dir, *a));
    EXPECT_FALSE(fs::exists(*a));
    EXPECT_FALSE(DeleteDraft(dir, *a)) << "already gone";
    fs::remove_all(root);
}

}  // namespace
}  // namespace lm::editor
