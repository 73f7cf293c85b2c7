// Writing: reply, new, like. Arguments, body and confirmation are settled before the client is built;
// the request is the last step.
#include <fmt/format.h>

#include "base/strings.hpp"
#include "cli/flags.hpp"
#include "cli/helpers.hpp"
#include "cli/printers.hpp"
#include "cli/run.hpp"
#include "config/config.hpp"
#include "editor/editor.hpp"

namespace lm::cli {
namespace {

// A body the user wrote in the editor is not thrown away when the send fails: it is kept under the
// cache directory and the error names the file. Bodies from --body or --file still exist elsewhere.
Result<void> keepDraftOnFailure(Result<void> sent, bool from_editor, const std::string& body) {
    if (sent || !from_editor) return sent;
    Error error = std::move(sent.error());
    auto saved = saveDraft(body);
    const std::string note = saved ? fmt::format("草稿已保存: {}", *saved) : fmt::format("草稿未能保存: {}", saved.error().message);
    auto cause = std::make_shared<const Error>(error);
    return tl::unexpected(Error{error.message + "\n" + note, std::move(cause), error.detail});
}

}  // namespace

Result<std::string> saveDraft(const std::string& text) {
    auto cfg = config::Load();
    if (!cfg) return tl::unexpected(cfg.error());
    return editor::SaveDraft(cfg->CacheDir + "/drafts", text);
}

Result<void> runReply(const Invocation& inv) {
    FlagSet flags("reply");
    auto& post = flags.Int("post", 0, "reply to post number");
    auto& body_flag = flags.String("body", "", "reply body");
    auto& file = flags.String("file", "", "read body from file");
    auto& yes = flags.Bool("yes", false, "skip confirmation");
    if (auto parsed = flags.Parse(inv.args); !parsed) return parsed;
    if (flags.Args().empty()) return fail("用法: lm reply <topic-id>");
    auto topic_id = parseDecimal(flags.Args()[0]);
    if (!topic_id) return wrap("无效 topic id: ", topic_id.error());
    const bool from_editor = body_flag.empty() && file.empty();
    auto body = editor::BodyFromFlags(body_flag, file);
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
    return keepDraftOnFailure(std::move(sent), from_editor, *body);
}

Result<void> runNewTopic(const Invocation& inv) {
    FlagSet flags("new");
    auto& title = flags.String("title", "", "topic title");
    auto& category = flags.Int("category", 0, "category id");
    auto& body_flag = flags.String("body", "", "topic body");
    auto& file = flags.String("file", "", "read body from file");
    auto& yes = flags.Bool("yes", false, "skip confirmation");
    if (auto parsed = flags.Parse(inv.args); !parsed) return parsed;
    if (TrimSpace(title).empty()) return fail("新主题需要 --title");
    const bool from_editor = body_flag.empty() && file.empty();
    auto body = editor::BodyFromFlags(body_flag, file);
    if (!body) return tl::unexpected(body.error());
    if (!yes) {
        inv.out << fmt::format("\n将创建主题: {}\n\n{}\n\n", title, *body);
        if (!confirm(inv.in, inv.out, "确认发送？")) return fail("已取消");
    }
    auto sent = withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        auto created = client.NewTopic(inv.ctx, title, category, *body);
        if (!created) return tl::unexpected(created.error());
        printCreatedPost(inv.out, "已创建", *created);
        return {};
    });
    return keepDraftOnFailure(std::move(sent), from_editor, *body);
}

Result<void> runLike(const Invocation& inv) {
    FlagSet flags("like");
    auto& yes = flags.Bool("yes", false, "skip confirmation");
    if (auto parsed = flags.Parse(inv.args); !parsed) return parsed;
    if (flags.Args().empty()) return fail("用法: lm like <post-id>");
    auto post_id = parseDecimal(flags.Args()[0]);
    if (!post_id) return wrap("无效 post id: ", post_id.error());
    if (!yes && !confirm(inv.in, inv.out, fmt::format("确认点赞帖子 {}？", *post_id))) return fail("已取消");
    return withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        if (auto liked = client.Like(inv.ctx, *post_id); !liked) return liked;
        inv.out << "已点赞\n";
        return {};
    });
}

}  // namespace lm::cli
