#pragma once
// The full-screen forum client: one state record, `App`, changed only by Update on the loop's
// thread and drawn whole by View. Every forum request runs as a command on a worker thread
// and comes back as exactly one of the result messages below.
//
// Texts from the forum are sanitised (lm::SafeLine/SafeText) where they are drawn, so the
// state keeps the records as the client returned them.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "api/client.hpp"
#include "base/context.hpp"
#include "base/result.hpp"
#include "model/records.hpp"
#include "tui/live_state.hpp"
#include "tui/pending.hpp"
#include "tui/runtime/message.hpp"
#include "tui/runtime/style.hpp"
#include "tui/widgets/cursor.hpp"
#include "tui/widgets/select_list.hpp"
#include "tui/widgets/text_area.hpp"
#include "tui/widgets/text_input.hpp"
#include "tui/widgets/viewport.hpp"

namespace lm::tui {

// The screen shown.
enum class Mode : int {
    List = 0,
    Reader = 1,
    Categories = 2,
    Notifications = 3,
    Title = 4,
    Body = 5,
    Confirm = 6,
    Help = 7,
};

enum ListSource : int {
    sourceLatest = 0,
    sourceReplied = 1,
    sourceTop = 2,
    sourceCategory = 3,
    // The logged-in user's lists.
    sourceUnread = 4,
    sourceNew = 5,
    sourceMessages = 6,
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
};

// ---- Result messages of the loader commands.
//
// Every result says what it answers: the request number its command was given (numbers
// grow through the life of the app; 0 only in messages made by hand), and what the request
// was for. Results arrive late, out of order and while the user types: Update drops one
// that does not answer the latest request of its kind (see pending.hpp).

// What a request was for; an error names it so that Update clears only that request's flag.
// Bus: the live connection (the user, then each poll); Timings and LivePost: nothing waits for them.
enum class Load : int { List, More, Topic, Categories, Notifications, Like, Send, Posts, Bus, Timings, LivePost };

struct ListMsg {
    model::TopicPage Page;
    bool Append = false;
    ListSource Source = sourceLatest;
    std::string Title;
    std::optional<model::Category> Category;
    std::uint64_t Request = 0;
};

struct TopicMsg {
    model::TopicDetail Topic;
    std::uint64_t Request = 0;
    bool Liked = false;  // a like's re-render of the topic it was sent for, not a load
    std::string Warning{};  // the like succeeded; this is still to be shown (an unsaved session)
};

struct CategoriesMsg {
    std::vector<model::Category> Categories;
    std::uint64_t Request = 0;
};

struct NotificationsMsg {
    std::vector<model::Notification> Notifications;
    std::uint64_t Request = 0;
};

struct SentMsg {
    model::CreatePostResponse Response;
    std::uint64_t Request = 0;
    std::string Warning{};  // the send succeeded; this is still to be shown (an unsaved session)
};

// More posts of a topic shown in the reader: those of `Asked` the forum still serves.
struct PostsMsg {
    std::int64_t TopicID = 0;
    std::vector<std::int64_t> Asked;
    std::vector<model::Post> Posts;
    std::uint64_t Request = 0;
};

// The client waits out the forum's rate limit before it asks again; posted by the client's
// hook from the thread of the waiting request.
struct RateLimitMsg {
    int Seconds = 0;
};

struct ErrMsg {
    Error Err;
    Load For = Load::List;
    std::uint64_t Request = 0;
    bool Superseded = false;  // cancelled because a newer load of its kind replaced it
    std::optional<std::chrono::seconds> RetryAfter{};  // a 429's wait, for the message-bus poll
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
// East Asian ambiguous characters wide (it is then repeated half as often, and an odd width
// ends in a space).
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

// The status text while a like is in flight.
inline constexpr const char* kLikingStatus = "正在点赞...";
// The status text while more posts of the topic are loaded.
inline constexpr const char* kLoadingPostsStatus = "正在加载更多帖子...";
// The status text while a read waits out the forum's rate limit; the seconds to wait.
inline constexpr const char* kRateLimitStatus = "论坛限流，{} 秒后重试...";

// Opens a URL in the desktop's browser; an error says why none could be started.
using BrowserOpener = std::function<Result<void>(const std::string& url)>;

// Every message the app handles: the runtime's keys, sizes and pastes, the inputs' cursor
// blink and the loaders' results. Update visits it with one handler per type, so a type
// added here without a handler does not compile; loader commands return this type, so
// they cannot yield a message Update does not know.
using Message = std::variant<KeyMsg, WindowSizeMsg, PasteMsg, widgets::CursorBlinkMsg, ListMsg, TopicMsg,
                             CategoriesMsg, NotificationsMsg, SentMsg, ErrMsg, PostsMsg, RateLimitMsg, ReadTickMsg,
                             TimingsMsg, TimingsRetryMsg, BusUserMsg, BusMsg, BusRetryMsg, LivePostMsg>;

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

// The command around a loader's body: an exception thrown inside becomes the load's error,
// so the request it answers ends like any failed one and no "加载中..." stays for good.
Cmd GuardedLoad(Load load, std::uint64_t request, std::function<Message()> body);

// What a composer text is for: a reply to a topic, a reply to one of its posts, or the new
// topic (one draft, whichever category it goes to).
struct DraftKey {
    ComposeKind Kind = composeReplyTopic;
    std::int64_t TopicID = 0;
    std::int64_t PostNumber = 0;
    auto operator<=>(const DraftKey&) const = default;
};
DraftKey draftKey(ComposeKind kind, std::int64_t topicID, std::int64_t postNumber);

// Text typed into the composer and left unsent, kept for the life of the UI.
struct Draft {
    std::string Title;  // new topics only
    std::string Body;
};

// The whole state of the UI. Only App's Init and Update change it, on the loop's thread;
// View and the tests read it through App::state().
struct AppState {
    Context ctx;
    std::shared_ptr<api::Client> client;  // shared with every command in flight
    Mode mode = Mode::List;
    Mode previous = Mode::List;
    int width = 0;
    int height = 0;
    std::string status;
    std::string err;
    bool goPrefix = false;
    ListSource source = sourceLatest;
    std::string sourceTitle = "最新发表";
    std::optional<model::Category> category;
    widgets::SelectList<model::Topic> topics;
    std::int64_t page = 0;
    bool hasMore = true;
    widgets::SelectList<model::Category> categories;
    bool pendingNewTopic = false;
    widgets::SelectList<model::Notification> notifications;
    model::TopicDetail topic;
    widgets::Viewport reader{80, 20};
    int readerPostIndex = 0;
    std::vector<int> readerPostOffsets;
    widgets::TextInput searchInput;  // the reader's "/" query while it is typed
    bool searchOpen = false;
    std::string searchQuery;  // the active search; empty: n and p move by posts
    widgets::TextInput titleInput;
    widgets::TextArea bodyInput;
    ComposerState composer;
    std::map<DraftKey, Draft> drafts;  // by target; a successful send forgets its own
    bool composerSent = false;         // the open composer's text went out: nothing to keep
    BrowserOpener openBrowser;

