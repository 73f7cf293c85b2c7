// Applying messages: the loaders' results, window sizes, the key dispatch and the go
// commands. The keys of each screen live beside its view (see app.hpp).
#include <unordered_set>

#include <fmt/format.h>

#include "tui/app.hpp"
#include "tui/screens.hpp"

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
           !std::holds_alternative<rateLimitMsg>(m);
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
    return std::visit(Overloaded{
                          [this](const KeyMsg& m) { return handleKey(m); },
                          [this](const WindowSizeMsg& m) { return applySize(m); },
                          [this, &msg](const PasteMsg&) { return toWidget(msg); },
                          [this, &msg](const widgets::CursorBlinkMsg&) { return toWidget(msg); },
                          [this](const listMsg& m) { return applyList(m); },
                          [this](const topicMsg& m) { return applyTopic(m); },
                          [this](const categoriesMsg& m) { return applyCategories(m); },
                          [this](const notificationsMsg& m) { return applyNotifications(m); },
                          [this](const sentMsg& m) { return applySent(m); },
                          [this](const errMsg& m) { return applyError(m); },
                          [this](const postsMsg& m) { return applyPosts(m); },
                          [this](const rateLimitMsg& m) { return applyRateLimit(m); },
                      },
                      *message);
}

Cmd App::applySize(const WindowSizeMsg& size) {
    width = size.Width;
    height = size.Height;
    resizeReader();
    resizeInputs();
    return {};
}

bool App::composing() const { return mode == modeTitle || mode == modeBody || mode == modeConfirm; }

namespace {

bool sameCategory(const std::optional<model::Category>& a, const std::optional<model::Category>& b) {
    return a.has_value() == b.has_value() && (!a || a->ID == b->ID);
}

}  // namespace

// A first page is applied only when it answers the latest first-page request; a further page
// only when it answers the latest one, belongs to the list now shown and follows its last page.
Cmd App::applyList(const listMsg& list) {
    if (list.Append) {
        if (list.Request != moreRequest) return {};
        loadingMore = false;
        if (list.Source != source || !sameCategory(list.Category, category) || list.Page.Page != page + 1) return {};
    } else {
        if (list.Request != listRequest) return {};
        loading = false;
        loadingMore = false;
        moreRequest = 0;  // a further page asked for the list this page replaces comes too late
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
        const std::size_t before = topics.size();
        topics = appendUniqueTopics(std::move(topics), incoming);
        if (topics.size() == before) hasMore = false;
    } else {
        topics = incoming;
        selected = 0;
    }
    return {};
}

// A topic is shown only when it answers the latest topic request; a like re-renders only the
// topic it was sent for, while that topic is still the one shown.
Cmd App::applyTopic(const topicMsg& got) {
    if (got.Liked) {
        if (got.Topic.ID != topic.ID) {
            if (status == kLikingStatus) status.clear();
            return {};
        }
    } else {
        if (got.Request != topicRequest) return {};
        loading = false;
        if (got.Topic.ID != topic.ID) searchQuery.clear();
        adoptTopic(got.Topic);
        if (topicOpenAt >= 0) readerPostIndex = topicOpenAt;
    }
    err.clear();
    status = got.Liked ? got.Warning : topicAfterSend ? sentWarning : std::string();
    if (!composing() || (!got.Liked && topicAfterSend && mode == modeConfirm)) mode = modeReader;
    readerPostIndex = screens::holdWithin(readerPostIndex, model::items(topic.PostStream.Posts).size());
    setReaderContent();
    gotoPost(readerPostIndex);
    return loadMorePostsIfNear();
}

Cmd App::applyCategories(const categoriesMsg& got) {
    if (got.Request != categoriesRequest) return {};
    loading = false;
    err.clear();
    status.clear();
    categories = got.Categories;
    if (!composing()) mode = modeCategories;
    categorySelected = screens::holdWithin(categorySelected, categories.size());
    return {};
}

Cmd App::applyNotifications(const notificationsMsg& got) {
    if (got.Request != notificationsRequest) return {};
    loading = false;
    err.clear();
    status.clear();
    notifications = got.Notifications;
    if (!composing()) mode = modeNotifications;
    notificationSelected = screens::holdWithin(notificationSelected, notifications.size());
    return {};
}

// An error clears only the flag of the request it answers, and only while that request is
// the latest of its kind; the text shows either way.
Cmd App::applyError(const errMsg& failed) {
    if (failed.Superseded) return {};  // a newer load of its kind took its place
    switch (failed.For) {
        case Load::List:
            if (failed.Request == listRequest) loading = false;
            break;
        case Load::More:
            if (failed.Request == moreRequest) loadingMore = false;
            break;
        case Load::Topic:
            if (failed.Request == topicRequest) loading = false;
            break;
        case Load::Categories:
            if (failed.Request == categoriesRequest) loading = false;
            break;
        case Load::Notifications:
            if (failed.Request == notificationsRequest) loading = false;
            break;
        case Load::Like:
            break;
        case Load::Send:
            if (failed.Request == sendRequest) composer.Sending = false;
            break;
        case Load::Posts:
            if (failed.Request == postsRequest) {
                loadingPosts = false;
                dropPendingJumps();
                postsRequest = 0;
            }
            break;
    }
    err = failed.Err.message;
    return {};
}

