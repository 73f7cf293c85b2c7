// Applying messages: results of the loaders, window sizes and the keys of the list screens.
#include <algorithm>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "tui/app.hpp"

namespace lm::tui {
namespace {

constexpr const char* kGoPrompt = "g l 最新发表 / g r 最新回复 / g t 热门 / g c 分类 / g n 通知";

// index + delta held within 0 … count-1 (0 for an empty list).
int step(int index, int delta, std::size_t count) {
    const int last = std::max(0, static_cast<int>(count) - 1);
    return std::clamp(index + delta, 0, last);
}

// A selection at or beyond the end of a list that arrived shorter moves to its last entry.
int holdWithin(int index, std::size_t count) {
    if (count == 0) return 0;
    return std::clamp(index, 0, static_cast<int>(count) - 1);
}

// The index of the post numbered `number` (from 1) when the posts from the first are loaded.
int postIndexFor(std::int64_t number) {
    return static_cast<int>(std::clamp<std::int64_t>(number - 1, 0, std::numeric_limits<int>::max()));
}

}  // namespace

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
    if (const auto* key = msg.As<KeyMsg>()) return handleKey(*key);
    if (const auto* size = msg.As<WindowSizeMsg>()) {
        width = size->Width;
        height = size->Height;
        resizeReader();
        resizeInputs();
        return {};
    }
    if (const auto* list = msg.As<listMsg>()) {
        loading = false;
        loadingMore = false;
        err.clear();
        status.clear();
        source = list->Source;
        sourceTitle = list->Title;
        category = list->Category;
        page = list->Page.Page;
        const auto& incoming = model::items(list->Page.Topics);
        hasMore = list->Page.HasMore && !incoming.empty();
        if (list->Append) {
            const std::size_t before = topics.size();
            topics = appendUniqueTopics(std::move(topics), incoming);
            if (topics.size() == before) hasMore = false;
        } else {
            topics = incoming;
            selected = 0;
        }
        return {};
    }
    if (const auto* got = msg.As<topicMsg>()) {
        loading = false;
        err.clear();
        status = got->Status;
        topic = got->Topic;
        mode = modeReader;
        readerPostIndex = holdWithin(readerPostIndex, model::items(topic.PostStream.Posts).size());
        setReaderContent();
        gotoPost(readerPostIndex);
        return {};
    }
    if (const auto* got = msg.As<categoriesMsg>()) {
        loading = false;
        err.clear();
        status.clear();
        categories = got->Categories;
        mode = modeCategories;
        categorySelected = holdWithin(categorySelected, categories.size());
        return {};
    }
    if (const auto* got = msg.As<notificationsMsg>()) {
        loading = false;
        err.clear();
        status.clear();
        notifications = got->Notifications;
        mode = modeNotifications;
        notificationSelected = holdWithin(notificationSelected, notifications.size());
        return {};
    }
    if (const auto* sent = msg.As<sentMsg>()) return applySent(*sent);
    if (const auto* failed = msg.As<errMsg>()) {
        loading = false;
        loadingMore = false;
        composer.Sending = false;
        err = failed->Err.message;
        return {};
    }
    // Widget-internal messages (cursor blink, paste) go to the widget of the screen.
    switch (mode) {
        case modeReader:
            return reader.Update(msg);
        case modeTitle:
            return titleInput.Update(msg);
        case modeBody:
            return bodyInput.Update(msg);
        default:
            return {};
    }
}

// The screen stays on the confirmation until the topic arrives and opens at the new post.
Cmd App::applySent(const sentMsg& sent) {
    composer.Sending = false;
    err.clear();
    std::int64_t id = 0;
    if (composer.Kind == composeNewTopic && sent.Response.TopicID > 0) {
        id = sent.Response.TopicID;
    } else if (composer.TopicID > 0) {
        id = composer.TopicID;
    }
    if (id == 0) {
        mode = modeList;
        status = sent.Warning;
        return {};
    }
    readerPostIndex = postIndexFor(sent.Response.PostNumber);
    loading = true;
    return loadTopic(id, sent.Warning);
}

Cmd App::handleKey(const KeyMsg& key) {
    const std::string& name = key.Name;
    if (name == "ctrl+c") return Cmd::Quit();
    if (mode == modeTitle) return handleTitleKey(key);
    if (mode == modeBody) return handleBodyKey(key);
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
            return handleReaderKey(name);
        case modeCategories:
            return handleCategoriesKey(name);
        case modeNotifications:
            return handleNotificationsKey(name);
        case modeConfirm:
            return handleConfirmKey(name);
        case modeHelp:
            mode = previous;
            return {};
        default:
            return {};
    }
}