    // The latest request of each kind of load; `requests` is the last number given out.
    std::uint64_t requests = 0;
    Pending listLoad;           // a topic list's first page
    Pending moreLoad;           // a further page of the list shown
    Pending topicLoad;          // a topic for the reader
    Pending categoriesLoad;
    Pending notificationsLoad;
    Pending sendLoad;           // the composer's send; a write, never cancelled
    Pending postsLoad;          // the next chunk of the topic's posts; one at a time, never cancelled
    int topicOpenAt = -1;          // the post the latest topic request opens at; -1 keeps the current
    std::int64_t topicOpenNumber = 0;  // or the post number it opens at (the first unread); 0: none
    bool topicAfterSend = false;   // the latest topic request is the reload after a send
    ComposerState sent;  // the copy of the composer the latest send took
    std::string sentWarning;  // shown once the reload after that send arrives

    // The load an error names; none for a like, which nothing waits for.
    Pending* pendingFor(Load kind);
    // A list, a topic, the categories or the notifications are being loaded for the screen.
    bool loadingScreen() const {
        return listLoad.loading || topicLoad.loading || categoriesLoad.loading || notificationsLoad.loading;
    }
    // Those four share one wait, as the screen shows one of them at a time: the first of them
    // to answer its latest request ends it for all four (their requests stay the latest).
    void endScreenWait() {
        for (Pending* load : {&listLoad, &topicLoad, &categoriesLoad, &notificationsLoad}) load->loading = false;
    }