Cmd App::applyRateLimit(const rateLimitMsg& wait) {
    if (!loading && !loadingMore && !loadingPosts) return {};  // news of a request no longer waited for
    rateLimitNote = fmt::format(fmt::runtime(kRateLimitStatus), wait.Seconds);
    return {};
}

// Widget-internal messages (cursor blink, paste) go to the widget of the screen.
Cmd App::toWidget(const Msg& msg) {
    switch (mode) {
        case modeReader:
            return searchOpen ? searchInput.Update(msg) : reader.Update(msg);
        case modeTitle:
            return titleInput.Update(msg);
        case modeBody:
            return bodyInput.Update(msg);
        default:
            return {};
    }
}

// The screen stays on the confirmation until the topic arrives and opens at the new post.
Cmd App::applySent(const sentMsg& got) {
    if (got.Request != sendRequest) return {};
    composer.Sending = false;
    err.clear();
    const ComposerState& draft = sent;
    forgetDraft(draftKey(draft.Kind, draft.TopicID, draft.ReplyToPostNumber));
    composerSent = true;
    std::int64_t id = 0;
    if (draft.Kind == composeNewTopic && got.Response.TopicID > 0) {
        id = got.Response.TopicID;
    } else if (draft.TopicID > 0) {
        id = draft.TopicID;
    }
    sentWarning = got.Warning;
    // Held for review: nothing new to show; the status line says the post is not public yet.
    if (got.Response.Enqueued()) {
        if (mode == modeConfirm) mode = draft.TopicID > 0 && topic.ID == draft.TopicID ? modeReader : modeList;
        status = got.Response.PendingCount > 0
                     ? fmt::format("已提交，等待版主审核（待审核 {} 帖）", got.Response.PendingCount)
                     : std::string("已提交，等待版主审核");
        if (!sentWarning.empty()) status += "  " + sentWarning;
        return {};
    }
    if (id == 0) {
        if (mode == modeConfirm) mode = modeList;
        status = sentWarning;
        return {};
    }
    loading = true;
    return requestTopic(id, screens::postIndexFor(got.Response.PostNumber), true);
}

Cmd App::handleKey(const KeyMsg& key) {
    const std::string& name = key.Name;
    if (name == "ctrl+c") return Cmd::Quit();
    if (mode == modeTitle) return handleTitleKey(key);
    if (mode == modeBody) return handleBodyKey(key);
    if (searchOpen && mode == modeReader) return handleSearchKey(key);
    if (goPrefix) {
        goPrefix = false;
        auto [cmd, handled] = handleGlobalGo("g " + name);
        if (handled) return cmd;
    }
    if (name == "g") {
        goPrefix = true;
        status = kGoPrompt;
        return {};
    }
    switch (mode) {
        case modeList:
            return handleListKey(name);
        case modeReader:
            return handleReaderKeyLoading(name);
        case modeCategories:
            return handleCategoriesKey(name);
        case modeNotifications:
            return handleNotificationsKey(name);
        case modeConfirm:
            return handleConfirmKey(name);
        case modeHelp:
            return handleHelpKey(name);
        default:
            return {};
    }
}

std::pair<Cmd, bool> App::handleGlobalGo(const std::string& name) {
    // Leaving the confirmation for another screen keeps the text, as Esc does.
    const bool known = name == "g l" || name == "g r" || name == "g t" || name == "g c" || name == "g n" ||
                       name == "g u" || name == "g w" || name == "g m";
    if (known && mode == modeConfirm) cancelCompose();
    if (known) dropPendingJumps();  // the reader is being left
    auto list = [this](ListSource src, const char* title) {
        resetList(src, title, std::nullopt);
        loading = true;
        loadingMore = false;
        return std::pair{requestList(src, 0, std::nullopt, false, title), true};
    };
    if (name == "g l") return list(sourceLatest, "最新发表");
    if (name == "g r") return list(sourceReplied, "最新回复");
    if (name == "g t") return list(sourceTop, "热门");
    if (name == "g u") return list(sourceUnread, "未读");
    if (name == "g w") return list(sourceNew, "新主题");
    if (name == "g m") return list(sourceMessages, "私信");
    if (name == "g c") {
        loading = true;
        pendingNewTopic = false;
        return {requestCategories(), true};
    }
    if (name == "g n") {
        loading = true;
        return {requestNotifications(), true};
    }
    return {Cmd(), false};
}

void App::resetList(ListSource src, std::string title, std::optional<model::Category> cat) {
    mode = modeList;
    source = src;
    sourceTitle = std::move(title);
    category = std::move(cat);
    topics.clear();
    selected = 0;
    page = 0;
    hasMore = true;
}

}  // namespace lm::tui
