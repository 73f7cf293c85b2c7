#pragma once
// The full-screen forum client: one state record, `App`, changed only by Update on the loop's
// thread and drawn whole by View. Every forum request runs as a command on a worker thread
// and comes back as exactly one of the result messages below.
//
// Texts from the forum are sanitised (lm::SafeLine/SafeText) where they are drawn, so the
// state keeps the records as the client returned them.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "api/client.hpp"
#include "base/context.hpp"
#include "base/result.hpp"
#include "model/records.hpp"
#include "tui/runtime/message.hpp"
#include "tui/runtime/style.hpp"
#include "tui/widgets/cursor.hpp"
#include "tui/widgets/text_area.hpp"
#include "tui/widgets/text_input.hpp"
#include "tui/widgets/viewport.hpp"

namespace lm::tui {

enum Mode : int {
    modeList = 0,
    modeReader = 1,
    modeCategories = 2,
    modeNotifications = 3,
    modeTitle = 4,
    modeBody = 5,
    modeConfirm = 6,
    modeHelp = 7,
};

enum ListSource : int {
    sourceLatest = 0,
    sourceReplied = 1,
    sourceTop = 2,
    sourceCategory = 3,
};

enum ComposeKind : int {
    composeReplyTopic = 0,
    composeReplyPost = 1,
    composeNewTopic = 2,
};

struct ComposerState {
    ComposeKind Kind = composeReplyTopic;
    std::int64_t TopicID = 0;            // the topic replied to; 0 for a new topic
    std::int64_t ReplyToPostNumber = 0;  // 0: no reply target
    model::Category Category;            // the category of a new topic
    std::string Title;                   // trimmed, as sent
    std::string Body;                    // trimmed, as sent
    bool Sending = false;                // a send is in flight
};

// ---- Result messages of the loader commands.

struct listMsg {
    model::TopicPage Page;
    bool Append = false;
    ListSource Source = sourceLatest;
    std::string Title;
    std::optional<model::Category> Category;
};

struct topicMsg {
    model::TopicDetail Topic;
};

struct categoriesMsg {
    std::vector<model::Category> Categories;
};

struct notificationsMsg {
    std::vector<model::Notification> Notifications;
};

struct sentMsg {
    model::CreatePostResponse Response;
};

struct errMsg {
    Error Err;
};

// ---- Layout.

enum LayoutKind : int { layoutSingle = 0, layoutSplit = 1, layoutThree = 2 };

struct Layout {
    LayoutKind kind = layoutSingle;
    int width = 0;
    int height = 0;
    int navWidth = 0;
    int listWidth = 0;
    int readerWidth = 0;
};

Layout computeLayout(int width, int height);
// Exactly `height` lines, each padded to `width`, joined with "\n".
std::string padLines(const std::vector<std::string>& lines, int width, int height);
// The column texts side by side, one space between neighbours, exactly `height` rows.
std::string joinColumns(int height, const std::vector<std::string>& columns);
// A horizontal rule `width` columns wide: "─" is one column, or two where the locale makes
// East Asian ambiguous characters wide (it is then repeated half as often).
std::string ruleLine(int width);

// Appends the incoming topics whose ID is not present yet (duplicates within `incoming` too).
std::vector<model::Topic> appendUniqueTopics(std::vector<model::Topic> existing,
                                             const std::vector<model::Topic>& incoming);

// Styles; colours are left out under NO_COLOR by the style itself.
const Style& titleStyle();
const Style& selectedStyle();
const Style& mutedStyle();
const Style& errorStyle();
const Style& ruleStyle();

// Opens a URL in the desktop's browser; an error says why none could be started.
using BrowserOpener = std::function<Result<void>(const std::string& url)>;

// Every message the app handles: the runtime's keys, sizes and pastes, the inputs' cursor
// blink and the loaders' results. Update visits it with one handler per type, so a type
// added here without a handler does not compile; loader commands return this type, so
// they cannot yield a message Update does not know.
using Message = std::variant<KeyMsg, WindowSizeMsg, PasteMsg, widgets::CursorBlinkMsg, listMsg, topicMsg,
                             categoriesMsg, notificationsMsg, sentMsg, errMsg>;

// The Message a runtime envelope carries: a whole Message (what loaders return) or one of
// its alternatives on its own (what the runtime and the widgets send); empty otherwise.
std::optional<Message> Unpack(const Msg& msg);
// The envelope's content as a T when it is one, for tests and tools.
template <class T>
std::optional<T> MessageAs(const Msg& msg) {
    auto m = Unpack(msg);
    if (!m) return std::nullopt;
    if (const T* t = std::get_if<T>(&*m)) return *t;
    return std::nullopt;
}

// The whole state of the UI. Only App's Init and Update change it, on the loop's thread;
// View and the tests read it through App::state().
struct AppState {
    Context ctx;
    std::shared_ptr<api::Client> client;  // shared with every command in flight
    Mode mode = modeList;
    Mode previous = modeList;
    int width = 0;
    int height = 0;
    std::string status;
    std::string err;
    bool goPrefix = false;
    ListSource source = sourceLatest;
    std::string sourceTitle = "最新发表";
    std::optional<model::Category> category;
    std::vector<model::Topic> topics;
    int selected = 0;
    std::int64_t page = 0;
    bool hasMore = true;
    bool loading = true;
    bool loadingMore = false;
    std::vector<model::Category> categories;
    int categorySelected = 0;
    bool pendingNewTopic = false;
    std::vector<model::Notification> notifications;
    int notificationSelected = 0;
    model::TopicDetail topic;
    widgets::Viewport reader{80, 20};
    int readerPostIndex = 0;
    std::vector<int> readerPostOffsets;
    widgets::TextInput titleInput;
    widgets::TextArea bodyInput;
    ComposerState composer;
    BrowserOpener openBrowser;
};

namespace testing {
class AppTest;
}

// The app: Init, Update and View for the runtime's loop, the loader commands, and one
// handler and one drawing function per screen. Where each part lives:
//   app.cpp                   construction, Init, the loader commands, Run
//   update.cpp                Update: results, window size, key dispatch, the go commands
//   frame.cpp                 View: layout, header, rule, status line, column helpers
//   list_screen.cpp           topic list: keys, list column and navigation column
//   categories_screen.cpp     category list: keys and view
//   notifications_screen.cpp  notification list: keys and view
//   help_screen.cpp           help screen: keys and view
//   reader.cpp                topic reader: rendering, keys and view
//   composer.cpp              title entry, body editor and confirmation: keys and views
class App : private AppState {
public:
    App(Context context, std::shared_ptr<api::Client> forum, BrowserOpener opener = {});

