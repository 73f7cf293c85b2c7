#pragma once
// The full-screen forum client: one state record, `App`, changed only by Update on the loop's
// thread and drawn whole by View. Every forum request runs as a command on a worker thread
// and comes back as exactly one of the result messages below.
//
// Texts from the forum are sanitised (lm::SafeLine/SafeText) where they are drawn, so the
// state keeps the records as the client returned them.
#include <chrono>
#include <functional>
#include <utility>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "api/client.hpp"
#include "base/context.hpp"
#include "base/result.hpp"
#include "model/member_records.hpp"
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
    Recipients = 8,  // a new private message's recipients
    Choice = 9,      // a small choice for the current topic or post (member_actions.cpp)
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
    composeEdit = 3,     // one's own post, from its source text
    composeMessage = 4,  // a new private message
};

struct ComposerState {
    ComposeKind Kind = composeReplyTopic;
    std::int64_t TopicID = 0;            // the topic replied to; 0 for a new topic
    std::int64_t ReplyToPostNumber = 0;  // 0: no reply target
    model::Category Category;            // the category of a new topic
    std::string Title;                   // trimmed, as sent
    std::string Body;                    // trimmed, as sent
    std::int64_t PostID = 0;             // the post an edit changes
    std::string RawOld;                  // the source text an edit started from
    std::string Recipients;              // a private message's user names, comma-separated, trimmed
};

// ---- Result messages of the loader commands.
//
// Every result says what it answers: the request number its command was given (numbers
// grow through the life of the app; 0 only in messages made by hand), and what the request
// was for. Results arrive late, out of order and while the user types: Update drops one
// that does not answer the latest request of its kind (see pending.hpp).

// What a request was for; an error names it so that Update clears only that request's flag.
// Bus: the live connection (the user, then each poll); Timings and LivePost: nothing waits for them.
enum class Load : int {
    List, More, Topic, Categories, Notifications, Like, Send, Posts, MarkRead, Source, Options, Member, Bus, Timings,
    LivePost
};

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
};

// The forum's answer to a like ("l") or to taking one back. The reader shows the change as soon
// as the key is pressed; a refusal puts the post back as it was.
struct LikeMsg {
    std::int64_t TopicID = 0;
    std::int64_t PostID = 0;
    bool Add = true;           // a like; false: the like taken back
    std::optional<Error> Err{};  // refused or failed
    std::string Warning{};     // it went through; this is still to be shown (an unsaved session)
};

