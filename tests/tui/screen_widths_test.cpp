// Every line of every screen measures the screen's width, at widths 60 to 200, with texts
// that must be cut. CTest runs these once more under a Chinese locale, where "…", "─" and
// "·" take two columns (LM_TEST_AMBIGUOUS_WIDE=1).
#include "app_fixture.hpp"

namespace lm::tui {
namespace {

class ScreenWidths : public testing::AppTest {
protected:
    void fill() {
        std::vector<model::Topic> topics;
        for (int i = 0; i < 30; ++i)
            topics.push_back(testing::topicRow(100 + i,
                                               "关于终端界面的讨论…第 " + std::to_string(i) +
                                                   " 帖 α·β─γ with a long English tail that must be cut somewhere",
                                               i * 37, i * 1001));
        showTopics(topics);
        auto t = testing::topicWithPosts(7, 6);
        t.Title = "一个很长的主题标题，里面有省略号…和制表符─以及希腊字母 αβγ，用来检查折行";
        openTopic(t);
        app->Update(CategoriesMsg{{model::Category{5, std::string(60, 'c') + "分类…名称", "c", 0, "", 12, 345, false}}});
        model::Notification n;
        n.TopicID = 7;
        n.PostNumber = 3;
        n.FancyTitle = "通知标题…" + std::string(80, 'n');
        app->Update(NotificationsMsg{{n}});
        state().composer.Title = "新主题标题…" + std::string(100, 't');
        state().composer.Body = "正文…" + std::string(300, 'b');
        state().composer.Category = model::Category{5, "市场·交易", "m", 0, "", 0, 0, false};
    }
};

TEST_F(ScreenWidths, EveryLineMeasuresTheScreenWidth) {
    fill();
    const Mode modes[] = {Mode::List, Mode::Reader, Mode::Categories, Mode::Notifications, Mode::Title, Mode::Body, Mode::Confirm, Mode::Help};
    const int ellipsis = render::DisplayWidth("…");
    for (int w = 60; w <= 200; ++w) {
        resize(w, 30);
        for (Mode m : modes) {
            state().mode = m;
            state().err = m == Mode::Help ? "" : "一个很长的错误信息…" + std::string(static_cast<std::size_t>(w), 'e');
            SCOPED_TRACE(::testing::Message() << "width " << w << " mode " << m << " ellipsis " << ellipsis);
            const auto lines = screen();
            ASSERT_EQ(lines.size(), 30u);
            // The header and the status line are cut to the width; the rest is filled to it.
            EXPECT_LE(render::DisplayWidth(lines.front()), w);
            EXPECT_LE(render::DisplayWidth(lines.back()), w);
            for (std::size_t i = 1; i + 1 < lines.size(); ++i) ASSERT_EQ(render::DisplayWidth(lines[i]), w) << i << ": " << lines[i];
        }
    }
}

}  // namespace
}  // namespace lm::tui
