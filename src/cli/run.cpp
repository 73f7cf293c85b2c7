/*
 * Turns a command line into the call of one command function. Run looks the first word up in
 * kCommands, packs the remaining words and the streams into an Invocation, and decides whether the
 * output passes through a pager; with no word at all it starts the terminal UI. The same table
 * feeds the help, where moreUsage compares its records with the fixed text and adds what that text
 * leaves out. Commands that talk to the forum get their client from withClient, while runTUI makes
 * its own and also hands the UI the stored drafts.
 */
#include "cli/run.hpp"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <unistd.h>

#include <fmt/format.h>

#include "base/terminal_text.hpp"
#include "cli/coin_commands.hpp"
#include "cli/completion.hpp"
#include "cli/flags.hpp"
#include "cli/login_check.hpp"
#include "cli/helpers.hpp"
#include "cli/pager.hpp"
#include "base/strings.hpp"
#include "config/config.hpp"
#include "editor/drafts.hpp"
#include "tui/app.hpp"
#include "tui/topic_ref.hpp"

namespace lm::cli {
namespace {

// The fixed help text; printUsage adds the block moreUsage makes from the records after it.
constexpr const char* kUsage =
    "Larkmoor 终端客户端\n"
    "\n"
    "用法:\n"
    "  lm login\n"
    "  lm logout\n"
    "  lm me\n"
    "  lm latest [--replied] [--page N] [--json]\n"
    "  lm categories\n"
    "  lm category <id-or-slug> [--page N] [--json]\n"
    "  lm read <topic-id> [--json]\n"
    "  lm search <query> [--json]\n"
    "  lm notify [--json] [--mark-read]\n"
    "  lm reply <topic-id> [--post N] [--body TEXT|--file PATH] [--yes]\n"
    "  lm new --title TITLE [--category ID] [--body TEXT|--file PATH] [--yes]\n"
    "  lm like <post-id> [--yes]\n"
    "  lm open <topic-id>\n"
    "  lm coin help\n"
    "  lm tui\n";

Result<void> runHelp(const Invocation& inv) {
    printUsage(inv.out);
    return {};
}

Result<void> runVersion(const Invocation& inv) {
    inv.out << kVersion << '\n';
    return {};
}

// Flags shared by several commands are copied into their tables, so a new wording here reaches
// each of them. The third field is the placeholder of the value and stays empty for a switch;
// spelled relies on that.
constexpr CommandFlag kJSON{"json", FlagKind::Switch, "", "以 JSON 输出"};
constexpr CommandFlag kNoPager{"no-pager", FlagKind::Switch, "", "不经分页器输出"};
constexpr CommandFlag kPage{"page", FlagKind::Int, "N", "页码"};
constexpr CommandFlag kYes{"yes", FlagKind::Switch, "", "不再确认"};
constexpr CommandFlag kFile{"file", FlagKind::Path, "PATH", "从文件读取正文"};

constexpr CommandFlag kLoginFlags[] = {
    {"username", FlagKind::Text, "NAME", "用户名"},
    {"password-stdin", FlagKind::Switch, "", "从标准输入读取密码"},
    {"otp", FlagKind::Text, "CODE", "两步验证码"},
    {"backup-code", FlagKind::Text, "CODE", "两步验证的备用码"},
};
constexpr CommandFlag kLatestFlags[] = {{"replied", FlagKind::Switch, "", "按最新回复排序"}, kPage, kJSON, kNoPager};
constexpr CommandFlag kListFlags[] = {kPage, kJSON, kNoPager};
// The choices stand twice, once with bars in the placeholder and once with spaces in the last
// field. A new period has to be added to both.
constexpr CommandFlag kTopFlags[] = {
    {"period", FlagKind::Text, "daily|weekly|monthly|quarterly|yearly|all", "时间范围", "",
     "daily weekly monthly quarterly yearly all"},
    kPage, kJSON, kNoPager};
constexpr CommandFlag kReadFlags[] = {
    kJSON,
    kNoPager,
    {"all", FlagKind::Switch, "", "读取主题的全部帖子"},
    {"from", FlagKind::Int, "P", "从第 P 帖起"},
    {"unread", FlagKind::Switch, "", "从第一个未读帖子起"},
    {"mark-read", FlagKind::Switch, "", "读完后把输出的帖子报告为已读"},
    {"follow", FlagKind::Switch, "", "随后持续输出新回复，直到中断"},
};
constexpr CommandFlag kSearchFlags[] = {kJSON, kNoPager};
constexpr CommandFlag kNotifyFlags[] = {kJSON, kNoPager, {"mark-read", FlagKind::Switch, "", "把通知标记为已读"}, kYes};
constexpr CommandFlag kReplyFlags[] = {
    {"post", FlagKind::Int, "N", "回复的楼层"},
    {"quote", FlagKind::Int, "N", "回复第 N 楼并先引用它"},
    {"body", FlagKind::Text, "TEXT", "正文"},
    kFile,
    kYes};
constexpr CommandFlag kNewFlags[] = {
    {"title", FlagKind::Text, "TITLE", "标题"},
    {"category", FlagKind::Text, "ID|SLUG|NAME", "分类的 id、slug 或名称"},
    {"body", FlagKind::Text, "TEXT", "正文"},
    kFile,
    kYes,
};
constexpr CommandFlag kLikeFlags[] = {kYes};
constexpr CommandFlag kDraftsFlags[] = {{"delete", FlagKind::Path, "PATH", "删除一份草稿"}};
constexpr CommandFlag kEditFlags[] = {
    {"body", FlagKind::Text, "TEXT", "新的正文"}, kFile, {"reason", FlagKind::Text, "TEXT", "修改原因"}, kYes};
constexpr CommandFlag kDeleteFlags[] = {{"recover", FlagKind::Switch, "", "恢复已删除的帖子"}, kYes};
constexpr CommandFlag kBookmarkFlags[] = {
    {"name", FlagKind::Text, "TEXT", "书签名"}, {"remove", FlagKind::Switch, "", "删除帖子的书签"}, kYes};
// The levels are listed twice, as the periods are in kTopFlags, and must be kept in step.
constexpr CommandFlag kWatchFlags[] = {
    {"level", FlagKind::Text, "watching|tracking|normal|muted", "设置关注级别", "", "watching tracking normal muted"},
    kYes};
constexpr CommandFlag kMessageFlags[] = {
    {"to", FlagKind::Text, "USER[,USER...]", "收件人，逗号分隔"},
    {"title", FlagKind::Text, "TITLE", "标题"},
    {"body", FlagKind::Text, "TEXT", "正文"},
    kFile,
    kYes,
};
constexpr CommandFlag kVoteFlags[] = {
    {"poll", FlagKind::Text, "NAME", "投票名", "poll"}, {"remove", FlagKind::Switch, "", "撤回投票"}, kYes};
constexpr CommandFlag kReactFlags[] = {kYes};

// Help, version and unknown words are answered without reading any file. The order is the order of
// the help's added block.
constexpr Command kCommands[] = {
    {.word = "tui", .run = runTUI, .form = "<topic-id|url>", .form_help = "打开时显示该主题（论坛的链接可带楼层）"},
    {.word = "help", .run = runHelp},
    {.word = "--help", .run = runHelp},
    {.word = "-h", .run = runHelp},
    {.word = "version", .run = runVersion},
    {.word = "--version", .run = runVersion},
    {.word = "me", .run = runMe},
    {.word = "login", .run = runLogin, .flags = kLoginFlags},
    {.word = "logout", .run = runLogout},
    {.word = "categories", .run = runCategories, .paged = true},
    {.word = "latest", .run = runLatest, .flags = kLatestFlags, .paged = true},
    {.word = "category", .run = runCategory, .args = "<id-or-slug>", .flags = kListFlags, .paged = true,
     .values = ArgValues::Categories},
    {.word = "read", .run = runRead, .args = "<topic-id>", .flags = kReadFlags, .paged = true},
    {.word = "search", .run = runSearch, .args = "<query>", .flags = kSearchFlags, .paged = true},
    {.word = "notify", .run = runNotify, .flags = kNotifyFlags, .paged = true},
    {.word = "open", .run = runOpen, .args = "<topic-id>"},
    {.word = "reply", .run = runReply, .args = "<topic-id>", .flags = kReplyFlags},
    {.word = "new", .run = runNewTopic, .flags = kNewFlags},
    {.word = "like", .run = runLike, .args = "<post-id>", .flags = kLikeFlags, .form = "<topic-id>#<N>",
     .form_help = "点赞主题中的第 N 帖"},
    {.word = "unread", .run = runUnread, .flags = kListFlags, .paged = true},
    {.word = "new-topics", .run = runNewTopics, .flags = kListFlags, .paged = true},
    {.word = "top", .run = runTop, .flags = kTopFlags, .paged = true},
    {.word = "messages", .run = runMessages, .flags = kListFlags, .paged = true},
    {.word = "drafts", .run = runDrafts, .flags = kDraftsFlags},
    {.word = "coin", .run = runCoin, .args = "help", .family = coinCommands},
    {.word = "completion", .run = runCompletion, .args = "bash|zsh|fish", .values = ArgValues::Words,
     .words = "bash zsh fish"},
    // A member's writes beyond replying (member_commands.cpp).
    {.word = "edit", .run = runEdit, .args = "<post>", .flags = kEditFlags},
    {.word = "delete", .run = runDelete, .args = "<post>", .flags = kDeleteFlags},
    {.word = "bookmark", .run = runBookmark, .args = "<post>", .flags = kBookmarkFlags},
    {.word = "bookmarks", .run = runBookmarks, .flags = kListFlags, .paged = true},
    {.word = "watch", .run = runWatch, .args = "<topic-id>", .flags = kWatchFlags},
    {.word = "message", .run = runMessage, .flags = kMessageFlags},
    {.word = "vote", .run = runVote, .args = "<post> [<option>...]", .flags = kVoteFlags},
    {.word = "react", .run = runReact, .args = "<post> <emoji>", .flags = kReactFlags},
};

// The fixed help text's line for `word`, or empty.
std::string_view fixedLine(std::string_view word) {
    // Walks the help text line by line. The word has to match as a whole, so either the line ends
    // after it or a space follows: "log" would not find "  lm login". The returned view points
    // into the string literal and therefore stays valid.
    std::string_view text = kUsage;
    const std::string head = fmt::format("  lm {}", word);
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        // Drops the line together with its line break; a last line without one is dropped whole,
        // which ends the loop.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (line == head || line.starts_with(head + " ")) return line;
    }
    return {};
}

// The placeholder decides, not the kind: "--page N" for a flag with one, "--json" for a flag
// without.
std::string spelled(const CommandFlag& flag) {
    return flag.value.empty() ? fmt::format("--{}", flag.name) : fmt::format("--{} {}", flag.name, flag.value);
}

// Whether the fixed line shows the flag as the record has it ("--page N", "--json").
bool shows(std::string_view line, const CommandFlag& flag) {
    // Placeholders must agree too. The fixed line of "new" has "--category ID", but the record
    // says "ID|SLUG|NAME", so the flag counts as not shown and gets a row of its own in moreUsage.
    const std::string want = spelled(flag);
    // A hit that runs on into a longer word does not count, and the search resumes one character
    // further on.
    for (auto at = line.find(want); at != std::string_view::npos; at = line.find(want, at + 1)) {
        const auto after = at + want.size();
        // The test for the end of the line must come first, since line[after] would then be out of
        // range. The bar is accepted for pairs such as "--body TEXT|--file PATH".
        if (after == line.size() || line[after] == ']' || line[after] == ' ' || line[after] == '|') return true;
    }
    return false;
}

}  // namespace

