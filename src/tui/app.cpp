/*
 * Starts the forum client's UI and turns its requests into commands for worker threads. A request
 * function marks its load as started, which gives a request number, and then calls the matching
 * loader; the loader copies the client, a context and its arguments into a command that answers
 * with one message. Reads use the cancel context of their own load, so a newer read can replace
 * them, while writes use the app's context. Run ties the app to the terminal loop, passes on
 * rate-limit news and, once the loop has ended, saves drafts before it sends the last reading
 * times.
 */
#include "tui/app.hpp"

#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "tui/member_actions.hpp"
#include "tui/runtime/program.hpp"

namespace lm::tui {

// Each style is built on the first call and lives until the program ends, so callers may keep the
// reference.
const Style& titleStyle() {
    static const Style s = Style().Bold();
    return s;
}
const Style& selectedStyle() {
    static const Style s = Style().Bold().Foreground("36");
    return s;
}
const Style& mutedStyle() {
    static const Style s = Style().Foreground("240");
    return s;
}
const Style& errorStyle() {
    static const Style s = Style().Foreground("9");
    return s;
}
const Style& ruleStyle() {
    static const Style s = Style().Foreground("240");
    return s;
}

// The context is stored first because the loads' cancel contexts are derived from it. They are set
// here so that a loader called directly, without a request function before it, has one to copy.
App::App(Context context, std::shared_ptr<api::Client> forum, BrowserOpener opener) {
    ctx = std::move(context);
    for (Pending* load : {&listLoad, &moreLoad, &topicLoad, &categoriesLoad, &notificationsLoad, &busLoad})
        load->cancel = ctx.Child();
    listLoad.loading = true;  // Init asks for the first list
    client = std::move(forum);
    openBrowser = std::move(opener);
    titleInput.Placeholder = "标题";
    titleInput.CharLimit = 120;
    titleInput.SetWidth(60);

    bodyInput.Placeholder = "正文，支持 Markdown。Enter 换行。";
    bodyInput.CharLimit = 20000;
    bodyInput.Prompt = "│ ";
    bodyInput.SetWidth(80);
    bodyInput.SetHeight(10);

    gotoInput.Prompt = "";
    gotoInput.CharLimit = 300;
    gotoInput.SetWidth(60);
}

// Reads what OpenAtStart and SetLive stored, so both must be called before it. The list is
// requested even when a topic is to open, which leaves a list behind the reader; the live
// connection starts only with a login.
Cmd App::Init() {
    Cmd list = requestList(source, 0, category, false, sourceTitle);
    std::vector<Cmd> first{std::move(list)};
    if (topicWanted > 0) first.push_back(requestTopic(topicWanted, 0, false, openAtPost));
    if (live.on && client && !client->LoggedInUsername().empty()) first.push_back(requestBusUser());
    return first.size() == 1 ? std::move(first[0]) : Cmd::Batch(std::move(first));
}

void App::OpenAtStart(std::int64_t id, std::int64_t postNumber) {
    topicWanted = id;
    openAtPost = postNumber;
}

// Every loader holds the client by shared ownership, so a command still running when the
// loop ends keeps it alive; the runtime also joins its workers before Run returns.

Cmd GuardedLoad(Load load, std::uint64_t request, std::function<Message()> body) {
    // The load and request number are captured beside the body, because the body's own copies are
    // out of reach once it has thrown.
    return Cmd([load, request, body = std::move(body)]() -> Message {
        try {
            return body();
        } catch (const std::exception& e) {
            return ErrMsg{Error{fmt::format("内部错误: {}", e.what()), nullptr, {}}, load, request};
        } catch (...) {
            return ErrMsg{Error{"内部错误", nullptr, {}}, load, request};
        }
    });
}

namespace {

// A failed read; when its load was cancelled by a newer one, the error says so and is not shown.
ErrMsg failedRead(const Context& ctx, Error err, Load load, std::uint64_t request) {
    // Cancellation is checked after the call has failed, so any failure that arrives once the load
    // was cancelled is marked as superseded, whatever its cause.
    return ErrMsg{std::move(err), load, request, ctx.Cancelled()};
}

}  // namespace

// The command copies the cancel context of the load it belongs to at the moment it is built, so
// the load must be started before this is called. Nothing in it refers to the app itself, which
// may change while the worker runs.
Cmd App::loadList(ListSource src, std::int64_t pageNumber, std::optional<model::Category> cat, bool append,
                  std::string title, std::uint64_t request) const {
    const Load load = append ? Load::More : Load::List;
    return GuardedLoad(load, request, [c = client, ctx = (append ? moreLoad : listLoad).cancel, src, pageNumber, cat = std::move(cat), append,
                                   title = std::move(title), load, request]() -> Message {
        Result<model::TopicPage> got;
        switch (src) {
            case sourceReplied:
                got = c->LatestRepliedPage(ctx, pageNumber);
                break;
            case sourceTop:
                got = c->TopPage(ctx, pageNumber);
                break;
            case sourceUnread:
                got = c->UnreadPage(ctx, pageNumber);
                break;
            case sourceNew:
                got = c->NewTopicsPage(ctx, pageNumber);
                break;
            case sourceMessages:
                got = c->PrivateMessagesPage(ctx, pageNumber);
                break;
            case sourceCategory:
                // Answers before any request is made; the next line would otherwise read an empty
                // optional.
                if (!cat) return ErrMsg{Error{"未选择分类", nullptr, {}}, load, request};
                got = c->CategoryTopics(ctx, pageNumber, *cat);
                break;
            // Takes sourceLatest and any value outside the enum.
            default:
                got = c->LatestCreatedPage(ctx, pageNumber);
                break;
        }
        if (!got) return failedRead(ctx, got.error(), load, request);
        // The source, title and category travel with the page, so the receiver can tell which list
        // it belongs to even if the user has since moved to another.
        return ListMsg{std::move(*got), append, src, title, cat, request};
    });
}

Cmd App::loadTopic(std::int64_t id, std::uint64_t request) const {
    // Like the two loaders below, this copies its load's current cancel context, so it follows the
    // same order as loadList: start the load, then build the command.
    return GuardedLoad(Load::Topic, request, [c = client, ctx = topicLoad.cancel, id, request]() -> Message {
        auto got = c->Topic(ctx, id);
        if (!got) return failedRead(ctx, got.error(), Load::Topic, request);
        return TopicMsg{std::move(*got), request};
    });
}

Cmd App::loadCategories(std::uint64_t request) const {
    return GuardedLoad(Load::Categories, request, [c = client, ctx = categoriesLoad.cancel, request]() -> Message {
        auto got = c->Categories(ctx);
        if (!got) return failedRead(ctx, got.error(), Load::Categories, request);
        return CategoriesMsg{std::move(*got), request};
    });
}

Cmd App::loadNotifications(std::uint64_t request) const {
    return GuardedLoad(Load::Notifications, request, [c = client, ctx = notificationsLoad.cancel, request]() -> Message {
        auto got = c->Notifications(ctx);
        if (!got) return failedRead(ctx, got.error(), Load::Notifications, request);
        return NotificationsMsg{std::move(*got), request};
    });
}

namespace {

// The context of one write, whose warnings (a session that could not be saved) are kept for its result.
Context collecting(const Context& ctx, std::shared_ptr<std::string> into) {
    // Each warning overwrites the one before, so the result carries the last. The string is shared
    // because the callback inside the context and the command both hold it.
    return ctx.WithWarnings([into = std::move(into)](std::string_view line) { *into = line; });
}

}  // namespace

// A like does not fetch the topic again: the reader has shown it since the key was pressed.
Cmd App::likePost(std::int64_t postID, bool add) const {
    // Uses the app's context and request number 0: no load waits for a like, and opening another
    // topic does not cancel it. The topic ID is taken now, so the answer names the topic that was
    // shown when the key was pressed.
    return GuardedLoad(Load::Like, 0, [c = client, ctx = ctx, postID, add, topicID = topic.ID]() -> Message {
        auto warning = std::make_shared<std::string>();
        const Context write = collecting(ctx, warning);
        auto done = add ? c->Like(write, postID) : c->Unlike(write, postID);
        if (!done) return LikeMsg{topicID, postID, add, done.error()};
        return LikeMsg{topicID, postID, add, std::nullopt, *warning};
    });
}

Cmd App::markNotificationRead(std::int64_t notificationID) const {
    return GuardedLoad(Load::MarkRead, 0, [c = client, ctx = ctx, notificationID]() -> Message {
        // A failure comes back inside MarkReadMsg rather than as an ErrMsg, so it still names its
        // notification.
        if (auto done = c->MarkNotificationRead(ctx, notificationID); !done) return MarkReadMsg{notificationID, done.error()};
        return MarkReadMsg{notificationID, std::nullopt};
    });
}

// Sends a copy of the composer taken now; later edits do not change what goes out.
Cmd App::sendComposer(std::uint64_t request) const {
    return GuardedLoad(Load::Send, request, [c = client, ctx = ctx, draft = composer, request]() -> Message {
        auto warning = std::make_shared<std::string>();
        const Context write = collecting(ctx, warning);
        // The last branch serves both kinds of reply: a reply to the topic has post number 0, a
        // reply to a post has that post's number.
        auto posted = draft.Kind == composeNewTopic ? c->NewTopic(write, draft.Title, draft.Category.ID, draft.Body)
                      : draft.Kind == composeEdit   ? sendEdit(*c, write, draft)
                      : draft.Kind == composeMessage
                          ? c->NewPrivateMessage(write, api::SplitRecipients(draft.Recipients), draft.Title, draft.Body)
                          : c->Reply(write, draft.TopicID, draft.ReplyToPostNumber, draft.Body);
        // Superseded stays false here, unlike in a failed read, so a failed send is not passed off
        // as a load that was replaced.
        if (!posted) return ErrMsg{posted.error(), Load::Send, request};
        return SentMsg{std::move(*posted), request, *warning};
    });
}

Cmd App::requestList(ListSource src, std::int64_t pageNumber, std::optional<model::Category> cat, bool append,
                     std::string title) {
    // A new list replaces the list and any page still loading for it; a page, the page before.
    std::uint64_t request = 0;
    if (append) {
        request = moreLoad.startRead(requests, ctx);
    } else {
        // Without this, a further page of the old list could still be under way when the new list
        // arrives.
        moreLoad.cancelRead(ctx);
        request = listLoad.startRead(requests, ctx);
    }
    // Must follow startRead, since loadList copies the load's cancel context as it stands now.
    return loadList(src, pageNumber, std::move(cat), append, std::move(title), request);
}

// Besides starting the load, this records how its answer is to be shown, because TopicMsg carries
// just the topic and the request number. A second call before the answer overwrites these fields,
// which then describe the newer request.
Cmd App::requestTopic(std::int64_t id, int postIndex, bool afterSend, std::int64_t postNumber) {
    const std::uint64_t request = topicLoad.startRead(requests, ctx);
    dropPendingJumps();  // the topic opens at its own post
    topicOpenAt = postIndex;
    // Clears a post number left by an earlier request, so that this topic opens by the index or by
    // openAtPost.
    topicOpenNumber = 0;
    topicAfterSend = afterSend;
    openAtPost = postNumber;
    topicWanted = id;
    topicError.clear();
    // Remembers the screen to go back to. A topic opened from the notifications stores that
    // screen; a reload made from the reader, the composer or the help leaves it as it was, so
    // going back does not lead into one of those.
    if (mode != Mode::Reader && !composing() && mode != Mode::Help) topicFrom = mode;
    return loadTopic(id, request);
}

Cmd App::requestCategories() {
    return loadCategories(categoriesLoad.startRead(requests, ctx));
}

Cmd App::requestNotifications() {
    // Cleared before loading, so the answer to a key is not treated as a live update's reload.
    notificationsRefresh = false;
    return loadNotifications(notificationsLoad.startRead(requests, ctx));
}

// Returns null for kinds that have no load to wait for, so callers must check the result before
// using it.
Pending* AppState::pendingFor(Load kind) {
    switch (kind) {
        case Load::List:
            return &listLoad;
        case Load::More:
            return &moreLoad;
        case Load::Topic:
            return &topicLoad;
        case Load::Categories:
            return &categoriesLoad;
        case Load::Notifications:
            return &notificationsLoad;
        case Load::Send:
            return &sendLoad;
        case Load::Posts:
            return &postsLoad;
        case Load::Source:
            return &sourceLoad;
        case Load::Options:
            return &optionsLoad;
        case Load::Member:
            return &memberLoad;
        case Load::Bus:
            return &busLoad;
        // Named one by one instead of under a default, which lets a compiler warn when a new Load
        // is not handled here.
        case Load::Like:
        case Load::MarkRead:
        case Load::Timings:
        case Load::LivePost:
            break;
    }
    return nullptr;
}

void App::openInBrowser(std::int64_t topicID) {
    if (!openBrowser) return;
    // Topic 42 becomes the base URL followed by "/t/topic/42"; the word "topic" is fixed and the
    // number selects the topic.
    const std::string url = fmt::format("{}/t/topic/{}", client->BaseURL(), topicID);
    if (auto opened = openBrowser(url); !opened) err = fmt::format("无法打开浏览器，请手动访问 {} ({})", url, opened.error().message);
}

Result<void> Run(const Context&, std::shared_ptr<api::Client> client, BrowserOpener opener, DraftFiles files, StartAt start) {
    // Loads still running at quit are cancelled through this context, so leaving never waits
    // for a slow forum.
    const Context loop = Context::WithCancel();
    // The client tells of rate-limit waits on the thread of the waiting request; the loop
    // takes the news as a message while it runs, and nothing is posted once it has ended.
    struct Mailbox {
        // Guards `post`, which the loop's side sets while request threads call it.
        std::mutex mu;
        std::function<void(Msg)> post;
    };
    auto mailbox = std::make_shared<Mailbox>();
    // The lock is held during the post itself, so replacing the function waits for a post in
    // progress. While no function is set, the news is dropped.
    client->SetRateLimitHook([mailbox](int seconds) {
        std::lock_guard lock(mailbox->mu);
        if (mailbox->post) mailbox->post(Msg(RateLimitMsg{seconds}));
    });
    // A second handle, because the next line moves `client` into the app while the exit step and
    // the hook's removal still need it.
    const std::shared_ptr<api::Client> forum = client;
    App app(loop, std::move(client), std::move(opener));
    app.RestoreDrafts(files.Stored, files.Remove);
    if (start.TopicID > 0) app.OpenAtStart(start.TopicID, start.PostNumber);
    // Set before the loop starts, since Init reads it to decide on the live connection.
    app.SetLive(true);
    Options options;
    // The same context the app was built with, so cancelling it reaches the loop and the loads
    // derived from it.
    options.Cancel = loop;
    options.OnPost = [mailbox](std::function<void(Msg)> post) {
        std::lock_guard lock(mailbox->mu);
        mailbox->post = std::move(post);
    };
    // Captures by reference, which holds because these locals outlive the tui::Run call below.
    options.OnExit = [&app, &files, &forum] {
        // The loop has ended and the terminal is back: unsent texts are kept first, then what was read
        // goes out, within a short wait.
        for (const std::string& line : app.SaveDrafts(files.Save)) fmt::print(stderr, "{}\n", line);
        // Puts the draft paths out before the wait on the network begins.
        std::fflush(stderr);
        sendLastTimings(forum, app.LastTimings(), kLastTimingsWait);
        std::fflush(stderr);
    };
    auto ran = tui::Run(app, options);
    // The caller may keep the client after Run returns, so the hook is taken off before the result
    // is handed back.
    forum->SetRateLimitHook({});
    return ran;
}

}  // namespace lm::tui
