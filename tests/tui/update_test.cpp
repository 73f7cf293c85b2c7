// Messages and keys of the list screens: loaders issued, results applied, go commands.
#include "app_fixture.hpp"

namespace lm::tui {
namespace {

using testing::AppTest;
using testing::kDeadForum;
using testing::pageOf;
using testing::topicRow;
using testing::topicRows;
using testing::topicWithPosts;

// The text that requestOf is compared with for a GET of `path`: the word Get and the full address
// in quotes.
std::string get(const std::string& path) { return std::string("Get \"") + kDeadForum + path + "\""; }

// Topic IDs in row order, so that one comparison covers order, gaps and repeats.
std::vector<std::int64_t> idsOf(const std::vector<model::Topic>& topics) {
    std::vector<std::int64_t> ids;
    for (const auto& t : topics) ids.push_back(t.ID);
    return ids;
}

// The loading state and the title are in place before the command from Init has run, so the first
// screen already shows a wait and not an empty list.
TEST_F(AppTest, StartsLoadingTheLatestTopicsWithoutAPage) {
    EXPECT_EQ(state().mode, Mode::List);
    EXPECT_TRUE(state().loadingScreen());
    EXPECT_TRUE(state().hasMore);
    EXPECT_EQ(state().sourceTitle, "最新发表");
    EXPECT_EQ(requestOf(app->Init()), get("/latest.json?order=created"));
}

// The loaders are called directly, without keys. Page 0 is left out of the address and a later
// page is added as "page=2"; a category is addressed by its ID, 5, and not by its slug.
TEST_F(AppTest, LoadersAskForWhatTheyAreGiven) {
    model::Category cat{5, "Market", "market", 0, "", 0, 0, false};
    EXPECT_EQ(requestOf(app->loadList(sourceTop, 2, std::nullopt, false, "热门")), get("/top.json?page=2"));
    EXPECT_EQ(requestOf(app->loadList(sourceReplied, 0, std::nullopt, false, "最新回复")), get("/latest.json"));
    // Without a category there is no address to ask for, so the command yields this error text in
    // place of a request.
    EXPECT_EQ(requestOf(app->loadList(sourceCategory, 0, std::nullopt, false, "分类: x")), "未选择分类");
    EXPECT_EQ(requestOf(app->loadList(sourceCategory, 1, cat, false, "分类: Market")), get("/c/5.json?page=1"));
    EXPECT_EQ(requestOf(app->loadTopic(42)), get("/t/topic/42.json"));
    EXPECT_EQ(requestOf(app->loadCategories()), get("/categories.json"));
    EXPECT_EQ(requestOf(app->loadNotifications()), get("/notifications.json"));
}

// The message carries the source, title and category it was asked with, and the state takes them
// from there. A replacing page also puts the selection back on the first row.
TEST_F(AppTest, ListMessageSetsTheListFromTheRequest) {
    model::Category cat{5, "Market", "market", 0, "", 0, 0, false};
    state().topics.Select(3);
    app->Update(ListMsg{pageOf(topicRows(1, 5), 0, true), false, sourceCategory, "分类: Market", cat});
    EXPECT_FALSE(state().loadingScreen());
    EXPECT_EQ(state().source, sourceCategory);
    EXPECT_EQ(state().sourceTitle, "分类: Market");
    ASSERT_TRUE(state().category);
    EXPECT_EQ(state().category->ID, 5);
    EXPECT_EQ(state().topics.Selected(), 0);
    EXPECT_EQ(state().topics.Size(), 5u);
    EXPECT_EQ(state().mode, Mode::List);
}

// Page 1 brings topics 4 to 8 to a list of 1 to 5. Topics 4 and 5 are known and dropped, which
// leaves 1 to 8, and the selection stays on the row the user had reached.
TEST_F(AppTest, PagingAppendsWithoutDuplicates) {
    showTopics(topicRows(1, 5));
    pressAll({"j", "j"});
    auto cmd = press(" ");
    EXPECT_TRUE(state().moreLoad.loading);
    EXPECT_EQ(requestOf(cmd), get("/latest.json?order=created&page=1"));
    // Space and L share one pending flag, so either key is refused while the other's request is
    // unanswered.
    EXPECT_FALSE(press("L")) << "a second page request while one is in flight";

    app->Update(answer(cmd, ListMsg{pageOf(topicRows(4, 5), 1, true), true, sourceLatest, "最新发表", std::nullopt}));
    EXPECT_EQ(idsOf(state().topics.Rows()), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(state().topics.Selected(), 2);
    EXPECT_EQ(state().page, 1);
    EXPECT_TRUE(state().hasMore);
    EXPECT_FALSE(state().moreLoad.loading);

    // A page that brings nothing new ends the list.
    cmd = press(" ");
    EXPECT_EQ(requestOf(cmd), get("/latest.json?order=created&page=2"));
    // This page is built with the same `true` as the one before, after which hasMore stayed set.
    // What ends the list is that topics 6, 7 and 8 are all in it already; otherwise Space would go
    // on asking for pages.
    app->Update(answer(cmd, ListMsg{pageOf(topicRows(6, 3), 2, true), true, sourceLatest, "最新发表", std::nullopt}));
    EXPECT_FALSE(state().hasMore);
    EXPECT_FALSE(press(" "));
}

// Incoming IDs are checked against the known rows and against each other. Of 2, 3, 3, 1 only the
// first 3 is new, so three rows result and the title "a" wins over "b".
TEST(AppendUniqueTopics, DropsKnownAndRepeatedIDs) {
    auto got = appendUniqueTopics(topicRows(1, 2), {topicRow(2, "x"), topicRow(3, "a"), topicRow(3, "b"), topicRow(1, "y")});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].Title, "a");
}

// The selection stops at both ends and does not wrap: four steps down in three rows end at index
// 2, four steps up at 0.
TEST_F(AppTest, MovingStaysWithinTheList) {
    pressAll({"j", "down"});
    EXPECT_EQ(state().topics.Selected(), 0) << "empty list";
    showTopics(topicRows(1, 3));
    pressAll({"j", "down", "j", "j"});
    EXPECT_EQ(state().topics.Selected(), 2);
    pressAll({"k", "up", "k", "k"});
    EXPECT_EQ(state().topics.Selected(), 0);
}

TEST_F(AppTest, GoCommands) {
    // One row for each second key: the list it selects, the first request and the request for the
    // page after it.
    struct Case {
        std::string second;
        ListSource source;
        std::string title, request, nextPage;
    };
    const Case cases[] = {
        {"l", sourceLatest, "最新发表", get("/latest.json?order=created"), get("/latest.json?order=created&page=1")},
        {"r", sourceReplied, "最新回复", get("/latest.json"), get("/latest.json?page=1")},
        {"t", sourceTop, "热门", get("/top.json"), get("/top.json?page=1")},
        {"u", sourceUnread, "未读", get("/unread.json"), get("/unread.json?page=1")},
        {"w", sourceNew, "新主题", get("/new.json"), get("/new.json?page=1")},
        {"m", sourceMessages, "私信", get("/topics/private-messages/alice.json"),
         get("/topics/private-messages/alice.json?page=1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        showTopics(topicRows(1, 3));
        // Starting in the reader shows that the go command itself changes the screen. The loading
        // flag is cleared too, so that a wait seen below comes from this command.
        state().mode = Mode::Reader;
        state().listLoad.loading = false;
        // g alone issues no command; it only arms the prefix and shows the choices.
        EXPECT_FALSE(press("g"));
        EXPECT_TRUE(state().goPrefix);
        EXPECT_EQ(state().status,
                  "g l 最新发表 / g r 最新回复 / g t 热门 / g c 分类 / g n 通知 / g u 未读 / g w 新主题 / g m 私信");
        auto cmd = press(c.second);
        EXPECT_FALSE(state().goPrefix);
        EXPECT_EQ(state().mode, Mode::List);
        EXPECT_EQ(state().source, c.source);
        EXPECT_EQ(state().sourceTitle, c.title);
        // The old rows go as soon as the key is pressed, before any answer, so rows of one source
        // never stand under the title of another.
        EXPECT_TRUE(state().topics.Empty());
        EXPECT_TRUE(state().loadingScreen());
        EXPECT_EQ(requestOf(cmd), c.request);
        // Its first page arrives; Space asks for the next page of the same list.
        app->Update(answer(cmd, ListMsg{pageOf(topicRows(1, 3), 0, true), false, c.source, c.title, std::nullopt}));
        // The address of the next page shows that the new source was stored and is used by later
        // requests, not just by the first.
        EXPECT_EQ(requestOf(press(" ")), c.nextPage);
        // The page request is left unanswered, so its wait is ended by hand before the next round.
        state().moreLoad.loading = false;
    }
    // Going to the categories with "g c" is plain browsing. A new topic still waiting for its
    // category is given up, or Enter there would start the editor.
    state().pendingNewTopic = true;
    press("g");
    EXPECT_EQ(requestOf(press("c")), get("/categories.json"));
    EXPECT_FALSE(state().pendingNewTopic);
    press("g");
    EXPECT_EQ(requestOf(press("n")), get("/notifications.json"));
}

TEST_F(AppTest, GoPrefixLastsOneKey) {
    showTopics(topicRows(1, 3));
    // "g x": x is an ordinary key; the prompt, like every message, lasts until it.
    press("g");
    EXPECT_FALSE(state().status.empty());
    press("j");
    EXPECT_FALSE(state().goPrefix);
    EXPECT_EQ(state().topics.Selected(), 1);
    EXPECT_TRUE(state().status.empty());
    // "g g l": the second g arms the prefix again.
    app->Update(ListMsg{pageOf(topicRows(1, 3), 0, true), false, sourceTop, "热门", std::nullopt});
    // The list shown before this is sourceTop, so the request for the latest topics can only come
    // from the l after the second g.
    pressAll({"g", "g"});
    EXPECT_TRUE(state().goPrefix);
    EXPECT_EQ(requestOf(press("l")), get("/latest.json?order=created"));
    // In the editors g is text.
    state().mode = Mode::Body;
    // The mode is set directly here, so the input has to be given the focus by hand before it
    // takes keys.
    state().bodyInput.Focus();
    pressAll({"g", "q"});
    EXPECT_EQ(state().bodyInput.Value(), "gq");
    EXPECT_FALSE(state().goPrefix);
    EXPECT_EQ(press("ctrl+c").kind(), Cmd::Kind::Quit);
}

// q quits only from the four screens in the first loop, while ctrl+c quits from the editors, the
// confirmation and the help as well.
TEST_F(AppTest, QuitKeys) {
    for (Mode m : {Mode::List, Mode::Reader, Mode::Categories, Mode::Notifications}) {
        state().mode = m;
        EXPECT_EQ(press("q").kind(), Cmd::Kind::Quit) << m;
    }
    for (Mode m : {Mode::Title, Mode::Body, Mode::Confirm, Mode::Help}) {
        state().mode = m;
        EXPECT_NE(press("q").kind(), Cmd::Kind::Quit) << m;
        // Set again in case q has led to another screen.
        state().mode = m;
        EXPECT_EQ(press("ctrl+c").kind(), Cmd::Kind::Quit) << m;
    }
}

// The list stands at page 2 of a category. R asks for that category from the start, so the request
// has no page and the page number is 0 at once, while the three rows stay visible under the
// loading text.
TEST_F(AppTest, ReloadKeepsRowsUntilTheResult) {
    model::Category cat{5, "Market", "market", 0, "", 0, 0, false};
    app->Update(ListMsg{pageOf(topicRows(1, 3), 2, true), false, sourceCategory, "分类: Market", cat});
    auto cmd = press("R");
    EXPECT_EQ(requestOf(cmd), get("/c/5.json"));
    EXPECT_EQ(state().topics.Size(), 3u);
    EXPECT_EQ(state().page, 0);
    resize(80, 10);
    EXPECT_EQ(statusLine(), "加载中...");
    EXPECT_EQ(screen()[2].substr(0, 3), "> 1");
}

// On an empty list there is no selected topic, so Enter issues nothing and o opens nothing.
TEST_F(AppTest, EnterAndOpenOnTheList) {
    EXPECT_FALSE(press("enter"));
    press("o");
    EXPECT_TRUE(opened.empty());
    showTopics({topicRow(123, "a"), topicRow(124, "b")});
    // An index left over from an earlier topic. The topic loaded below has six posts, so 4 would
    // be in range and only an explicit reset gives 0.
    state().readerPostIndex = 4;
    press("j");
    auto load = press("enter");
    EXPECT_EQ(requestOf(load), get("/t/topic/124.json"));
    EXPECT_TRUE(state().loadingScreen());
    app->Update(answer(load, TopicMsg{topicWithPosts(124, 6)}));
    EXPECT_EQ(state().readerPostIndex, 0) << "a topic from the list opens at its first post";
    // b returns to the list with topic 124 still selected; k moves up to 123, and that is the
    // address o must open.
    press("b");
    press("k");
    press("o");
    EXPECT_EQ(opened, std::vector<std::string>{std::string(kDeadForum) + "/t/topic/123"});
}

// The list of latest topics has no category, so n loads the categories first and remembers the
// intent in pendingNewTopic. That flag makes Enter on a category start the title editor instead of
// opening its list, and it is cleared once used.
TEST_F(AppTest, NewTopicFromTheListAsksForACategoryFirst) {
    showTopics(topicRows(1, 3));
    const Cmd cats = press("n");
    EXPECT_EQ(requestOf(cats), get("/categories.json"));
    EXPECT_TRUE(state().pendingNewTopic);
    app->Update(answer(cats, CategoriesMsg{{model::Category{5, "Market", "market", 0, "", 0, 0, false},
                                            model::Category{6, "Chat", "chat", 0, "", 0, 0, false}}}));
    EXPECT_EQ(state().mode, Mode::Categories);
    resize(80, 10);
    // substr counts bytes: the prompt has ten characters of three bytes each in UTF-8, hence 30.
    EXPECT_EQ(screen()[3].substr(0, 30), "选择一个分类后发新帖");
    press("j");
    EXPECT_TRUE(press("enter"));  // the blink command
    EXPECT_EQ(state().mode, Mode::Title);
    EXPECT_FALSE(state().pendingNewTopic);
    EXPECT_EQ(state().composer.Kind, composeNewTopic);
    EXPECT_EQ(state().composer.Category.ID, 6);

    // In a category's own list "n" goes straight to the title.
    app->Update(ListMsg{pageOf(topicRows(1, 3), 0, true), false, sourceCategory, "分类: Market",
                        model::Category{5, "Market", "market", 0, "", 0, 0, false}});
    // The arrival of a list doesn't leave the title editor, so the screen is switched by hand.
    state().mode = Mode::List;
    press("n");
    EXPECT_EQ(state().mode, Mode::Title);
    EXPECT_EQ(state().composer.Category.ID, 5);
}

// Three steps down in two entries stop at index 1, Chat. Enter shows the topic list at once, under
// its new title, while the request is still to be answered.
TEST_F(AppTest, CategoryKeys) {
    app->Update(CategoriesMsg{{model::Category{5, "Market", "market", 0, "", 0, 0, false},
                               model::Category{6, "Chat", "chat", 0, "", 0, 0, false}}});
    pressAll({"j", "j", "j"});
    EXPECT_EQ(state().categories.Selected(), 1);
    auto cmd = press("enter");
    EXPECT_EQ(state().mode, Mode::List);
    EXPECT_EQ(state().sourceTitle, "分类: Chat");
    EXPECT_EQ(state().source, sourceCategory);
    EXPECT_TRUE(state().loadingScreen());
    EXPECT_EQ(requestOf(cmd), get("/c/6.json"));

    state().mode = Mode::Categories;
    // The command is kept and answered only further down, after the help was opened and the screen
    // left.
    const Cmd reload = press("R");
    EXPECT_EQ(requestOf(reload), get("/categories.json"));
    press("?");
    EXPECT_EQ(state().mode, Mode::Help);
    press("x");
    EXPECT_EQ(state().mode, Mode::Help) << "only Esc and ? close the help";
    // Closing the help returns to the screen it was opened from.
    press("?");
    EXPECT_EQ(state().mode, Mode::Categories);
    state().pendingNewTopic = true;
    // Leaving the categories with Esc also gives up the new topic that was waiting for one.
    press("esc");
    EXPECT_EQ(state().mode, Mode::List);
    EXPECT_FALSE(state().pendingNewTopic);

    // A list that arrives shorter moves the selection to its last entry.
    app->Update(answer(reload, CategoriesMsg{{model::Category{5, "Market", "market", 0, "", 0, 0, false}}}));
    EXPECT_EQ(state().categories.Selected(), 0);
    // The same request is answered once more, now with no entries. The selection rests at 0, and
    // Enter and n must cope with there being no entry under it.
    app->Update(answer(reload, CategoriesMsg{}));
    EXPECT_EQ(state().categories.Selected(), 0);
    EXPECT_FALSE(press("enter"));
    EXPECT_FALSE(press("n"));
}

TEST_F(AppTest, NotificationKeys) {
    std::vector<model::Notification> list(3);
    for (int i = 0; i < 3; ++i) {
        list[static_cast<std::size_t>(i)].TopicID = 70 + i;
        list[static_cast<std::size_t>(i)].Read = true;  // nothing to mark read
    }
    list[1].PostNumber = 5;
    app->Update(NotificationsMsg{list});
    EXPECT_EQ(state().mode, Mode::Notifications);
    pressAll({"j", "j"});
    // The third entry was selected; with two left the selection moves back to index 1, the last
    // one.
    app->Update(NotificationsMsg{{list[0], list[1]}});
    EXPECT_EQ(state().notifications.Selected(), 1);
    auto load = press("enter");
    EXPECT_EQ(requestOf(load), get("/t/topic/71.json"));
    app->Update(answer(load, TopicMsg{topicWithPosts(71, 6)}));
    // Post numbers count from 1 and the reader's index from 0, so post 5 of the six is at index 4.
    EXPECT_EQ(state().readerPostIndex, 4);
    app->Update(NotificationsMsg{{list[0], list[1]}});
    press("k");
    load = press("enter");
    app->Update(answer(load, TopicMsg{topicWithPosts(70, 6)}));
    EXPECT_EQ(state().readerPostIndex, 0) << "post number 0 opens at the first post";
    app->Update(NotificationsMsg{{list[0], list[1]}});
    EXPECT_EQ(requestOf(press("R")), get("/notifications.json"));
    press("?");
    EXPECT_EQ(state().mode, Mode::Help);
    press("g");
    EXPECT_EQ(state().mode, Mode::Help) << "g arms the go prefix, it does not leave help";
    // z completes no go command, so it falls through to the help, which ignores it.
    press("z");
    EXPECT_EQ(state().mode, Mode::Help);
    press("esc");
    EXPECT_EQ(state().mode, Mode::Notifications);
    press("b");
    EXPECT_EQ(state().mode, Mode::List);
}

// Categories and a topic bring up their own screens on arrival. A topic list only fills its rows,
// so a late one can't pull the user away from what is open.
TEST_F(AppTest, ResultsSwitchTheScreenWhenTheyArrive) {
    app->Update(CategoriesMsg{{model::Category{5, "Market", "market", 0, "", 0, 0, false}}});
    ASSERT_EQ(state().mode, Mode::Categories);
    app->Update(TopicMsg{topicWithPosts(9, 2)});
    EXPECT_EQ(state().mode, Mode::Reader);
    state().mode = Mode::Categories;
    showTopics(topicRows(1, 2));
    EXPECT_EQ(state().mode, Mode::Categories) << "a topic list never changes the screen";
}

// The source changes when "g t" is pressed, not when its answer arrives. After the failure the
// list is empty but R still knows to ask for the top topics.
TEST_F(AppTest, ErrorsClearTheFlagsAndShowUntilTheNextResult) {
    showTopics(topicRows(1, 3));
    press("g");
    auto load = press("t");
    app->Update(failure(load, "GET /top.json: HTTP 500"));
    EXPECT_FALSE(state().loadingScreen());
    EXPECT_TRUE(state().topics.Empty()) << "a failed go command leaves the emptied list";
    resize(80, 10);
    EXPECT_EQ(statusLine(), "GET /top.json: HTTP 500");
    // The UI keeps working: R reloads the new source.
    load = press("R");
    EXPECT_EQ(requestOf(load), get("/top.json"));
    // The loading text takes the place of the old error as soon as the retry is issued.
    EXPECT_EQ(statusLine(), "加载中...");
    app->Update(answer(load, ListMsg{pageOf(topicRows(1, 2), 0, false), false, sourceTop, "热门", std::nullopt}));
    EXPECT_TRUE(state().err.empty());
    EXPECT_TRUE(state().status.empty());
}

}  // namespace
}  // namespace lm::tui