// Makes two kinds of entry. A command without a line in the fixed text gets a full usage line with
// its arguments and flags; a command that has one gets a row for each flag its line does not show.
// For "read" the fixed line shows only --json, so --all, "--from P" and the others become rows.
// The full lines are printed first, then the rows, each group in table order.
std::string moreUsage() {
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, std::string_view>> rows;  // left column, help
    for (const auto& c : kCommands) {
        // Leaves out the help command and the spellings that begin with a dash. "version" remains
        // and gets a line.
        if (c.word.starts_with("-") || c.run == runHelp) continue;
        const std::string_view fixed = fixedLine(c.word);
        if (fixed.empty()) {
            std::string line = fmt::format("  lm {}", c.word);
            if (!c.args.empty()) line += fmt::format(" {}", c.args);
            for (const auto& flag : c.flags) line += fmt::format(" [{}]", spelled(flag));
            lines.push_back(std::move(line));
            continue;
        }
        for (const auto& flag : c.flags)
            if (!shows(fixed, flag)) rows.emplace_back(fmt::format("  lm {} {}", c.word, spelled(flag)), flag.help);
        // Reached only by commands with a fixed line. A form given to a command without one would
        // not be printed.
        if (!c.form.empty()) rows.emplace_back(fmt::format("  lm {} {}", c.word, c.form), c.form_help);
    }
    std::size_t width = 0;
    // Widths are counted in bytes, which equals columns as long as words, flag names, placeholders
    // and forms are plain ASCII. Being the maximum, width is at least each left.size(), so the
    // subtraction below cannot wrap around.
    for (const auto& [left, help] : rows) width = std::max(width, left.size());
    std::string out = "\n更多:\n";
    for (const auto& line : lines) out += line + '\n';
    for (const auto& [left, help] : rows) out += fmt::format("{}{}  {}\n", left, std::string(width - left.size(), ' '), help);
    return out;
}

