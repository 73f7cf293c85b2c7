// Writing: reply, new, like. Arguments, body and confirmation are settled before the client is built;
// the request is the last step.
#include <fmt/format.h>

#include "base/strings.hpp"
#include "cli/flags.hpp"
#include "cli/helpers.hpp"
#include "cli/login_check.hpp"
#include "cli/printers.hpp"
#include "cli/run.hpp"
#include "config/config.hpp"
#include "editor/drafts.hpp"
#include "editor/editor.hpp"

namespace lm::cli {
namespace {

// `lm like TOPIC#N`: post number N of the topic, as `lm read` shows it ("#N"). The number is
// resolved through the topic first, so the question names both.
Result<void> likeByNumber(const Invocation& inv, const std::string& target, std::size_t hash, bool yes) {
    auto topic_id = parseDecimal(std::string_view(target).substr(0, hash));
    if (!topic_id) return wrap("无效 topic id: ", topic_id.error());
    auto number = parseDecimal(std::string_view(target).substr(hash + 1));
    if (!number) return wrap("无效楼层: ", number.error());
    if (*number < 1) return fail(fmt::format("无效楼层: #{}", *number));
    return withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        auto post_id = client.PostIDByNumber(inv.ctx, *topic_id, *number);
        if (!post_id) return tl::unexpected(post_id.error());
        if (!yes && !confirm(inv.in, inv.out, fmt::format("确认点赞主题 {} 的 #{} 帖（帖子 {}）？", *topic_id, *number, *post_id)))
            return fail("已取消");
        if (auto liked = client.Like(inv.ctx, *post_id); !liked) return liked;
        inv.out << "已点赞\n";
        return {};
    });
}

// --category: an integer is a category id, sent without looking it up (0 or less:
// none). Anything else is a slug or a name, resolved as `lm category` resolves it.
struct CategoryChoice {
    std::int64_t id = 0;
    std::optional<model::Category> resolved;  // set when it was looked up by slug or name
    std::unique_ptr<api::Client> client;      // the process's one client, when the look-up built it
};

Result<CategoryChoice> chooseCategory(const Invocation& inv, const std::string& text) {
    if (text.empty()) return CategoryChoice{};
    if (auto id = parseInt(text)) return CategoryChoice{*id, std::nullopt, nullptr};
    auto client = newClient();
    if (!client) return tl::unexpected(client.error());
    announceRateLimits(**client);
    auto category = (*client)->ResolveCategory(inv.ctx, text);
    if (!category) return tl::unexpected(category.error());
    return CategoryChoice{category->ID, *category, std::move(*client)};
}

}  // namespace

Result<std::string> withEditorHint(Result<std::string> body, bool from_editor) {
    if (body || !from_editor || body.error().message.rfind("exec: ", 0) != 0) return body;
    Error error = std::move(body.error());
    error.message += "\n设置 $EDITOR，或用 --body / --file 给出正文";
    return tl::unexpected(std::move(error));
}

// A body the user wrote in the editor is not thrown away when the send fails: it is kept under the
// cache directory and the error names the file. Bodies from --body or --file still exist elsewhere.
Result<void> keepDraftOnFailure(Result<void> sent, bool from_editor, const std::string& body,
                                const editor::DraftTarget& target) {
    if (sent || !from_editor) return sent;
    Error error = std::move(sent.error());
    auto saved = saveDraftFor(target, body);
    const std::string note = saved ? fmt::format("草稿已保存: {}", *saved) : fmt::format("草稿未能保存: {}", saved.error().message);
    auto cause = std::make_shared<const Error>(error);
    return tl::unexpected(Error{error.message + "\n" + note, std::move(cause), error.detail});
}

Result<std::string> saveDraft(const std::string& text) { return saveDraftFor({}, text); }

Result<std::string> saveDraftFor(const editor::DraftTarget& target, const std::string& text) {
    auto cfg = config::Load();
    if (!cfg) return tl::unexpected(cfg.error());
    return editor::SaveDraftFor(cfg->CacheDir + "/drafts", target, text);
}

