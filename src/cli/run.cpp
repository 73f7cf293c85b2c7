#include "cli/run.hpp"

#include <fmt/format.h>

#include "base/terminal_text.hpp"
#include "config/config.hpp"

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

// Commands whose handlers are not in this build yet answer plainly instead of pretending.
Result<void> notYet(const std::string& word) {
    return fail(fmt::format("lm {}: 此版本尚未提供该命令\n运行 `lm help` 查看用法", word));
}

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

Result<void> runTUI(const Context&, std::ostream&) {
    auto client = newClient();
    if (!client) return tl::unexpected(client.error());
    return fail("终端界面尚未提供，请先使用命令行（运行 `lm help` 查看用法）");
}

Result<void> runMe(const Context& ctx, std::ostream& out) {
    return withClient(ctx, [&](api::Client& client) -> Result<void> {
        auto user = client.CurrentUser(ctx);
        if (!user) return tl::unexpected(user.error());
        out << fmt::format("{}  TL{}  未读通知:{}\n", SafeLine(user->Username), user->TrustLevel,
                           user->UnreadNotifications);
        return {};
    });
}

Result<void> Run(const Context& ctx, const Args& args, std::istream& in, std::ostream& out, std::ostream&) {
    if (args.empty()) return runTUI(ctx, out);
    const std::string& word = args[0];
    const Args rest(args.begin() + 1, args.end());
    if (word == "tui") return runTUI(ctx, out);
    if (word == "help" || word == "--help" || word == "-h") {
        printUsage(out);
        return {};
    }
    if (word == "version" || word == "--version") {
        out << kVersion << '\n';
        return {};
    }
    if (word == "me") return runMe(ctx, out);
    if (word == "login") return runLogin(ctx, rest, in, out);
    if (word == "logout") return runLogout(out);
    if (word == "categories" || word == "latest" || word == "category" || word == "read" || word == "search" ||
        word == "notify" || word == "open" || word == "reply" || word == "new" || word == "like" || word == "coin")
        return notYet(word);
    return fail(fmt::format("未知命令: {}\n运行 `lm help` 查看用法", word));
}

}  // namespace lm::cli