void printUsage(std::ostream& out) { out << kUsage << moreUsage(); }

// The view stays valid for the whole run, because the table has static storage.
std::span<const Command> commands() { return kCommands; }

Result<std::unique_ptr<api::Client>> newClient() {
    auto cfg = config::Load();
    if (!cfg) return tl::unexpected(cfg.error());
    auto client = api::NewClient(cfg->BaseURL, cfg->SessionPath());
    // Only a client that was really made gets the setting; otherwise the error from NewClient is
    // returned as it is.
    if (client) (*client)->SetReadTracking(cfg->ReadTracking);
    return client;
}

void announceRateLimits(api::Client& client) {
    // When standard error is redirected, no hook is set and the waits pass without a line in the
    // log.
    if (!isatty(STDERR_FILENO)) return;
    // Writes to the descriptor itself, not to a stream, and ignores the result: a notice that
    // cannot be shown must not disturb the request that is waiting.
    client.SetRateLimitHook([](int seconds) {
        // One write per line: chunk requests on two threads may wait at the same time.
        const std::string line = fmt::format("论坛限流，{} 秒后重试...\n", seconds);
        (void)!::write(STDERR_FILENO, line.data(), line.size());
    });
}

// The context parameter is unnamed because the actions capture the one they use. The client is
// destroyed on return, so an action must not keep the reference. Errors from making the client are
// returned directly; only the action's own result goes through loginRefusalInOurWords.
Result<void> withClient(const Context&, const std::function<Result<void>(api::Client&)>& action) {
    auto client = newClient();
    if (!client) return tl::unexpected(client.error());
    announceRateLimits(**client);
    return loginRefusalInOurWords(action(**client));
}

