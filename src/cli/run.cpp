#include "cli/run.hpp"

#include <fmt/format.h>

#include "base/terminal_text.hpp"
#include "cli/coin_commands.hpp"
#include "cli/helpers.hpp"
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
    "  lm tui\n";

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
    {"coin", runCoin},
};

}  // namespace

void printUsage(std::ostream& out) { out << kUsage; }

Result<std::unique_ptr<api::Client>> newClient() {
    auto cfg = config::Load();
    if (!cfg) return tl::unexpected(cfg.error());
    return api::NewClient(cfg->BaseURL, cfg->SessionPath());
}

Result<void> withClient(const Context&, const std::function<Result<void>(api::Client&)>& action) {
    auto client = newClient();
    if (!client) return tl::unexpected(client.error());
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

Result<void> Run(const Context& ctx, const Args& args, std::istream& in, std::ostream& out, std::ostream&) {
    const Args rest = args.empty() ? Args{} : Args(args.begin() + 1, args.end());
    const Invocation inv{ctx, rest, in, out};
    if (args.empty()) return runTUI(inv);
    if (Handler run = findCommand(kCommands, args[0])) return run(inv);
    return fail(fmt::format("未知命令: {}\n运行 `lm help` 查看用法", args[0]));
}

}  // namespace lm::cli
