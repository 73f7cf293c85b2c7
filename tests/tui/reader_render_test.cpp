// The reader shows posts rendered for reading and titles decoded, in the lists as in the reader.
#include "app_fixture.hpp"
#include "render/display.hpp"
#include "tui/runtime/lines.hpp"

namespace lm::tui {
namespace {

using testing::AppTest;
using testing::topicWithPosts;

// Opens topics whose posts hold forum HTML and whose titles hold escaped entities, then searches
// the drawn text for what a user should read and for markup that must not remain. The reader's
// scrolling view and the whole screen are collected separately, because the title is drawn outside
// the view.
TEST_F(AppTest, ReaderRendersPostsAndDecodesTheTitle) {
    resize(80, 40);
    auto t = topicWithPosts(7, 2, 1);
    t.FancyTitle = "保证金 &amp; 杠杆 &lt;逐仓&gt;";
    // This is a copy of the posts, so the edits below count only once it is assigned back.
    auto posts = *t.PostStream.Posts;
    posts[0].Cooked =
        "<h2><a name=\"p-1-h-1\" class=\"anchor\" href=\"#p-1-h-1\"></a>资金费率</h2>"
        "<p>用 <code>lm coin preview</code> 可以，<a class=\"mention\" href=\"/u/demo\">@demo</a> "
        "<img src=\"/images/emoji/twitter/mountain.png?v=12\" title=\":mountain:\" class=\"emoji\" alt=\":mountain:\"></p>";
    // With no body to render, the line for this post has to come from its action code.
    posts[1].Cooked = "";
    posts[1].PostType = 3;
    posts[1].ActionCode = "closed.enabled";
    t.PostStream.Posts = posts;
    openTopic(t);
    state().reader.GotoTop();
    std::string shown;
    for (const auto& line : testing::plainLines(state().reader.View())) shown += render::stripANSI(line) + "\n";
    // The title stands in the reader's pinned first line, above the scrolling posts.
    std::string screenText;
    for (const auto& line : screen()) screenText += line + "\n";
    EXPECT_NE(screenText.find("保证金 & 杠杆 <逐仓>"), std::string::npos) << screenText;
    EXPECT_NE(shown.find("资金费率"), std::string::npos);
    EXPECT_EQ(shown.find("#p-1-h-1"), std::string::npos);
    EXPECT_NE(shown.find("用 lm coin preview 可以，@demo \xE2\x9B\xB0"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("/images/emoji"), std::string::npos);
    EXPECT_NE(shown.find("关闭了话题"), std::string::npos) << shown;
}

TEST_F(AppTest, TopicListDecodesTitles) {
    resize(80, 24);
    model::Topic topic;
    topic.ID = 112;
    topic.FancyTitle = "新手问答：保证金 &amp; 杠杆 &lt;逐仓&gt;";
    showTopics({topic});
    std::string shown;
    for (const auto& line : screen()) shown += line + "\n";
    EXPECT_NE(shown.find("新手问答：保证金 & 杠杆 <逐仓>"), std::string::npos) << shown;
    // The find above proves the decoded title is there; this one proves the escaped form is not
    // drawn as well.
    EXPECT_EQ(shown.find("&amp;"), std::string::npos);
}

}  // namespace
}  // namespace lm::tui