namespace {

// The counterpart of the switch in uiDrafts, used when saving. Numbers a kind has no use for are
// set to zero. The default stands for composeReplyTopic, so a new kind without a case of its own
// would be stored as a reply to a topic.
editor::DraftTarget targetOf(const tui::DraftKey& key) {
    using Kind = editor::DraftTarget::Kind;
    switch (key.Kind) {
        case tui::composeNewTopic:
            return {Kind::NewTopic, 0, 0};
        case tui::composeReplyPost:
            return {Kind::Post, key.TopicID, key.PostNumber};
        case tui::composeEdit:
            return {Kind::Edit, key.TopicID, key.PostNumber};
        case tui::composeMessage:
            return {Kind::Message, 0, 0};
        default:
            return {Kind::Topic, key.TopicID, 0};
    }
}

// The drafts folder as the UI uses it: the drafts with a target, and how it keeps and removes them.
tui::DraftFiles uiDrafts() {
    tui::DraftFiles files;
    const std::string dir = draftsDir();
    // Without a drafts folder the result carries no stored drafts, and Save and Remove are left as
    // constructed.
    if (dir.empty()) return files;
    // A folder that cannot be listed only means no stored drafts at the start; Save and Remove are
    // still set below.
    if (auto found = editor::ListDrafts(dir)) {
        for (const auto& f : *found) {
            tui::StoredDraft d;
            d.Path = f.path;
            switch (f.target.kind) {
                case editor::DraftTarget::Kind::None:
                    // Inside the switch, continue moves on to the next file, whereas break goes on
                    // to the emptiness test and the list.
                    continue;
                case editor::DraftTarget::Kind::NewTopic:
                    d.Key = tui::draftKey(tui::composeNewTopic, 0, 0);
                    editor::SplitNewTopicText(f.text, d.Text.Title, d.Text.Body);
                    break;
                case editor::DraftTarget::Kind::Message:
                    d.Key = tui::draftKey(tui::composeMessage, 0, 0);
                    editor::SplitMessageText(f.text, d.Text.Recipients, d.Text.Title, d.Text.Body);
                    break;
                case editor::DraftTarget::Kind::Edit:
                    d.Key = tui::draftKey(tui::composeEdit, f.target.topic, f.target.post);
                    d.Text.Body = std::string(TrimSpace(f.text));
                    break;
                case editor::DraftTarget::Kind::Post:
                    d.Key = tui::draftKey(tui::composeReplyPost, f.target.topic, f.target.post);
                    d.Text.Body = std::string(TrimSpace(f.text));
                    break;
                case editor::DraftTarget::Kind::Topic:
                    d.Key = tui::draftKey(tui::composeReplyTopic, f.target.topic, 0);
                    d.Text.Body = std::string(TrimSpace(f.text));
                    break;
            }
            // Each kind fills different fields, so all three are tested. A draft with nothing in
            // them is not offered to the UI, but its file stays where it is.
            if (d.Text.Title.empty() && d.Text.Body.empty() && d.Text.Recipients.empty()) continue;
            files.Stored.push_back(std::move(d));
        }
    }
    // The folder name is captured by value, since the UI calls this long after uiDrafts has
    // returned. A new topic or a message is folded into one text, which the Split functions above
    // take apart again on the next start; the other kinds store the body alone.
    files.Save = [dir](const tui::DraftKey& key, const tui::Draft& draft) {
        const std::string text =
            key.Kind == tui::composeNewTopic   ? editor::NewTopicText(draft.Title, draft.Body)
            : key.Kind == tui::composeMessage ? editor::MessageText(draft.Recipients, draft.Title, draft.Body)
                                               : draft.Body;
        return editor::SaveDraftFor(dir, targetOf(key), text);
    };
    // The result is dropped, so the UI does not learn of a draft that could not be deleted.
    files.Remove = [dir](const std::string& path) { (void)editor::DeleteDraft(dir, path); };
    return files;
}

}  // namespace

