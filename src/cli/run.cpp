#include "cli/run.hpp"

#include <iostream>
#include <unistd.h>

#include <fmt/format.h>

#include "base/terminal_text.hpp"
#include "cli/coin_commands.hpp"
#include "cli/completion.hpp"
#include "cli/helpers.hpp"
#include "cli/pager.hpp"
#include "config/config.hpp"
#include "tui/app.hpp"

namespace lm::cli {
namespace {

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
    "  lm tui\n"
    "  lm unread [--page N] [--json]\n"
    "  lm new-topics [--page N] [--json]\n"
    "  lm top [--period daily|weekly|monthly|quarterly|yearly|all] [--page N] [--json]\n"
    "  lm messages [--page N] [--json]\n"
    "  lm read --all <topic-id> [--json]\n"
    "  lm login [--username NAME] [--password-stdin] [--otp CODE|--backup-code CODE]\n"
    "  lm like <topic-id>#<N> [--yes]\n"
    "  lm new --title TITLE [--category ID|SLUG|NAME] [--body TEXT|--file PATH] [--yes]\n"
    "  lm reply --quote N [--body TEXT|--file PATH] [--yes] <topic-id>\n"
    "  lm edit [--body TEXT|--file PATH] [--reason TEXT] [--yes] <post>\n"
    "  lm delete [--recover] [--yes] <post>\n"
    "  lm bookmark [--name TEXT] [--remove] [--yes] <post>\n"
    "  lm bookmarks [--page N] [--json]\n"
    "  lm watch [--level watching|tracking|normal|muted] [--yes] <topic-id>\n"
    "  lm message --to USER[,USER...] --title TITLE [--body TEXT|--file PATH] [--yes]\n"
    "  lm vote [--poll NAME] [--remove] [--yes] <post> [<option>...]\n"
    "  lm react [--yes] <post> <emoji>\n";

Result<void> runHelp(const Invocation& inv) {
    printUsage(inv.out);
    return {};
}

Result<void> runVersion(const Invocation& inv) {
    inv.out << kVersion << '\n';
    return {};
}

// Help, version and unknown words are answered without reading any file.
constexpr Command kCommands[] = {
    {"tui", runTUI},
    {"help", runHelp},
    {"--help", runHelp},
    {"-h", runHelp},
    {"version", runVersion},
    {"--version", runVersion},
    {"me", runMe},
    {"login", runLogin},
    {"logout", runLogout},
    {"categories", runCategories},
    {"latest", runLatest},
    {"category", runCategory},
    {"read", runRead},
    {"search", runSearch},
    {"notify", runNotify},
    {"open", runOpen},
    {"reply", runReply},
    {"new", runNewTopic},
    {"like", runLike},
    {"unread", runUnread},
    {"new-topics", runNewTopics},
    {"top", runTop},
    {"messages", runMessages},
    {"coin", runCoin},
    {"completion", runCompletion},
    // A member's writes beyond replying (member_commands.cpp).
    {"edit", runEdit},
    {"delete", runDelete},
    {"bookmark", runBookmark},
    {"bookmarks", runBookmarks},
    {"watch", runWatch},
    {"message", runMessage},
    {"vote", runVote},
    {"react", runReact},
};

// The commands whose output may be long enough for a pager.
constexpr std::string_view kPagedCommands[] = {"latest", "unread", "new-topics", "top", "messages",
                                               "categories", "category", "read", "search", "notify",
                                               "bookmarks"};

bool isPagedCommand(std::string_view word) {
    for (auto w : kPagedCommands)
        if (w == word) return true;
    return false;
}

}  // namespace

void printUsage(std::ostream& out) { out << kUsage; }

std::span<const Command> commands() { return kCommands; }

Result<std::unique_ptr<api::Client>> newClient() {
    auto cfg = config::Load();
    if (!cfg) return tl::unexpected(cfg.error());
    return api::NewClient(cfg->BaseURL, cfg->SessionPath());
}

void announceRateLimits(api::Client& client) {
    if (!isatty(STDERR_FILENO)) return;
    client.SetRateLimitHook([](int seconds) {
        // One write per line: chunk requests on two threads may wait at the same time.
        const std::string line = fmt::format("论坛限流，{} 秒后重试...\n", seconds);
        (void)!::write(STDERR_FILENO, line.data(), line.size());
    });
}

Result<void> withClient(const Context&, const std::function<Result<void>(api::Client&)>& action) {
    auto client = newClient();
    if (!client) return tl::unexpected(client.error());
    announceRateLimits(**client);
    return action(**client);
}

Result<void> runTUI(const Invocation& inv) {
    auto client = newClient();
    if (!client) return tl::unexpected(client.error());
    return tui::Run(inv.ctx, std::shared_ptr<api::Client>(std::move(*client)), openBrowser, saveDraft);
}

Result<void> runMe(const Invocation& inv) {
    return withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        auto user = client.CurrentUser(inv.ctx);
        if (!user) return tl::unexpected(user.error());
        inv.out << fmt::format("{}  TL{}  未读通知:{}\n", SafeLine(user->Username), user->TrustLevel,
                               user->UnreadNotifications);
        return {};
    });
}

Result<void> Run(const Context& ctx, const Args& given, std::istream& in, std::ostream& out, std::ostream& err) {
    // "--no-pager" in front of the command word, as git takes it.
    const bool no_pager = !given.empty() && given[0] == "--no-pager";
    const Args& args = no_pager ? Args(given.begin() + 1, given.end()) : given;
    const Args rest = args.empty() ? Args{} : Args(args.begin() + 1, args.end());
    const Context warned = ctx.WithWarnings([&err](std::string_view line) { err << SafeLine(line) << '\n'; });
    const Invocation inv{warned, rest, in, out, err};
    if (args.empty()) return runTUI(inv);
    Handler run = findCommand(kCommands, args[0]);
    if (!run) return fail(fmt::format("未知命令: {}\n运行 `lm help` 查看用法", args[0]));
    // Only this process's own standard output can be a terminal; a stream a caller passes never pages.
    if (no_pager || !isPagedCommand(args[0]) || &out != &std::cout || !stdoutIsTerminal()) return run(inv);
    PagedOutput paged(out);
    auto result = run(Invocation{warned, rest, in, paged, err});
    paged.Finish();
    return result;
}

}  // namespace lm::cli