// The forum's answer to marking one notification read (Enter on it).
struct MarkReadMsg {
    std::int64_t NotificationID = 0;
    std::optional<Error> Err;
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

// A post's source text, for a quote ("Q") or an edit ("e") of it in the topic `TopicID`.
struct SourceMsg {
    model::PostSource Post;
    std::int64_t TopicID = 0;
    bool ForEdit = false;
    std::uint64_t Request = 0;
};

// What the choice screen offers: a topic's notification levels, a post's poll options or the
// forum's reactions.
enum class ChoiceKind : int { Watch, Vote, React };

struct ChoiceRow {
    std::string Label;  // as the forum gave it; sanitised when drawn
    std::string Value;  // the level's number, the option's id or the reaction's name
    std::string Poll{};  // the poll an option belongs to
    bool Marked = false;  // the current level, one's own vote or reaction
};

// The rows of a choice loaded for post `PostID` of topic `TopicID` (0: the topic itself).
struct ChoiceMsg {
    ChoiceKind Kind = ChoiceKind::Watch;
    std::vector<ChoiceRow> Rows;
    std::int64_t TopicID = 0;
    std::int64_t PostID = 0;
    std::uint64_t Request = 0;
};

// A member's write from the reader succeeded: what the status line says, and what changed on
// post `PostID` of topic `TopicID`.
struct MemberMsg {
    std::string Status;
    std::int64_t TopicID = 0;
    std::int64_t PostID = 0;
    std::optional<bool> Bookmarked{};                // a bookmark toggled
    std::optional<model::Post> Reacted{};            // the post after a reaction's toggle
    std::optional<model::PollVoteResponse> Voted{};  // the poll after a vote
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

// The status texts of a like and of taking it back: while the forum has not answered, and once it took it.
inline constexpr const char* kLikingStatus = "正在点赞...";
inline constexpr const char* kUnlikingStatus = "正在取消点赞...";
inline constexpr const char* kLikedStatus = "已点赞";
inline constexpr const char* kUnlikedStatus = "已取消点赞";
// The status text while "/" loads the posts still missing before it searches.
inline constexpr const char* kSearchingStatus = "正在搜索...";
// The status text once a post went out and the topic came back with it.
inline constexpr const char* kSentStatus = "已发送";
// The prompt of ":".
inline constexpr const char* kGotoPrompt = "打开主题: ";
// The status text while more posts of the topic are loaded.
inline constexpr const char* kLoadingPostsStatus = "正在加载更多帖子...";
// The status text while a read waits out the forum's rate limit; the seconds to wait.
inline constexpr const char* kRateLimitStatus = "论坛限流，{} 秒后重试...";

// Who a notification is from ("data.display_username", else "data.original_username"; may be
// empty) and what it is, by the forum's numbering of `notification_type` (its number when unknown).
std::string NotificationWho(const model::Notification& n);
std::string NotificationWhat(std::int64_t type);

// Opens a URL in the desktop's browser; an error says why none could be started.
using BrowserOpener = std::function<Result<void>(const std::string& url)>;

// Every message the app handles: the runtime's keys, sizes and pastes, the inputs' cursor
// blink and the loaders' results. Update visits it with one handler per type, so a type
// added here without a handler does not compile; loader commands return this type, so
// they cannot yield a message Update does not know.
using Message = std::variant<KeyMsg, WindowSizeMsg, PasteMsg, widgets::CursorBlinkMsg, ListMsg, TopicMsg,
                             CategoriesMsg, NotificationsMsg, SentMsg, ErrMsg, PostsMsg, RateLimitMsg, LikeMsg,
                             MarkReadMsg, SourceMsg, ChoiceMsg, MemberMsg, ReadTickMsg, TimingsMsg, TimingsRetryMsg,
                             BusUserMsg, BusMsg, BusRetryMsg, LivePostMsg>;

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
    std::string Title;       // new topics and private messages only
    std::string Body;
    std::string Recipients;  // private messages only: "a,b"
    bool operator==(const Draft&) const = default;
};

// A draft kept on disk by an earlier run (or a failed `lm reply`), found when the UI starts.
struct StoredDraft {
    DraftKey Key;
    Draft Text;
    std::string Path;
};

// The drafts on disk: those found at the start, how the UI ends keeps the unsent texts, and how
// a successful send removes the file of its target.
struct DraftFiles {
    std::vector<StoredDraft> Stored;  // newest first; the first of a target is restored
    std::function<Result<std::string>(const DraftKey&, const Draft&)> Save;  // returns the new file's path
    std::function<void(const std::string& path)> Remove;
};

// The status line when the composer opens with a draft from disk.
inline constexpr const char* kDraftRestored = "已恢复草稿";
// The status line when the composer is opened without a login.
inline constexpr const char* kLoginNeeded = "需要登录：请先运行 lm login";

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
    int readerTotal = 0;  // the posts of the whole topic, as "#n/m" counts them
    std::vector<int> readerPostOffsets;
    widgets::TextInput searchInput;  // the reader's "/" query while it is typed
    bool searchOpen = false;
    std::string searchQuery;  // the active search; empty: n and p move by posts
    widgets::TextInput titleInput;
    widgets::TextArea bodyInput;
    ComposerState composer;
    std::map<DraftKey, Draft> drafts;  // by target; a successful send forgets its own
    std::map<DraftKey, StoredDraft> draftsOnDisk;  // the file of each target, as restored or saved
    std::map<DraftKey, std::vector<std::string>> olderDraftFiles;  // older files of a target; a send removes them too
    std::function<void(const std::string& path)> removeDraftFile;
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

    // A member's actions from the reader and the message list (member_actions.cpp).
    Pending sourceLoad;   // a post's source text for "Q" and "e"
    Pending optionsLoad;  // the levels ("w") or reactions ("a") a choice offers
    Pending memberLoad;   // a bookmark, level, vote or reaction sent; a write, never cancelled
    widgets::TextInput recipientsInput;
    ChoiceKind choiceKind = ChoiceKind::Watch;
    widgets::SelectList<ChoiceRow> choices;
    std::int64_t choiceTopicID = 0;
    std::int64_t choicePostID = 0;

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
    bool searchAfterPosts = false;         // "/" waits for the rest of the posts, then searches

    // Where the reader is and what it came from.
    Mode readerFrom = Mode::List;   // the screen b/Esc go back to from the reader
    Mode topicFrom = Mode::List;    // the screen the latest topic request was made on
    std::int64_t topicWanted = 0;   // the topic the latest topic request asks for
    std::string topicError;         // why that request failed; empty while it loads or once it arrived
    std::int64_t openAtPost = 0;    // the post number the latest topic request opens at; 0: by index
    std::vector<std::int64_t> likesInFlight;  // posts whose like or unlike the forum has not answered

    widgets::TextInput gotoInput;  // ":" (open a topic by id or URL) while it is typed
    bool gotoOpen = false;
    int helpOffset = 0;  // the first line of the help shown
    int confirmOffset = 0;  // the first line of the confirmation's preview shown
    bool topAfterPosts = false;            // Home: load the earlier posts, then show the top