Result<void> runTUI(const Invocation& inv) {
    tui::StartAt start;
    // The reference is parsed before the client is made, so a bad one ends with a message and the
    // UI never starts. The configuration is needed this early because ParseTopicRef takes the
    // forum's base address.
    if (!inv.args.empty()) {
        auto cfg = config::Load();
        if (!cfg) return tl::unexpected(cfg.error());
        auto at = tui::ParseTopicRef(inv.args[0], cfg->BaseURL);
        if (!at) return fail(fmt::format("无效的主题: {}", SafeLine(inv.args[0])));
        start = *at;
    }
    auto client = newClient();
    if (!client) return tl::unexpected(client.error());
    // Ownership of the client passes to the UI as a shared pointer. announceRateLimits is not
    // called on this path, so its lines are not written across the UI's screen.
    return tui::Run(inv.ctx, std::shared_ptr<api::Client>(std::move(*client)), openBrowser, uiDrafts(), start);
}

Result<void> runMe(const Invocation& inv) {
    return withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        auto user = client.CurrentUser(inv.ctx);
        // What `lm notify` lists as unread: the high-priority ones (private messages) count too.
        if (!user) return tl::unexpected(user.error());
        // Two counts from the server: their sum must not overflow.
        std::int64_t unread = 0;
        // A sum can overflow only if both counts have the same sign, so the sign of one tells
        // which limit to use: INT64_MAX plus 1 is shown as INT64_MAX.
        if (__builtin_add_overflow(user->UnreadNotifications, user->UnreadHighPriorityNotifications, &unread))
            unread = user->UnreadNotifications > 0 ? INT64_MAX : INT64_MIN;
        inv.out << fmt::format("{}  TL{}  未读通知:{}\n", SafeLine(user->Username), user->TrustLevel, unread);
        return {};
    });
}

