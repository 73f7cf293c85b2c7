// Applying messages: the loaders' results, window sizes, the key dispatch and the go
// commands. The keys of each screen live beside its view (see app.hpp).
#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "base/strings.hpp"
#include "base/terminal_text.hpp"
#include "tui/app.hpp"
#include "tui/screens.hpp"
#include "tui/topic_ref.hpp"

namespace lm::tui {
namespace {

constexpr const char* kGoPrompt =
    "g l 最新发表 / g r 最新回复 / g t 热门 / g c 分类 / g n 通知 / g u 未读 / g w 新主题 / g m 私信";

template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

template <class... Ts>
std::optional<std::variant<Ts...>> unpackAlternatives(const Msg& msg, std::variant<Ts...>*) {
    std::optional<std::variant<Ts...>> out;
    ((out || msg.As<Ts>() == nullptr ? void() : void(out.emplace(*msg.As<Ts>()))), ...);
    return out;
}

// A result ends whatever wait for the rate limit its request went through.
bool endsWait(const Message& m) {
    return !std::holds_alternative<KeyMsg>(m) && !std::holds_alternative<WindowSizeMsg>(m) &&
           !std::holds_alternative<PasteMsg>(m) && !std::holds_alternative<widgets::CursorBlinkMsg>(m) &&
           !std::holds_alternative<RateLimitMsg>(m);
}

}  // namespace

std::optional<Message> Unpack(const Msg& msg) {
    if (const auto* whole = msg.As<Message>()) return *whole;
    return unpackAlternatives(msg, static_cast<Message*>(nullptr));
}

std::vector<model::Topic> appendUniqueTopics(std::vector<model::Topic> existing,
                                             const std::vector<model::Topic>& incoming) {
    std::unordered_set<std::int64_t> seen;
    seen.reserve(existing.size() + incoming.size());
    for (const auto& t : existing) seen.insert(t.ID);
    for (const auto& t : incoming) {
        if (seen.insert(t.ID).second) existing.push_back(t);
    }
    return existing;
}

Cmd App::Update(const Msg& msg) {
    const auto message = Unpack(msg);
    if (!message) return {};
    if (std::holds_alternative<KeyMsg>(*message) && client) client->ResetRateLimitBudget();  // one budget per action
    if (endsWait(*message)) rateLimitNote.clear();
    Cmd cmd = std::visit(Overloaded{
                          [this](const KeyMsg& m) { return handleKey(m); },
                          [this](const WindowSizeMsg& m) { return applySize(m); },
                          [this, &msg](const PasteMsg&) { return toWidget(msg); },
                          [this, &msg](const widgets::CursorBlinkMsg&) { return toWidget(msg); },
                          [this](const ListMsg& m) { return applyList(m); },
                          [this](const TopicMsg& m) { return applyTopic(m); },
                          [this](const CategoriesMsg& m) { return applyCategories(m); },
                          [this](const NotificationsMsg& m) { return applyNotifications(m); },
                          [this](const SentMsg& m) { return applySent(m); },
                          [this](const ErrMsg& m) { return applyError(m); },
                          [this](const PostsMsg& m) { return applyPosts(m); },
                          [this](const RateLimitMsg& m) { return applyRateLimit(m); },
                          [this](const LikeMsg& m) { return applyLike(m); },
                          [this](const MarkReadMsg& m) { return applyMarkRead(m); },
                          [this](const SourceMsg& m) { return applySource(m); },
                          [this](const ChoiceMsg& m) { return applyChoice(m); },
                          [this](const MemberMsg& m) { return applyMember(m); },
                          [this](const ReadTickMsg&) { return applyReadTick(); },
                          [this](const TimingsMsg& m) { return applyTimings(m); },
                          [this](const TimingsRetryMsg&) { return applyTimingsRetry(); },
                          [this](const BusUserMsg& m) { return applyBusUser(m); },
                          [this](const BusMsg& m) { return applyBus(m); },
                          [this](const BusRetryMsg& m) { return applyBusRetry(m); },
                          [this](const LivePostMsg& m) { return applyLivePost(m); },
                      },
                      *message);
    if (!live.on || cmd.kind() == Cmd::Kind::Quit) return cmd;
    return Cmd::Batch({std::move(cmd), afterUpdate()});
}

Cmd App::applySize(const WindowSizeMsg& size) {
    width = size.Width;
    height = size.Height;
    resizeReader();
    resizeInputs();
    return {};
}

bool App::composing() const {
    return mode == Mode::Title || mode == Mode::Body || mode == Mode::Confirm || mode == Mode::Recipients;
}

namespace {

bool sameCategory(const std::optional<model::Category>& a, const std::optional<model::Category>& b) {
    return a.has_value() == b.has_value() && (!a || a->ID == b->ID);
}

}  // namespace

// A first page is applied only when it answers the latest first-page request; a further page
// only when it answers the latest one, belongs to the list now shown and follows its last page.
Cmd App::applyList(const ListMsg& list) {
    if (list.Append) {
        if (!moreLoad.settle(list.Request)) return {};
        if (list.Source != source || !sameCategory(list.Category, category) || list.Page.Page != page + 1) return {};
    } else {
        if (!listLoad.settle(list.Request)) return {};
        endScreenWait();
        moreLoad.drop();  // a further page asked for the list this page replaces comes too late
        live.freshTopics.clear();
    }
    err.clear();
    status.clear();
    source = list.Source;
    sourceTitle = list.Title;
    category = list.Category;
    page = list.Page.Page;
    const auto& incoming = model::items(list.Page.Topics);
    hasMore = list.Page.HasMore && !incoming.empty();
    if (list.Append) {
        const std::size_t before = topics.Size();
        topics.Apply(appendUniqueTopics(topics.TakeRows(), incoming));
        if (topics.Size() == before) hasMore = false;
    } else {
        topics.Reset(incoming);
    }
    return {};
}

// A topic is shown only when it answers the latest topic request.
Cmd App::applyTopic(const TopicMsg& got) {
    if (!topicLoad.settle(got.Request)) return {};
    endScreenWait();
    if (got.Topic.ID != topic.ID) {
        searchQuery.clear();
        likesInFlight.clear();
    }
    const std::int64_t wantPost = openAtPost;  // a new topic's adoption drops the jumps of the one before
    adoptTopic(got.Topic);
    openAtPost = wantPost;
    topicError.clear();
    if (topicOpenAt >= 0) readerPostIndex = topicOpenAt;
    const auto& posts = model::items(topic.PostStream.Posts);
    if (openAtPost > 0) {
        // The post asked for by its number: at it when it came with the topic, else loaded first.
        const auto at = std::find_if(posts.begin(), posts.end(), [&](const model::Post& p) { return p.PostNumber == openAtPost; });
        if (at != posts.end()) {
            readerPostIndex = static_cast<int>(at - posts.begin());
            openAtPost = 0;
        } else if (topicPostCount() <= static_cast<int>(posts.size())) {
            openAtPost = 0;
        }
    } else if (topicOpenAt < 0 && topicOpenNumber > 0) {
        readerPostIndex = screens::indexOfNumber(topic, topicOpenNumber);
    }
    err.clear();
    status = topicAfterSend ? (sentWarning.empty() ? std::string(kSentStatus) : sentWarning) : std::string();
    if (!composing() || (topicAfterSend && mode == Mode::Confirm)) {
        if (mode != Mode::Reader) readerFrom = topicFrom;
        mode = Mode::Reader;
    }
    readerPostIndex = screens::holdWithin(readerPostIndex, posts.size());
    setReaderContent();
    gotoPost(readerPostIndex);
    return loadMorePostsIfNear();
}

// The post is shown as the forum now has it; a refused like or unlike puts it back.
Cmd App::applyLike(const LikeMsg& got) {
    std::erase(likesInFlight, got.PostID);
    if (!got.Err) {
        status = !got.Warning.empty() ? got.Warning : got.Add ? kLikedStatus : kUnlikedStatus;
        return {};
    }
    err = got.Err->message;
    if (got.TopicID != topic.ID) return {};
    auto& posts = topic.PostStream.Posts;
    std::vector<model::Post> all = model::items(posts);
    for (auto& p : all) {
        if (p.ID != got.PostID) continue;
        screens::setLiked(p, !got.Add);
        posts = std::move(all);
        const int top = reader.YOffset();
        setReaderContent();
        reader.SetYOffset(top);
        break;
    }
    return {};
}

// A notification that could not be marked read shows as unread again.
Cmd App::applyMarkRead(const MarkReadMsg& got) {
    if (!got.Err) return {};
    err = got.Err->message;
    std::vector<model::Notification> rows = notifications.TakeRows();
    for (auto& n : rows)
        if (n.ID == got.NotificationID) n.Read = false;
    const int selected = notifications.Selected();
    notifications.Apply(std::move(rows));
    notifications.Select(selected);
    return {};
}

Cmd App::applyCategories(const CategoriesMsg& got) {
    if (!categoriesLoad.settle(got.Request)) return {};
    endScreenWait();
    err.clear();
    status.clear();
    categories.Apply(got.Categories);
    if (!composing()) mode = Mode::Categories;
    return {};
}

Cmd App::applyNotifications(const NotificationsMsg& got) {
    if (!notificationsLoad.settle(got.Request)) return {};
    if (notificationsRefresh) {
        // A live update's reload: new rows, nothing else changes.
        notificationsRefresh = false;
        notifications.Apply(got.Notifications);
        return {};
    }
    endScreenWait();
    err.clear();
    status.clear();
    notifications.Apply(got.Notifications);
    if (!composing()) mode = Mode::Notifications;
    return {};
}

// An error clears only the flag of the request it answers, and only while that request is
// the latest of its kind; the text shows either way.
Cmd App::applyError(const ErrMsg& failed) {
    if (failed.Superseded) return {};  // a newer load of its kind took its place
    if (failed.For == Load::Like) likesInFlight.clear();  // a like that threw: "l" answers again
    if (failed.For == Load::Bus || failed.For == Load::Timings || failed.For == Load::LivePost)
        return applyLiveError(failed);
    if (Pending* load = pendingFor(failed.For); load && load->settle(failed.Request)) {
        if (load == &listLoad || load == &topicLoad || load == &categoriesLoad || load == &notificationsLoad) endScreenWait();
        if (failed.For == Load::Topic) {
            topicError = failed.Err.message;
            openAtPost = 0;
        }
        if (failed.For == Load::Posts) {
            dropPendingJumps();
            postsLoad.drop();
        }
    }
    err = failed.Err.message;
    return {};
}

Cmd App::applyRateLimit(const RateLimitMsg& wait) {
    if (!loadingScreen() && !moreLoad.loading && !postsLoad.loading) return {};  // news of a request no longer waited for
    rateLimitNote = fmt::format(fmt::runtime(kRateLimitStatus), wait.Seconds);
    return {};
}

// Widget-internal messages (cursor blink, paste) go to the widget of the screen.
Cmd App::toWidget(const Msg& msg) {
    switch (mode) {
        case Mode::Reader:
            if (gotoOpen) return gotoInput.Update(msg);
            return searchOpen ? searchInput.Update(msg) : reader.Update(msg);
        case Mode::Title:
            return titleInput.Update(msg);
        case Mode::Body:
            return bodyInput.Update(msg);
        case Mode::Recipients:
            return recipientsInput.Update(msg);
        default:
            return gotoOpen ? gotoInput.Update(msg) : Cmd();
    }
}

// The screen stays on the confirmation until the topic arrives and opens at the new post.
Cmd App::applySent(const SentMsg& got) {
    if (!sendLoad.settle(got.Request)) return {};
    err.clear();
    const ComposerState& draft = sent;
    forgetDraft(draftKey(draft.Kind, draft.TopicID, draft.ReplyToPostNumber));
    composerSent = true;
    std::int64_t id = 0;
    if ((draft.Kind == composeNewTopic || draft.Kind == composeMessage) && got.Response.TopicID > 0) {
        id = got.Response.TopicID;
    } else if (draft.TopicID > 0) {
        id = draft.TopicID;
    }
    sentWarning = got.Warning;
    // Held for review: nothing new to show; the status line says the post is not public yet.
    if (got.Response.Enqueued()) {
        if (mode == Mode::Confirm) mode = draft.TopicID > 0 && topic.ID == draft.TopicID ? Mode::Reader : Mode::List;
        status = got.Response.PendingCount > 0
                     ? fmt::format("已提交，等待版主审核（待审核 {} 帖）", got.Response.PendingCount)
                     : std::string("已提交，等待版主审核");
        if (!sentWarning.empty()) status += "  " + sentWarning;
        return {};
    }
    if (draft.Kind == composeReplyTopic || draft.Kind == composeReplyPost) {
        // The list's row of the topic counts the reply just sent.
        std::vector<model::Topic> rows = topics.TakeRows();
        for (auto& t : rows)
            if (t.ID == draft.TopicID) ++t.ReplyCount;
        const int selected = topics.Selected();
        topics.Apply(std::move(rows));
        topics.Select(selected);
    }
    // An edit and a message say so once the topic is shown; a reply shows itself.
    if (const char* done = draft.Kind == composeEdit ? "已修改" : draft.Kind == composeMessage ? "已发送" : nullptr)
        sentWarning = sentWarning.empty() ? std::string(done) : fmt::format("{}  {}", done, sentWarning);
    if (id == 0) {
        if (mode == Mode::Confirm) mode = Mode::List;
        status = sentWarning;
        return {};
    }
    // At the new post, also when it is past the posts the topic reply carries (a long topic).
    return requestTopic(id, screens::postIndexFor(got.Response.PostNumber), true, got.Response.PostNumber);
}

Cmd App::handleKey(const KeyMsg& key) {
    const std::string& name = key.Name;
    if (name == "ctrl+c") return Cmd::Quit();
    // A message of the status line lasts until the next key.
    status.clear();
    err.clear();
    if (mode == Mode::Title) return handleTitleKey(key);
    if (mode == Mode::Body) return handleBodyKey(key);
    if (gotoOpen) return handleGotoKey(key);
    if (mode == Mode::Recipients) return handleRecipientsKey(key);
    if (searchOpen && mode == Mode::Reader) return handleSearchKey(key);
    if (goPrefix) {
        goPrefix = false;
        auto [cmd, handled] = handleGlobalGo("g " + name);
        if (handled) return cmd;
        if (name == "g" && mode == Mode::Reader) return handleReaderKeyLoading("home");  // "g g": the top
    }
    const bool lists = mode == Mode::List || mode == Mode::Reader || mode == Mode::Categories || mode == Mode::Notifications;
    if (name == ":" && lists) {
        gotoOpen = true;
        gotoInput.Reset();
        return gotoInput.Focus();
    }
    if (name == "g") {
        goPrefix = true;
        status = kGoPrompt;
        return {};
    }
    switch (mode) {
        case Mode::List:
            return handleListKey(name);
        case Mode::Reader:
            return handleReaderKeyLoading(name);
        case Mode::Categories:
            return handleCategoriesKey(name);
        case Mode::Notifications:
            return handleNotificationsKey(name);
        case Mode::Confirm:
            return handleConfirmKey(name);
        case Mode::Help:
            return handleHelpKey(name);
        case Mode::Choice:
            return handleChoiceKey(name);
        default:
            return {};
    }
}

std::pair<Cmd, bool> App::handleGlobalGo(const std::string& name) {
    // Leaving the confirmation for another screen keeps the text, as Esc does.
    const bool known = name == "g l" || name == "g r" || name == "g t" || name == "g c" || name == "g n" ||
                       name == "g u" || name == "g w" || name == "g m";
    if (known && mode == Mode::Confirm) cancelCompose();
    if (known) dropPendingJumps();  // the reader is being left
    auto list = [this](ListSource src, const char* title) {
        resetList(src, title, std::nullopt);
        return std::pair{requestList(src, 0, std::nullopt, false, title), true};
    };
    if (name == "g l") return list(sourceLatest, "最新发表");
    if (name == "g r") return list(sourceReplied, "最新回复");
    if (name == "g t") return list(sourceTop, "热门");
    if (name == "g u") return list(sourceUnread, "未读");
    if (name == "g w") return list(sourceNew, "新主题");
    if (name == "g m") return list(sourceMessages, "私信");
    if (name == "g c") {
        pendingNewTopic = false;
        return {requestCategories(), true};
    }
    if (name == "g n") {
        return {requestNotifications(), true};
    }
    return {Cmd(), false};
}

Cmd App::handleGotoKey(const KeyMsg& key) {
    if (key.Name == "esc") {
        gotoOpen = false;
        gotoInput.Blur();
        return {};
    }
    if (key.Name != "enter") return gotoInput.Update(key);
    gotoOpen = false;
    gotoInput.Blur();
    const std::string text = gotoInput.Value();
    if (TrimSpace(text).empty()) return {};
    const auto at = ParseTopicRef(text, client ? client->BaseURL() : std::string());
    if (!at) {
        err = "无效的主题: " + SafeLine(text);
        return {};
    }
    if (mode == Mode::Reader) dropPendingJumps();
    return requestTopic(at->TopicID, 0, false, at->PostNumber);
}

template <class Row>
bool App::moveInList(widgets::SelectList<Row>& list, const std::string& key, int rows) {
    rows = std::max(rows, 1);
    const int last = static_cast<int>(list.Size()) - 1;
    if (key == "home") list.Select(0);
    else if (key == "end" || key == "G") list.Select(last);
    else if (key == "pgdown") list.Select(list.Selected() + rows);
    else if (key == "pgup") list.Select(list.Selected() - rows);
    else if (key == "ctrl+d") list.Select(list.Selected() + std::max(rows / 2, 1));
    else if (key == "ctrl+u") list.Select(list.Selected() - std::max(rows / 2, 1));
    else return list.HandleKey(key);
    return true;
}

template bool App::moveInList(widgets::SelectList<model::Topic>&, const std::string&, int);
template bool App::moveInList(widgets::SelectList<model::Category>&, const std::string&, int);
template bool App::moveInList(widgets::SelectList<model::Notification>&, const std::string&, int);
template bool App::moveInList(widgets::SelectList<ChoiceRow>&, const std::string&, int);

void App::resetList(ListSource src, std::string title, std::optional<model::Category> cat) {
    mode = Mode::List;
    source = src;
    sourceTitle = std::move(title);
    category = std::move(cat);
    topics.Reset();
    page = 0;
    hasMore = true;
    moreLoad.loading = false;  // a page still loading was for the list replaced
}

}  // namespace lm::tui