    // Posts of the topic beyond those the topic reply carried, loaded a chunk at a time.
    bool advanceAfterPosts = false;        // "n" on the last loaded post waits for the chunk
    bool bottomAfterPosts = false;         // End/G: load the rest, then show the bottom of the last post
    std::vector<std::int64_t> postsGone;   // ids asked for that the forum no longer serves
    std::string rateLimitNote;             // a read is waiting out the rate limit
    bool topAfterPosts = false;            // Home: load the earlier posts, then show the top

    // Live updates and reading time (live.cpp, read_tracking.cpp).
    Pending busLoad;  // the live connection's current step: the user, then each poll
    LiveState live;
};

// The first post shown in the reader and the line of it at the top, and the current post.
struct ViewAnchor {
    std::int64_t postID = 0;
    int delta = 0;
    std::int64_t currentID = 0;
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
//   read_tracking.cpp         reading time (the tick, the timings), opening at the first unread post
//   live.cpp                  the message-bus poll and what its messages change
class App : private AppState {
public:
    App(Context context, std::shared_ptr<api::Client> forum, BrowserOpener opener = {});

    Cmd Init();
    Cmd Update(const Msg& msg);
    std::string View() const;
    const AppState& state() const { return *this; }
    // The text of the composer screen that is open (title and body of a new topic), trimmed;
    // empty when no composer screen is open or it holds nothing. What a Ctrl+C or a signal
    // would lose.
    std::string unsentText() const;

    // Live updates and read tracking, for the real run: with a login Init also starts the
    // message-bus poll, and the reader counts the seconds each post is on screen.
    void SetLive(bool on) { live.on = on; }
    // Quitting: what was read and not sent yet, the request cut off by the quit included.
    std::vector<api::TimingsBatch> LastTimings();

    // ---- Loader commands: each captures the client, the context and its arguments, and
    // answers with the request number it was given. A loader that throws answers with the
    // error, so no load stays in flight for good.
    Cmd loadList(ListSource src, std::int64_t pageNumber, std::optional<model::Category> cat, bool append,
                 std::string title, std::uint64_t request = 0) const;
    Cmd loadTopic(std::int64_t id, std::uint64_t request = 0) const;
    Cmd loadCategories(std::uint64_t request = 0) const;
    Cmd loadNotifications(std::uint64_t request = 0) const;
    Cmd likePost(std::int64_t postID) const;
    Cmd sendComposer(std::uint64_t request = 0) const;
    Cmd loadPosts(std::int64_t topicID, std::vector<std::int64_t> ids, std::uint64_t request = 0) const;
    Cmd loadTopicNear(std::int64_t id, std::int64_t postNumber, std::uint64_t request = 0) const;

private:
    friend class testing::AppTest;

    // ---- Results and other messages (update.cpp).
    Cmd applySize(const WindowSizeMsg& size);
    Cmd applyList(const ListMsg& list);
    Cmd applyTopic(const TopicMsg& got);
    Cmd applyCategories(const CategoriesMsg& got);
    Cmd applyNotifications(const NotificationsMsg& got);
    Cmd applySent(const SentMsg& got);
    Cmd applyError(const ErrMsg& failed);
    Cmd toWidget(const Msg& msg);
    Cmd applyRateLimit(const RateLimitMsg& wait);
    // The requests the keys issue: each takes the next number and makes it the latest of its kind.
    Cmd requestList(ListSource src, std::int64_t pageNumber, std::optional<model::Category> cat, bool append,
                    std::string title);
    Cmd requestTopic(std::int64_t id, int postIndex, bool afterSend = false);
    Cmd requestCategories();
    Cmd requestNotifications();
    // The title entry, the body editor or the confirmation is open: results then update the
    // data behind the screen but do not change it.
    bool composing() const;
    // Opens the topic in the browser; when none can be started, the status line says why
    // and gives the address.
    void openInBrowser(std::int64_t topicID);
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
    // After scrolling: the current post stays while any of its lines is on screen, else the
    // post holding the first visible line becomes current.
    void followScroll();
    // "/" in the reader: the query typed in the status line, then n/N to the next and previous
    // line that holds it (wrapping around the topic).
    Cmd handleSearchKey(const KeyMsg& key);
    void findInTopic(bool forward, bool fromTop = false);
    Cmd handleReaderKey(const std::string& key);
    std::string renderReaderPreview(int w, int h) const;
    std::string renderReaderBody(const Layout& layout, int bodyHeight) const;