    // Live updates and reading time (live.cpp, read_tracking.cpp).
    Pending busLoad;  // the live connection's current step: the user, then each poll
    bool notificationsRefresh = false;  // the notifications request in flight is a live update's reload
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
//   member_actions.cpp        quote, edit, bookmark, level, vote, reaction, private message;
//                             the choice screen and the recipients prompt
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
    // Every text kept for a target and not sent, the open composer's over its own; empty ones left out.
    std::vector<std::pair<DraftKey, Draft>> unsentDrafts() const;
    // Takes the drafts found on disk (the first of each target) and how a send removes one.
    void RestoreDrafts(const std::vector<StoredDraft>& stored, std::function<void(const std::string&)> remove);
    // Saves the unsent drafts through `save` when the UI ends: a draft unchanged since it was read
    // keeps its file, a changed one gets a new file in place of the old, and the file of a target
    // whose text was emptied is removed. One line per kept draft: "草稿已保存: PATH".
    std::vector<std::string> SaveDrafts(const std::function<Result<std::string>(const DraftKey&, const Draft&)>& save);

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
    Cmd likePost(std::int64_t postID, bool add) const;
    Cmd markNotificationRead(std::int64_t notificationID) const;
    // Asks for topic `id` at post number `postNumber` once Init runs (`lm tui N`).
    void OpenAtStart(std::int64_t id, std::int64_t postNumber);
    Cmd sendComposer(std::uint64_t request = 0) const;
    Cmd loadPosts(std::int64_t topicID, std::vector<std::int64_t> ids, std::uint64_t request = 0) const;
    Cmd loadSource(std::int64_t postID, bool forEdit, std::uint64_t request = 0) const;
    Cmd loadChoice(ChoiceKind kind, std::int64_t postID, std::uint64_t request = 0) const;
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
    Cmd applyLike(const LikeMsg& got);
    Cmd applyMarkRead(const MarkReadMsg& got);
    // "l": the like shown at once, then sent.
    Cmd toggleLike(std::size_t postIndex);
    Cmd toWidget(const Msg& msg);
    Cmd applyRateLimit(const RateLimitMsg& wait);
    // The requests the keys issue: each takes the next number and makes it the latest of its kind.
    Cmd requestList(ListSource src, std::int64_t pageNumber, std::optional<model::Category> cat, bool append,
                    std::string title);
    Cmd requestTopic(std::int64_t id, int postIndex, bool afterSend = false, std::int64_t postNumber = 0);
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
    // ":": the prompt's keys, then the topic it names.
    Cmd handleGotoKey(const KeyMsg& key);
    // Home/End/G/PgUp/PgDn/Ctrl+D/Ctrl+U in a list; `rows` the rows a screen shows.
    template <class Row>
    bool moveInList(widgets::SelectList<Row>& list, const std::string& key, int rows);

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
    // The lines of the rendered topic that hold the search query.
    std::vector<int> searchMatches() const;
    // The post a line of the rendered topic belongs to.
    int postAtLine(int line) const;
    // The reader's pinned first line: the title and "#n/m".
    std::string renderReaderHead(int w) const;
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

    // ---- A member's actions (member_actions.cpp): "Q", "e", "B", "w", "v" and "a" in the
    // reader, "c" in the message list, the choice screen and the recipients prompt.
    Cmd handleMemberKey(const std::string& key);
    Cmd startMessage();
    Cmd applySource(const SourceMsg& got);
    Cmd applyChoice(const ChoiceMsg& got);
    Cmd applyMember(const MemberMsg& got);
    Cmd handleChoiceKey(const std::string& key);
    Cmd handleRecipientsKey(const KeyMsg& key);
    // The choice's Enter: the write it sends.
    Cmd sendChoice();
    Cmd sendMember(std::function<Result<MemberMsg>(api::Client&, const Context&)> write);
    std::string renderChoice(int w, int h) const;
    std::string renderRecipients(int w, int h) const;
    // An edit whose text is its source's: nothing to send.
    bool unchangedEdit(const std::string& body) const;

    // ---- Composer (composer.cpp).
    Cmd startTitle(const model::Category& cat);
    // False, with the reason in the status line, when no one is logged in.
    bool canCompose();
    void announceRestored();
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

// What the UI opens at: a topic by id (0: none), at a post number (0: its first post).
struct StartAt {
    std::int64_t TopicID = 0;
    std::int64_t PostNumber = 0;
};

// Builds the app around `client` and runs it on the terminal until the user quits. The drafts
// found on disk are restored for their targets; whenever the UI ends (a key, Ctrl+C, a signal)
// every unsent text goes through `files.Save`, and its path to stderr once the terminal is
// restored.
Result<void> Run(const Context& ctx, std::shared_ptr<api::Client> client, BrowserOpener opener, DraftFiles files = {},
                 StartAt start = {});

}  // namespace lm::tui
