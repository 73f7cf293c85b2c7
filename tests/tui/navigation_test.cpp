// Where the user is and how they get anywhere: ":" and topic references, the list keys, the
// reader's way back to the list it came from, its pane while a topic loads, and notifications
// that say who and what.
#include "app_fixture.hpp"
#include "tui/topic_ref.hpp"

namespace lm::tui {
namespace {

using testing::AppTest;
using testing::kDeadForum;
using testing::topicRow;
using testing::topicRows;
using testing::topicWithPosts;

// Each test sends keys or ready-made messages to the app and reads back its mode, selection, drawn
// screen and the request a returned command stands for. Replies are supplied by the test: a
// command from press is wrapped by answer or failure and the result goes to Update, so the command
// must be taken before its reply can be built. State carries over from step to step within a test.
// The topic reference table alone calls its parser directly, without the app.
std::string get(const std::string& path) { return std::string("Get \"") + kDeadForum + path + "\""; }

TEST(TopicRef, IdsPathsAndURLsOfTheForum) {
    struct Case {
        const char* text;
        std::int64_t id, post;  // id 0: refused
    };
    // A post of 0 means the reference named no post. The host must match in full:
    // forum.example.evil begins like the forum's own host and is still refused. Anything
    // non-numeric where an id or post number belongs refuses the whole reference, so /t/slug/5/x
    // does not fall back to topic 5.
    const Case cases[] = {
        {"900001", 900001, 0},
        {" 42 ", 42, 0},
        {"/t/some-slug/900001", 900001, 0},
        {"/t/some-slug/900001/7", 900001, 7},
        {"/t/900001/7", 900001, 7},
        {"/t/900001", 900001, 0},
        {"https://forum.example/t/slug/5/3?u=x#reply", 5, 3},
        {"https://forum.example/t/5", 5, 0},
        {"https://evil.example/t/slug/5", 0, 0},
        {"https://forum.example.evil/t/slug/5", 0, 0},
        {"/t/slug/x", 0, 0},
        {"/t/slug/5/x", 0, 0},
        {"/u/alice", 0, 0},
        {"-3", 0, 0},
        {"0", 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = ParseTopicRef(c.text, "https://forum.example/");
        if (c.id == 0) {
            EXPECT_FALSE(got.has_value());
            continue;
        }
        // ASSERT leaves the test here, since the lines below would dereference an empty optional.
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->TopicID, c.id);
        EXPECT_EQ(got->PostNumber, c.post);
    }
}

TEST_F(AppTest, ColonOpensATopicByIdOrURLFromAnyList) {
    resize(80, 24);
    showTopics(topicRows(1, 3));
    // The mode is set directly, so each pass checks the prompt and not the way to that screen. The
    // loads are left unanswered, which also shows that a new topic can be asked for before an
    // earlier one has arrived.
    for (Mode m : {Mode::List, Mode::Categories, Mode::Notifications, Mode::Reader}) {
        SCOPED_TRACE(static_cast<int>(m));
        state().mode = m;
        press(":");
        // substr counts bytes: four Chinese characters of three bytes plus ": " make 14, and the
        // six digits bring it to 20 below.
        EXPECT_EQ(statusLine().substr(0, 14), "打开主题: ");
        for (const char* k : {"9", "0", "0", "0", "0", "1"}) press(k);
        EXPECT_EQ(statusLine().substr(0, 20), "打开主题: 900001");
        EXPECT_EQ(requestOf(press("enter")), get("/t/topic/900001.json"));
        EXPECT_FALSE(state().gotoOpen);
    }
    state().mode = Mode::List;
    press(":");
    for (const char* k : {"x", "y"}) press(k);
    EXPECT_FALSE(press("enter"));
    EXPECT_EQ(state().err, "无效的主题: xy");
    press(":");
    press("q");
    press("esc");
    EXPECT_EQ(state().mode, Mode::List) << "q was text; Esc closes the prompt";
    EXPECT_FALSE(state().gotoOpen);

    // A URL with a post number opens at that post.
    press(":");
    app->Update(PasteMsg{std::string(kDeadForum) + "/t/slug/7/3"});
    const Cmd load = press("enter");
    EXPECT_EQ(requestOf(load), get("/t/topic/7.json"));
    app->Update(answer(load, TopicMsg{topicWithPosts(7, 5)}));
    // Post numbers start at 1 and reader indexes at 0, so /7/3 lands on index 2.
    EXPECT_EQ(state().readerPostIndex, 2);
}

TEST_F(AppTest, OpenAtStartLoadsTheTopicWithTheList) {
    app->OpenAtStart(900001, 0);
    const Cmd init = app->Init();
    // The topic load is the second member of the batch, and its answer is built from that
    // position; ASSERT stops the test before a command that is no batch is indexed.
    ASSERT_EQ(init.kind(), Cmd::Kind::Batch);
    app->Update(answer(init.members()[1], TopicMsg{topicWithPosts(900001, 2)}));
    EXPECT_EQ(state().mode, Mode::Reader);
    EXPECT_EQ(state().topic.ID, 900001);
}

TEST_F(AppTest, ListKeysMoveByScreensAndTheLastRowLoadsMore) {
    resize(80, 14);  // 10 rows a screen
    showTopics(topicRows(1, 40));
    struct Step {
        const char* key;
        int selected;
    };
    // The steps build on each other. A page is the 10 visible rows and ctrl+u or ctrl+d half of
    // that: 39 to 29, to 24, back to 29, to 39. The second pgdown has nowhere to go and stays on
    // the last row.
    const Step steps[] = {{"G", 39},     {"home", 0},  {"end", 39},   {"pgup", 29},  {"ctrl+u", 24},
                          {"ctrl+d", 29}, {"pgdown", 39}, {"pgdown", 39}, {"home", 0}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.key);
        press(s.key);
        EXPECT_EQ(state().topics.Selected(), s.selected);
    }
    press("end");
    EXPECT_EQ(requestOf(press("j")), get("/latest.json?order=created&page=1")) << "j on the last row: the next page";
    EXPECT_FALSE(press("down")) << "one page at a time";