    Cmd Init();
    Cmd Update(const Msg& msg);
    std::string View() const;
    const AppState& state() const { return *this; }

    // ---- Loader commands: each captures the client, the context and its arguments.
    Cmd loadList(ListSource src, std::int64_t pageNumber, std::optional<model::Category> cat, bool append,
                 std::string title) const;
    Cmd loadTopic(std::int64_t id) const;
    Cmd loadCategories() const;
    Cmd loadNotifications() const;
    Cmd likePost(std::int64_t postID) const;
    Cmd sendComposer() const;

private:
    friend class testing::AppTest;

    // ---- Results and other messages (update.cpp).
    Cmd applySize(const WindowSizeMsg& size);
    Cmd applyList(const listMsg& list);
    Cmd applyTopic(const topicMsg& got);
    Cmd applyCategories(const categoriesMsg& got);
    Cmd applyNotifications(const notificationsMsg& got);
    Cmd applySent(const sentMsg& sent);
    Cmd applyError(const errMsg& failed);
    Cmd toWidget(const Msg& msg);
    Cmd handleKey(const KeyMsg& key);
    std::pair<Cmd, bool> handleGlobalGo(const std::string& name);
    void resetList(ListSource src, std::string title, std::optional<model::Category> cat);
    void openHelp();

    // ---- Frame (frame.cpp).
    std::string renderHeader(const Layout& layout) const;
    std::string renderStatus(const Layout& layout) const;

    // ---- Topic list (list_screen.cpp).
    Cmd handleListKey(const std::string& key);
    std::string renderListBody(const Layout& layout, int bodyHeight) const;
    std::string renderNav(int w, int h) const;
    std::string renderTopicList(int w, int h) const;

    // ---- Category list (categories_screen.cpp).
    Cmd handleCategoriesKey(const std::string& key);
    std::string renderCategories(int w, int h) const;

    // ---- Notification list (notifications_screen.cpp).
    Cmd handleNotificationsKey(const std::string& key);
    std::string renderNotifications(int w, int h) const;

    // ---- Help (help_screen.cpp).
    Cmd handleHelpKey(const std::string& key);
    std::string renderHelp(int w, int h) const;

    // ---- Reader (reader.cpp).
    void resizeReader();
    void setReaderContent();
    void gotoPost(int index);
    Cmd handleReaderKey(const std::string& key);
    std::string renderReaderPreview(int w, int h) const;
    std::string renderReaderBody(const Layout& layout, int bodyHeight) const;

    // ---- Composer (composer.cpp).
    Cmd startTitle(const model::Category& cat);
    void prepareReply(ComposeKind kind, std::int64_t number);
    Cmd startBody(const std::string& text);
    void cancelCompose();
    void resizeInputs();
    Cmd handleTitleKey(const KeyMsg& key);
    Cmd handleBodyKey(const KeyMsg& key);
    Cmd handleConfirmKey(const std::string& key);
    std::string renderTitle(int w, int h) const;
    std::string renderBodyEditor(int w, int h) const;
    std::string renderConfirm(int w, int h) const;
};

// Builds the app around `client` and runs it on the terminal until the user quits.
Result<void> Run(const Context& ctx, std::shared_ptr<api::Client> client, BrowserOpener opener);

}  // namespace lm::tui