Result<void> Run(const Context& ctx, const Args& given, std::istream& in, std::ostream& out, std::ostream& err) {
    // "--no-pager" in front of the command word, as git takes it.
    const bool no_pager = !given.empty() && given[0] == "--no-pager";
    // "--no-pager read 5" leaves "read 5" in args and "5" in rest. Either way the conditional
    // yields a temporary, and binding it to a const reference keeps it alive until Run returns.
    const Args& args = no_pager ? Args(given.begin() + 1, given.end()) : given;
    // The emptiness test is needed because begin() + 1 is not valid on an empty list.
    const Args rest = args.empty() ? Args{} : Args(args.begin() + 1, args.end());
    // The callback holds err by reference, so the context must not be used after that stream is
    // gone.
    const Context warned = ctx.WithWarnings([&err](std::string_view line) { err << SafeLine(line) << '\n'; });
    // Also taken when "--no-pager" is the only word. The Invocation carries no command, as none
    // was looked up.
    if (args.empty()) return runTUI(Invocation{warned, rest, in, out, err});
    const Command* command = findCommand(kCommands, args[0]);
    if (!command) return fail(fmt::format("未知命令: {}\n运行 `lm help` 查看用法", args[0]));
    const Invocation inv{warned, rest, in, out, err, command};
    // Commands that have flags, and families with subcommands, are left out. This is only a hint:
    // the command runs afterwards all the same.
    if (command->flags.empty() && !command->family) hintStrayFlag(command->word, rest, err);
    // Only this process's own standard output can be a terminal; a stream a caller passes never pages.
    if (no_pager || !command->paged || &out != &std::cout || !stdoutIsTerminal()) return command->run(inv);
    // The command gets the same invocation with only the output stream replaced. A "--no-pager"
    // after the command word has not been noticed here; runRead, runSearch and runNotify find it
    // among their flags and call noPager on this stream.
    PagedOutput paged(out);
    auto result = command->run(Invocation{warned, rest, in, paged, err, command});
    // Finishes the paged output before the result goes back, so that whatever the caller says
    // about a failure comes after it.
    paged.Finish();
    return result;
}

}  // namespace lm::cli