    // The arriving message also brings its list to the front, so the keys after it act on the
    // notifications and, further down, on the categories.
    app->Update(NotificationsMsg{std::vector<model::Notification>(30)});
    press("G");
    EXPECT_EQ(state().notifications.Selected(), 29);
    app->Update(CategoriesMsg{std::vector<model::Category>(20)});
    press("end");
    press("pgup");
    // From the last row, 19, a page up moves nine rows here, against ten in the topic list.
    EXPECT_EQ(state().categories.Selected(), 10);
}

TEST_F(AppTest, TheReaderGoesBackToTheListItCameFromAndSaysWhichInItsHeader) {
    resize(80, 14);
    showTopics(topicRows(1, 3));
    model::Notification n;
    n.ID = 9;
    n.TopicID = 1;
    n.PostNumber = 2;
    // An unread notification makes Enter return a batch that includes the mark-read; a read one
    // lets the command be answered as the topic load itself.
    n.Read = true;
    app->Update(NotificationsMsg{{n}});
    const Cmd load = press("enter");
    app->Update(answer(load, TopicMsg{topicWithPosts(1, 3)}));
    EXPECT_EQ(state().mode, Mode::Reader);
    EXPECT_EQ(screen()[0], "Larkmoor · alice 通知");
    EXPECT_EQ(state().readerPostIndex, 1) << "at the notification's post";
    press("b");
    EXPECT_EQ(state().mode, Mode::Notifications);

    // Leaving for the topic list must also change where the next topic counts as opened from,
    // which the header then names.
    press("g");
    press("t");
    showTopics(topicRows(1, 3));
    app->Update(answer(press("enter"), TopicMsg{topicWithPosts(1, 3)}));
    EXPECT_EQ(screen()[0], "Larkmoor · alice 最新发表");
    press("esc");
    EXPECT_EQ(state().mode, Mode::List);
}

// Beside the reader stands the list it was opened from.
TEST_F(AppTest, BesideTheReaderStandsTheListItCameFrom) {
    resize(120, 14);  // split: the list beside the reader
    showTopics(topicRows(1, 3));
    model::Notification n;
    n.ID = 9;
    n.TopicID = 1;
    n.PostNumber = 2;
    n.Read = true;
    app->Update(NotificationsMsg{{n}});
    app->Update(answer(press("enter"), TopicMsg{topicWithPosts(1, 3)}));
    ASSERT_EQ(state().mode, Mode::Reader);
    bool notificationRow = false;
    // rfind from position 0 is a prefix test: the selection mark followed by the read state, which
    // only a notification row carries.
    for (const auto& line : screen()) notificationRow = notificationRow || line.rfind("> 已读", 0) == 0;
    EXPECT_TRUE(notificationRow) << "the notifications, not the topics";
}

TEST_F(AppTest, TheReaderPaneNeverShowsThePreviousTopicForAnother) {
    resize(120, 14);  // split: the pane beside the list
    showTopics({topicRow(1, "A"), topicRow(2, "B")});
    app->Update(answer(press("enter"), TopicMsg{topicWithPosts(1, 3)}));
    press("b");
    // The selection moves to topic 2 while topic 1 is still the one loaded, so the pane has
    // nothing of its own to show for this row.
    press("j");
    // The pane is the right half: at column 47 of the row.
    const auto pane = [&](int row) {
        const std::string line = screen()[static_cast<std::size_t>(row)];
        return line.substr(line.find("   ", 40) + 3);  // past the list column's padding
    };
    EXPECT_EQ(screen()[2].find(" B"), screen()[2].rfind(" B")) << "one B: the row";
    EXPECT_NE(screen()[5].find("Enter 打开主题"), std::string::npos) << screen()[5];
    const Cmd load = press("enter");
    EXPECT_EQ(pane(2).find("正在加载...") == std::string::npos, false);
    app->Update(failure(load, "HTTP 404"));
    EXPECT_NE(screen()[2].find("HTTP 404"), std::string::npos) << screen()[2];
    EXPECT_EQ(state().topic.ID, 1);
    // The failed load left topic 1 in place, so going back to its row shows it again with no new
    // request.
    press("k");
    EXPECT_NE(screen()[2].find("Topic 1  #1/3"), std::string::npos) << "the topic loaded, for its own row";

    // From the reader, ":" to another topic: the pane waits for it.
    app->Update(answer(press("enter"), TopicMsg{topicWithPosts(1, 3)}));
    press(":");
    press("5");
    press("enter");
    EXPECT_EQ(pane(2).find("正在加载...") == std::string::npos, false);
}

TEST_F(AppTest, NotificationsSayWhoAndWhatAndEnterMarksOneRead) {
    resize(100, 12);
    std::vector<model::Notification> list(3);
    // The three entries cover the sources of each column: the display name wins over the original
    // one, the title comes from the data or from FancyTitle, and type 99 has no label, so its
    // number is shown.
    list[0].ID = 11, list[0].NotificationType = 5, list[0].TopicID = 7, list[0].PostNumber = 2;
    list[0].Data = model::JsonObject{{"display_username", "小明"}, {"original_username", "xm"}, {"topic_title", "标题一"}};
    list[1].ID = 12, list[1].NotificationType = 12, list[1].Read = true;  // a badge: no topic
    list[1].Data = model::JsonObject{{"original_username", "system"}};
    list[2].ID = 13, list[2].NotificationType = 99, list[2].TopicID = 8, list[2].FancyTitle = "标题三";
    app->Update(NotificationsMsg{list});
    const auto rows = screen();
    // Columns are padded by display width, not by bytes: 小明 fills four cells and gets nine spaces,
    // system fills six and gets seven.
    EXPECT_EQ(rows[3].rfind("> 未读 小明         点赞         标题一", 0), 0u) << rows[3];
    EXPECT_EQ(rows[4].rfind("  已读 system       徽章         ", 0), 0u) << rows[4];
    EXPECT_EQ(rows[5].rfind("  未读              99           标题三", 0), 0u) << rows[5];
    EXPECT_EQ(NotificationWhat(1), "提及");
    EXPECT_EQ(NotificationWhat(21), "投票");
    EXPECT_EQ(NotificationWhat(0), "0");

    const Cmd enter = press("enter");
    ASSERT_EQ(enter.kind(), Cmd::Kind::Batch);
    EXPECT_EQ(requestOf(enter.members()[0]), get("/t/topic/7.json"));
    EXPECT_EQ(enter.members()[1].kind(), Cmd::Kind::Run) << "the mark-read";
    EXPECT_TRUE(state().notifications.Current()->Read) << "read at once";
    // The refusal names the notification by its id, 11, and undoes the mark that was set before
    // the forum replied.
    app->Update(MarkReadMsg{11, Error{"HTTP 500", nullptr, {}}});
    EXPECT_FALSE(state().notifications.Current()->Read) << "refused: unread again";

    // The topic load was never answered, so the list still has the keys. The next row is the
    // badge, which has no topic: Enter gives a message instead of a command.
    press("j");
    EXPECT_FALSE(press("enter"));
    EXPECT_EQ(state().status, "这条通知没有对应的主题");
}

}  // namespace
}  // namespace lm::tui