    // ---- Loading the rest of a long topic (reader_loading.cpp).
    // The reader's keys, then the next chunk of posts when the view is within a screen of the
    // last loaded post (or "n" wants the post after it, or End/G the bottom of the topic). A key
    // that moves the view or leaves the reader drops a jump still waiting for posts.
    Cmd handleReaderKeyLoading(const std::string& key);
    void dropPendingJumps();
    Cmd loadMorePostsIfNear();
    Cmd applyPosts(const PostsMsg& got);
    // Takes a topic that arrived; a reload of the topic shown keeps the posts loaded since.
    void adoptTopic(const model::TopicDetail& incoming);
    // The posts of the whole topic: those loaded and those still to load.
    int topicPostCount() const;
    std::vector<std::int64_t> nextPostChunk() const;
    // The chunk of ids just before the first loaded post (a topic opened at its first unread post).
    std::vector<std::int64_t> earlierPostChunk() const;
    // The place of the current post in the whole topic, from 1.
    int currentPostPlace() const;
    // Where the view is, by post, to be kept when posts go in or change above it: restoreView
    // redraws the topic and puts the view back on the same line of the same post.
    ViewAnchor viewAnchor() const;
    void restoreView(const ViewAnchor& anchor);

    // ---- Opening where the member left off (read_tracking.cpp).
    // Enter on a row: at the first unread post when the member read part of the topic.
    Cmd openTopicRow(const model::Topic& row);
    Cmd requestTopicNear(std::int64_t id, std::int64_t postNumber);

    // ---- Reading time (read_tracking.cpp).
    bool tracking() const;
    Cmd applyReadTick();
    Cmd sendTimings(api::TimingsBatcher::When when);
    Cmd applyTimings(const TimingsMsg& got);
    Cmd applyTimingsRetry();
    Cmd readTick();

    // ---- Live updates (live.cpp).
    // After every message: the tick while the reader is shown, the timings when it is left,
    // and the topic channel of the topic it shows.
    Cmd afterUpdate();
    Cmd requestBusUser();
    Cmd requestPoll();
    Cmd applyBusUser(const BusUserMsg& got);
    Cmd applyBus(const BusMsg& got);
    Cmd applyBusRetry(const BusRetryMsg& got);
    Cmd busFailed(std::optional<std::chrono::seconds> retryAfter);
    Cmd applyBusMessage(const api::BusMessage& message);
    Cmd applyLivePost(const LivePostMsg& got);
    Cmd applyLiveError(const ErrMsg& failed);
    Cmd fetchLivePost(std::int64_t postID, std::string type);
    // "." on a list: the list again, and the count of new topics cleared.
    Cmd reloadList();
    std::string liveHeaderNote() const;
    std::string liveStatusNote() const;

    // ---- Composer (composer.cpp).
    Cmd startTitle(const model::Category& cat);
    void prepareReply(ComposeKind kind, std::int64_t number);
    Cmd startBody(const std::string& text);
    void cancelCompose();
    void resizeInputs();
    DraftKey currentDraftKey() const;
    const Draft* findDraft(const DraftKey& key) const;
    std::string draftBody() const;  // the kept body for the composer's target
    Draft openDraft() const;        // the kept draft with the open screen's texts over it
    void keepDraft();               // keeps the open screen's texts for its target
    void forgetDraft(const DraftKey& key);
    Cmd handleTitleKey(const KeyMsg& key);
    Cmd handleBodyKey(const KeyMsg& key);
    Cmd handleConfirmKey(const std::string& key);
    std::string renderTitle(int w, int h) const;
    std::string renderBodyEditor(int w, int h) const;
    std::string renderConfirm(int w, int h) const;
};

// Sends the batches one after the other until they are sent or `limit` has passed (then the
// request in flight is cancelled); failures are not reported, the UI is gone.
void sendLastTimings(const std::shared_ptr<api::Client>& client, std::vector<api::TimingsBatch> batches,
                     std::chrono::milliseconds limit);

// Keeps a text the user typed and could not send; returns the file's path.
using DraftSaver = std::function<Result<std::string>(const std::string& text)>;

// Builds the app around `client` and runs it on the terminal until the user quits. A
// composer text that a Ctrl+C or a signal would lose goes to `saveDraft`, and its path to
// stderr once the terminal is restored.
Result<void> Run(const Context& ctx, std::shared_ptr<api::Client> client, BrowserOpener opener,
                 DraftSaver saveDraft = {});

}  // namespace lm::tui
