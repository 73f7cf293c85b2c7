// The screen: layout by width, the frame, the list window, footer and status line.
#include "app_fixture.hpp"

namespace lm::tui {
namespace {

using testing::AppTest;
using testing::expectGolden;
using testing::plainLines;
using testing::topicRow;
using testing::topicRows;
using testing::topicWithPosts;

// Checks the split at each width and then that the parts add up, so a column lost or gained by
// rounding shows even if the expected numbers were changed along with the code.
TEST(ComputeLayout, ColumnsByWidth) {
    struct Case {
        int width;
        LayoutKind kind;
        int nav, list, reader;
    };
    // The widths come in pairs around the two breaks: 87 and 88 for the split, 127 and 128 for the
    // third pane. In the single layout the list and the reader both report the full width.
    const Case cases[] = {
        {80, layoutSingle, 0, 80, 80},  {87, layoutSingle, 0, 87, 87},   {88, layoutSplit, 0, 40, 47},
        {100, layoutSplit, 0, 46, 53},  {127, layoutSplit, 0, 46, 80},   {128, layoutThree, 14, 44, 68},
        {180, layoutThree, 14, 56, 108}, {300, layoutThree, 14, 56, 228},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const Layout l = computeLayout(c.width, 30);
        EXPECT_EQ(l.kind, c.kind);
        EXPECT_EQ(l.navWidth, c.nav);
        EXPECT_EQ(l.listWidth, c.list);
        EXPECT_EQ(l.readerWidth, c.reader);
        // One column separates neighbouring panes, so 128 is 14 + 1 + 44 + 1 + 68. In the single
        // layout just one pane counts, as adding list and reader would give twice the width.
        const int filled = c.kind == layoutThree ? l.navWidth + 1 + l.listWidth + 1 + l.readerWidth
                           : c.kind == layoutSplit ? l.listWidth + 1 + l.readerWidth
                                                   : l.listWidth;
        EXPECT_EQ(filled, c.width);
    }
}

TEST(JoinColumns, PadsShortColumnsAndRows) {
    // Both columns are two cells wide, 中 counting as two, so with the gap each row has 5 cells.
    // The third row has no text and still comes out as 5 blanks.
    EXPECT_EQ(joinColumns(3, {"ab\nc", "中"}), "ab 中\nc    \n     ");
    // Width 4, height 3: the ellipsis takes one of the four cells, hence "too…", and a blank row
    // makes up the missing third line.
    EXPECT_EQ(padLines({"abc", "toolong"}, 4, 3), "abc \ntoo…\n    ");
}

TEST_F(AppTest, BeforeTheFirstSizeOnlyLoading) { EXPECT_EQ(app->View(), "加载中...\n"); }

// Every screen is exactly the terminal's size, whatever the mode.
// A status that carries the forum's words (a reaction's name, a poll option) cannot drive the terminal.
TEST_F(AppTest, TheStatusLineNeverCarriesControlCharacters) {
    resize(80, 10);
    showTopics(topicRows(1, 3));
    state().status = "已回应 \x1b]0;owned\x07x\x1b[2J";
    const std::string view = app->View();
    // The view is searched with its styling still in it, so the checks name the exact sequences
    // from the status instead of a bare escape byte, which colours could also contain.
    EXPECT_EQ(view.find('\x07'), std::string::npos);
    EXPECT_EQ(view.find("\x1b]"), std::string::npos);
    EXPECT_EQ(view.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(view.find("owned"), std::string::npos) << "the status is shown";
}

TEST_F(AppTest, ScreenFillsTheTerminalInEveryMode) {
    showTopics(topicRows(1, 40));
    openTopic(topicWithPosts(7, 5));
    const Mode modes[] = {Mode::List, Mode::Reader, Mode::Categories, Mode::Notifications, Mode::Title, Mode::Body, Mode::Confirm, Mode::Help};
    for (int w : {40, 87, 88, 127, 128, 200}) {
        for (int h : {1, 3, 4, 24}) {
            resize(w, h);
            for (Mode m : modes) {
                // The mode is set directly on the state, so a screen is drawn at sizes and in
                // modes that keys might not reach from here.
                state().mode = m;
                SCOPED_TRACE(::testing::Message() << w << "x" << h << " mode " << m);
                const auto lines = screen();
                // Four lines is the least the app draws: heights 1 and 3 still give 4.
                ASSERT_EQ(static_cast<int>(lines.size()), std::max(h, 4));
                // Covers the body, between the two top lines and the status line, where each row
                // is padded to the full width. At height 4 that is lines[2] alone.
                for (std::size_t i = 2; i + 1 < lines.size(); ++i) EXPECT_EQ(render::DisplayWidth(lines[i]), w) << i;
            }
        }
    }
}

TEST_F(AppTest, GoldenScreensAtTheLayoutBreaks) {
    // The titles cover wide characters, a cut in plain ASCII, and an emoji among mixed scripts,
    // where counting bytes or code points would misplace the columns.
    std::vector<model::Topic> rows = {topicRow(101, "终端客户端 lm 使用反馈", 12, 978),
                                      topicRow(102, "A rather long English title that has to be cut somewhere", 3, 64),
                                      topicRow(103, "Mixed 中英文标题 with emoji 🐦", 0, 5)};
    showTopics(rows);
    app->Update(KeyMsg{"j", true});
    auto t = topicWithPosts(101, 2);
    t.Title = "终端客户端 lm 使用反馈";
    openTopic(t);
    // Set after openTopic, so the list is the active screen whatever mode opening the topic left
    // behind.
    state().mode = Mode::List;
    for (int w : {87, 88, 127, 128}) {
        resize(w, 14);
        expectGolden("list_" + std::to_string(w), app->View());
    }
    state().mode = Mode::Reader;
    resize(128, 14);
    expectGolden("reader_128", app->View());
}

TEST_F(AppTest, ListWindowKeepsTheSelectionOnTheLastRow) {
    showTopics(topicRows(0, 50));
    // 20 rows ending at index 30 start at 30 - 20 + 1 = 11. The body begins at lines[2], so the
    // selected row is lines[21] and the footer follows it.
    resize(80, 24);  // body 21 lines: 20 rows and the footer
    state().topics.Select(30);
    const auto lines = screen();
    EXPECT_EQ(lines[2].substr(0, 8), "  11    ");
    EXPECT_EQ(lines[21].substr(0, 8), "> 30    ");
    // substr counts bytes, not cells: 6 for "Space " and 3 for each of the four Chinese characters
    // make 18. The lengths in the tests below are found the same way.
    EXPECT_EQ(lines[22].substr(0, 18), "Space 加载更多");
}

TEST_F(AppTest, EmptyListAndFooter) {
    resize(80, 10);
    EXPECT_EQ(screen()[2].substr(0, 15), "正在加载...");
    // The page claims there is more but holds no topics. Trusting the flag would offer a next page
    // for an empty list.
    app->Update(ListMsg{testing::pageOf({}, 0, true), false, sourceLatest, "最新发表", std::nullopt});
    EXPECT_EQ(screen()[2].substr(0, 12), "没有主题");
    EXPECT_FALSE(state().hasMore);  // HasMore with no topics is the end
    showTopics(topicRows(1, 2), false);
    // The footer comes right after the last row, not at the bottom of the body: two rows take
    // lines[2] and lines[3].
    EXPECT_EQ(screen()[4].substr(0, 9), "已到底");
}

TEST_F(AppTest, HeaderNamesUserAndScreen) {
    resize(80, 10);
    state().sourceTitle = "热门";
    const std::string header = app->View().substr(0, app->View().find('\n'));
    // Compared with the styles on, as the name and the screen title are drawn differently; the
    // loop below looks at the text alone.
    EXPECT_EQ(header, titleStyle().Render("Larkmoor · alice") + " " + mutedStyle().Render("热门"));
    // Help has no label of its own here and keeps the title of the list's source, 热门.
    for (auto [m, label] : {std::pair{Mode::Title, "编辑"}, {Mode::Notifications, "通知"}, {Mode::Categories, "分类"}, {Mode::Help, "热门"}}) {
        state().mode = m;
        EXPECT_EQ(screen()[0], std::string("Larkmoor · alice ") + label);
    }
}

class AnonymousAppTest : public AppTest {
    // With an empty name the header drops the " · " separator too, not just the name.
    std::string username() const override { return ""; }
};

TEST_F(AnonymousAppTest, HeaderWithoutUser) {
    resize(80, 10);
    EXPECT_EQ(screen()[0], "Larkmoor 最新发表");
}

TEST_F(AppTest, StatusLinePrecedence) {
    // Wide enough that no hint is cut, so the whole text can be compared.
    resize(200, 10);
    state().listLoad.loading = false;
    struct Case {
        const char* name;
        std::function<void(AppState&)> set;
        std::string want;
    };
    // From strongest to weakest: list loading, loading more, sending, error, status, the mode's
    // hint. The "over" cases set a level together with a weaker one, so swapping two neighbours in
    // the code fails a case.
    const Case cases[] = {
        {"list hint", [](AppState&) {}, "列表：j/k 选择  Enter 打开  Space 下一页  n 发帖  g c 板块  ? 更多  q 退出"},
        {"status over hint", [](AppState& a) { a.status = "正在点赞..."; }, "正在点赞..."},
        {"error over status", [](AppState& a) { a.status = "x", a.err = "boom"; }, "boom"},
        {"sending over error", [](AppState& a) { a.err = "boom", a.sendLoad.loading = true; }, "正在发送..."},
        {"more over sending", [](AppState& a) { a.sendLoad.loading = true, a.moreLoad.loading = true; }, "正在加载更多..."},
        {"loading over all", [](AppState& a) { a.err = "boom", a.moreLoad.loading = true, a.listLoad.loading = true; }, "加载中..."},
        {"title hint", [](AppState& a) { a.mode = Mode::Title; }, "标题：Enter 编辑正文  Esc 取消"},
        {"error on composer", [](AppState& a) { a.mode = Mode::Body, a.err = "正文不能为空"; }, "正文不能为空"},
        {"status over the confirm hint", [](AppState& a) { a.mode = Mode::Confirm, a.status = "x"; }, "x"},
        {"confirm hint", [](AppState& a) { a.mode = Mode::Confirm; }, "确认：s 发送  e 继续编辑  Esc 取消"},
        {"reader", [](AppState& a) { a.mode = Mode::Reader; }, "阅读：j/k 滚动  n/p 上下楼  b/Esc 回列表  r 回帖  R 回复楼层  ? 更多"},
        {"categories for a new topic", [](AppState& a) { a.mode = Mode::Categories, a.pendingNewTopic = true; },
         "选分类发帖：j/k 选择  Enter 继续  b/Esc 取消  ? 更多"},
        {"categories", [](AppState& a) { a.mode = Mode::Categories; }, "分类：j/k 选择  Enter 进入板块  n 在此发帖  b/Esc 返回  ? 更多"},
        {"notifications", [](AppState& a) { a.mode = Mode::Notifications; }, "通知：j/k 选择  Enter 打开  R 刷新  b/Esc 返回  ? 更多"},
        {"help", [](AppState& a) { a.mode = Mode::Help; }, "帮助：j/k 滚动  Esc/? 返回"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppState& a = state();
        // The cases share one state. Without this reset the loading flag from "loading over all"
        // would still be set for "title hint" and hide it.
        a.mode = Mode::List, a.status.clear(), a.err.clear(), a.listLoad.loading = a.moreLoad.loading = a.sendLoad.loading = false;
        a.pendingNewTopic = false;
        c.set(a);
        const std::string raw = app->View().substr(app->View().rfind('\n') + 1);
        EXPECT_EQ(render::stripANSI(raw), c.want);
        // A case carries no error flag, so errors are recognised by their text. A new error case
        // has to be added here, or it is expected in the muted style.
        const bool isError = c.want == "boom" || c.want == "正文不能为空";
        EXPECT_EQ(raw, (isError ? errorStyle() : mutedStyle()).Render(c.want));
    }
}

TEST_F(AppTest, StatusLineIsCutToTheWidth) {
    resize(20, 5);
    state().listLoad.loading = false;
    EXPECT_EQ(render::DisplayWidth(statusLine()), 20);
    // This beginning of the hint is already 26 cells wide, so cutting it at 20 gives the same
    // result as cutting the whole hint.
    EXPECT_EQ(statusLine(), render::TruncateDisplay("列表：j/k 选择  Enter 打开", 20));
}

// Hostile text from the forum never reaches the terminal with its control characters.
TEST_F(AppTest, ForumTextIsSanitised) {
    showTopics({topicRow(1, "evil\x1b]0;pwned\x07title\x1b[2J")});
    auto t = topicWithPosts(1, 1);
    t.Title = "bad\x1b[31mtitle";
    auto posts = *t.PostStream.Posts;
    // The escape arrives as an HTML entity and becomes a control character only once the HTML is
    // decoded, so cleaning the raw input alone would miss it.
    posts[0].Cooked = "<p>body &#27;[2J and\ttab</p>";
    posts[0].Username = "mal\x1b[1Anick";
    t.PostStream.Posts = posts;
    openTopic(t);
    state().categories.Reset({model::Category{3, "cat\x1b[Hname", "", 0, "", 1, 1, false}});
    model::Notification n;
    n.TopicID = 1;
    // The literal is split because a hex escape takes as many hex digits as follow: "\x9b31m"
    // would read 9b31 as one number.
    n.FancyTitle = "note\x9b" "31m";
    state().notifications.Reset({n});
    state().err = "server said \x1b[5m";
    resize(128, 20);
    for (Mode m : {Mode::List, Mode::Reader, Mode::Categories, Mode::Notifications}) {
        state().mode = m;
        // The app's own colour codes are stripped first, so an escape byte that is left came from
        // the text.
        const std::string plain = render::stripANSI(app->View());
        EXPECT_EQ(plain.find('\x1b'), std::string::npos) << m;
        EXPECT_EQ(plain.find('\x07'), std::string::npos) << m;
        EXPECT_EQ(plain.find('\t'), std::string::npos) << m;
        EXPECT_EQ(plain.find("\xc2\x9b"), std::string::npos) << m;
    }
}

TEST_F(AppTest, CategoriesScrollToKeepTheSelectionVisible) {
    std::vector<model::Category> categories;
    for (int i = 1; i <= 30; ++i) categories.push_back(model::Category{i, "Cat " + std::to_string(i), "", 0, "", i, 2 * i, false});
    state().categories.Reset(std::move(categories));
    state().mode = Mode::Categories;
    state().listLoad.loading = false;
    state().pendingNewTopic = true;
    // 20 presses from the first row select category 21. Seven rows ending there start at 21 - 7 +
    // 1 = 15, on lines[4] below the title and the hint line.
    resize(80, 12);  // body 9: title, hint line and 7 rows
    for (int i = 0; i < 20; ++i) press("j");
    const auto lines = screen();
    EXPECT_EQ(lines[2].substr(0, 6), "分类");
    EXPECT_EQ(lines[3].substr(0, 6), "选择");
    EXPECT_EQ(lines[4].substr(0, 9), "  15   Ca");
    EXPECT_EQ(lines[10].substr(0, 9), "> 21   Ca");
    EXPECT_NE(lines[10].find("主题 21  帖子 42"), std::string::npos);
}

TEST_F(AppTest, NotificationsScrollToKeepTheSelectionVisible) {
    std::vector<model::Notification> notifications;
    for (int i = 1; i <= 30; ++i) {
        model::Notification n;
        n.TopicID = 100 + i;
        n.PostNumber = i;
        n.Read = i % 2 == 0;
        n.FancyTitle = "Fancy " + std::to_string(i);
        notifications.push_back(n);
    }
    state().notifications.Reset(std::move(notifications));
    state().mode = Mode::Notifications;
    state().listLoad.loading = false;
    // There is no hint line here. Nine presses select number 10, so six rows start at 5; odd
    // numbers are unread, which makes the first row 未读 and the last 已读.
    resize(80, 10);  // body 7: title and 6 rows
    for (int i = 0; i < 9; ++i) press("j");
    const auto lines = screen();
    EXPECT_EQ(lines[3], render::PadRightDisplay("  未读              0            Fancy 5", 80));
    EXPECT_EQ(lines[8], render::PadRightDisplay("> 已读              0            Fancy 10", 80));
}

TEST_F(AppTest, HelpIsCutOnAShortBody) {
    state().mode = Mode::Help;
    // The body is 8 - 3 = 5 lines: the title, three lines of help and the closing hint.
    resize(80, 8);
    const auto lines = screen();
    EXPECT_EQ(lines[2].substr(0, 6), "帮助");
    EXPECT_EQ(lines[3].substr(0, 9), "列表：") << "the keys of the screen it came from first";
    EXPECT_EQ(lines[6].substr(0, 10), "j/k 滚动") << "the hint stays on the last line";
    // More presses than there are lines to scroll, so this also checks that the offset stops at
    // the end.
    for (int i = 0; i < 30; ++i) press("j");
    EXPECT_EQ(screen()[5].substr(0, 9), "通用：") << "scrolled to the end";
    EXPECT_EQ(screen()[6], render::PadRightDisplay("Esc/? 返回", 80));
    press("esc");
    EXPECT_EQ(state().mode, Mode::List);
    state().mode = Mode::Help;
    // The lambda is called on the spot, so the resize is done before the view is taken.
    expectGolden("help_80", [&] {
        resize(80, 24);
        return app->View();
    }());
}

}  // namespace
}  // namespace lm::tui
