#include "tui/app.hpp"

#include <utility>

#include "tui/runtime/program.hpp"

namespace lm::tui {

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

App::App(Context context, std::shared_ptr<api::Client> forum, BrowserOpener opener) {
    ctx = std::move(context);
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
}

Cmd App::Init() { return loadList(source, 0, category, false, sourceTitle); }

// Every loader holds the client by shared ownership, so a command still running when the
// loop ends keeps it alive; the runtime also joins its workers before Run returns.

Cmd App::loadList(ListSource src, std::int64_t pageNumber, std::optional<model::Category> cat, bool append,
                  std::string title) const {
    return Cmd([c = client, ctx = ctx, src, pageNumber, cat = std::move(cat), append,
                title = std::move(title)]() -> Message {
        Result<model::TopicPage> got;
        switch (src) {
            case sourceReplied:
                got = c->LatestRepliedPage(ctx, pageNumber);
                break;
            case sourceTop:
                got = c->TopPage(ctx, pageNumber);
                break;
            case sourceCategory:
                if (!cat) return errMsg{Error{"未选择分类", nullptr, {}}};
                got = c->CategoryTopics(ctx, pageNumber, *cat);
                break;
            default:
                got = c->LatestCreatedPage(ctx, pageNumber);
                break;
        }
        if (!got) return errMsg{got.error()};
        return listMsg{std::move(*got), append, src, title, cat};
    });
}

Cmd App::loadTopic(std::int64_t id) const {
    return Cmd([c = client, ctx = ctx, id]() -> Message {
        auto got = c->Topic(ctx, id);
        if (!got) return errMsg{got.error()};
        return topicMsg{std::move(*got)};
    });
}

Cmd App::loadCategories() const {
    return Cmd([c = client, ctx = ctx]() -> Message {
        auto got = c->Categories(ctx);
        if (!got) return errMsg{got.error()};
        return categoriesMsg{std::move(*got)};
    });
}

Cmd App::loadNotifications() const {
    return Cmd([c = client, ctx = ctx]() -> Message {
        auto got = c->Notifications(ctx);
        if (!got) return errMsg{got.error()};
        return notificationsMsg{std::move(*got)};
    });
}

// The topic is not fetched again: the like re-renders the topic as it was.
Cmd App::likePost(std::int64_t postID) const {
    return Cmd([c = client, ctx = ctx, postID, shown = topic]() -> Message {
        if (auto liked = c->Like(ctx, postID); !liked) return errMsg{liked.error()};
        return topicMsg{shown};
    });
}

// Sends a copy of the composer taken now; later edits do not change what goes out.
Cmd App::sendComposer() const {
    return Cmd([c = client, ctx = ctx, draft = composer]() -> Message {
        auto sent = draft.Kind == composeNewTopic
                        ? c->NewTopic(ctx, draft.Title, draft.Category.ID, draft.Body)
                        : c->Reply(ctx, draft.TopicID, draft.ReplyToPostNumber, draft.Body);
        if (!sent) return errMsg{sent.error()};
        return sentMsg{std::move(*sent)};
    });
}

Result<void> Run(const Context&, std::shared_ptr<api::Client> client, BrowserOpener opener) {
    // Loads still running at quit are cancelled through this context, so leaving never waits
    // for a slow forum.
    const Context loop = Context::WithCancel();
    App app(loop, std::move(client), std::move(opener));
    Options options;
    options.Cancel = loop;
    return tui::Run(app, options);
}

}  // namespace lm::tui