std::pair<Cmd, bool> App::handleGlobalGo(const std::string& name) {
    auto list = [this](ListSource src, const char* title) {
        resetList(src, title, std::nullopt);
        loading = true;
        loadingMore = false;
        return std::pair{loadList(src, 0, std::nullopt, false, title), true};
    };
    if (name == "g l") return list(sourceLatest, "最新发表");
    if (name == "g r") return list(sourceReplied, "最新回复");
    if (name == "g t") return list(sourceTop, "热门");
    if (name == "g c") {
        loading = true;
        pendingNewTopic = false;
        return {loadCategories(), true};
    }
    if (name == "g n") {
        loading = true;
        return {loadNotifications(), true};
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

Cmd App::handleListKey(const std::string& key) {
    if (key == "?") {
        previous = mode;
        mode = modeHelp;
        return {};
    }
    if (key == " " || key == "L") {
        if (!hasMore || loadingMore) return {};
        loadingMore = true;
        return loadList(source, page + 1, category, true, sourceTitle);
    }
    if (key == "R") {
        loading = true;
        page = 0;
        return loadList(source, 0, category, false, sourceTitle);
    }
    if (key == "n") {
        if (category && category->ID > 0) return startTitle(*category);
        pendingNewTopic = true;
        loading = true;
        return loadCategories();
    }
    if (key == "o") {
        if (!topics.empty() && openBrowser) {
            (void)openBrowser(fmt::format("{}/t/topic/{}", client->BaseURL(), topics[static_cast<std::size_t>(selected)].ID));
        }
        return {};
    }
    if (key == "q") return Cmd::Quit();
    if (key == "j" || key == "down") {
        selected = step(selected, 1, topics.size());
        return {};
    }
    if (key == "k" || key == "up") {
        selected = step(selected, -1, topics.size());
        return {};
    }
    if (key == "enter") {
        if (topics.empty()) return {};
        loading = true;
        readerPostIndex = 0;
        return loadTopic(topics[static_cast<std::size_t>(selected)].ID);
    }
    return {};
}

Cmd App::handleCategoriesKey(const std::string& key) {
    if (key == "R") {
        loading = true;
        return loadCategories();
    }
    if (key == "b" || key == "esc") {
        mode = modeList;
        pendingNewTopic = false;
        return {};
    }
    if (key == "j" || key == "down") {
        categorySelected = step(categorySelected, 1, categories.size());
        return {};
    }
    if (key == "k" || key == "up") {
        categorySelected = step(categorySelected, -1, categories.size());
        return {};
    }
    if (key == "?") {
        previous = mode;
        mode = modeHelp;
        return {};
    }
    if (key == "q") return Cmd::Quit();
    if (categories.empty()) return {};
    const model::Category chosen = categories[static_cast<std::size_t>(categorySelected)];
    if (key == "n") return startTitle(chosen);
    if (key == "enter") {
        if (pendingNewTopic) {
            pendingNewTopic = false;
            return startTitle(chosen);
        }
        const std::string title = "分类: " + chosen.Name;
        resetList(sourceCategory, title, chosen);
        loading = true;
        loadingMore = false;
        return loadList(sourceCategory, 0, chosen, false, title);
    }
    return {};
}

Cmd App::handleNotificationsKey(const std::string& key) {
    if (key == "R") {
        loading = true;
        return loadNotifications();
    }
    if (key == "b" || key == "esc") {
        mode = modeList;
        return {};
    }
    if (key == "j" || key == "down") {
        notificationSelected = step(notificationSelected, 1, notifications.size());
        return {};
    }
    if (key == "k" || key == "up") {
        notificationSelected = step(notificationSelected, -1, notifications.size());
        return {};
    }
    if (key == "?") {
        previous = mode;
        mode = modeHelp;
        return {};
    }
    if (key == "q") return Cmd::Quit();
    if (key == "enter" && !notifications.empty()) {
        const auto& n = notifications[static_cast<std::size_t>(notificationSelected)];
        readerPostIndex = postIndexFor(n.PostNumber);
        loading = true;
        return loadTopic(n.TopicID);
    }
    return {};
}

}  // namespace lm::tui