Result<void> runReply(const Invocation& inv) {
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, inv); !parsed) return parsed;
    const std::int64_t post = flags.Number("post");
    const std::int64_t quote = flags.Number("quote");
    const std::string& body_flag = flags.Text("body");
    const std::string& file = flags.Text("file");
    const bool yes = flags.Switch("yes");
    if (flags.Args().empty()) return fail("用法: lm reply <topic-id>");
    auto topic_id = parseDecimal(flags.Args()[0]);
    if (!topic_id) return wrap("无效 topic id: ", topic_id.error());
    if (auto stored = requireLogin(); !stored) return stored;
    if (quote != 0) return replyQuoting(inv, *topic_id, quote, body_flag, file, yes);
    const bool from_editor = body_flag.empty() && file.empty();
    auto body = withEditorHint(editor::BodyFromFlags(body_flag, file), from_editor);
    if (!body) return tl::unexpected(body.error());
    if (!yes) {
        inv.out << fmt::format("\n将回复主题 {}:\n\n{}\n\n", *topic_id, *body);
        if (!confirm(inv.in, inv.out, "确认发送？")) return fail("已取消");
    }
    auto sent = withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        auto created = client.Reply(inv.ctx, *topic_id, post, *body);
        if (!created) return tl::unexpected(created.error());
        printCreatedPost(inv.out, "已发送", *created);
        return {};
    });
    editor::DraftTarget target{post > 0 ? editor::DraftTarget::Kind::Post : editor::DraftTarget::Kind::Topic, *topic_id,
                               post > 0 ? post : 0};
    return keepDraftOnFailure(std::move(sent), from_editor, *body, target);
}

Result<void> runNewTopic(const Invocation& inv) {
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, inv); !parsed) return parsed;
    const std::string& title = flags.Text("title");
    const std::string& category_text = flags.Text("category");
    const std::string& body_flag = flags.Text("body");
    const std::string& file = flags.Text("file");
    const bool yes = flags.Switch("yes");
    if (TrimSpace(title).empty()) return fail("新主题需要 --title");
    if (auto stored = requireLogin(); !stored) return stored;
    // Resolved before the body, so that a wrong category fails before the editor opens.
    auto category = chooseCategory(inv, category_text);
    if (!category) return tl::unexpected(category.error());
    const bool from_editor = body_flag.empty() && file.empty();
    auto body = withEditorHint(editor::BodyFromFlags(body_flag, file), from_editor);
    if (!body) return tl::unexpected(body.error());
    if (!yes) {
        inv.out << fmt::format("\n将创建主题: {}\n", title);
        if (category->resolved) printCategoryHeader(inv.out, *category->resolved);
        inv.out << fmt::format("\n{}\n\n", *body);
        if (!confirm(inv.in, inv.out, "确认发送？")) return fail("已取消");
    }
    auto send = [&](api::Client& client) -> Result<void> {
        auto created = client.NewTopic(inv.ctx, title, category->id, *body);
        if (!created) return tl::unexpected(created.error());
        printCreatedPost(inv.out, "已创建", *created);
        return {};
    };
    auto sent = category->client ? loginRefusalInOurWords(send(*category->client)) : withClient(inv.ctx, send);
    return keepDraftOnFailure(std::move(sent), from_editor, *body);
}

Result<void> runLike(const Invocation& inv) {
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, inv); !parsed) return parsed;
    const bool yes = flags.Switch("yes");
    if (flags.Args().empty()) return fail("用法: lm like <post-id>");
    const std::string& target = flags.Args()[0];
    if (auto stored = requireLogin(); !stored) return stored;
    if (const auto hash = target.find('#'); hash != std::string::npos) return likeByNumber(inv, target, hash, yes);
    auto post_id = parseDecimal(target);
    if (!post_id) return wrap("无效 post id: ", post_id.error());
    if (!yes && !confirm(inv.in, inv.out, fmt::format("确认点赞帖子 {}？", *post_id))) return fail("已取消");
    return withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        if (auto liked = client.Like(inv.ctx, *post_id); !liked) return liked;
        inv.out << "已点赞\n";
        return {};
    });
}

}  // namespace lm::cli
