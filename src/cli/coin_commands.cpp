/*
 * Routes the words after `lm coin` through one constexpr table and handles exchange authorisation
 * itself. runCoin looks up the first word, strips it, and passes the remaining words and the
 * matched record to the handler, which builds its FlagSet from that Invocation. The reports then
 * reach the exchange through withCoinClient, which loads the configuration and the stored session
 * again on each call. runCoinAuth works on the session store directly, and its login needs a
 * stored forum session first. The session file links the commands: login writes it, newCoinClient
 * opens a client from it, logout deletes it.
 */
#include "cli/coin_commands.hpp"

#include <ctime>

#include <fmt/format.h>

#include "api/session_store.hpp"
#include "base/terminal_text.hpp"
#include "cli/flags.hpp"
#include "coin/auth.hpp"
#include "config/config.hpp"

namespace lm::cli {
namespace {

constexpr const char* kCoinUsage =
    "Larkmoor Coin CLI\n"
    "\n"
    "用法:\n"
    "  lm coin auth login|status|logout\n"
    "  lm coin me [--refresh] [--json]\n"
    "  lm coin markets [--category ID] [--query TEXT] [--page N] [--limit N] [--json]\n"
    "  lm coin market <symbol-or-query> [--range 1d|5d|1mo|6mo|1y|5y] [--json]\n"
    "  lm coin positions [--json]\n"
    "  lm coin orders [--json]\n"
    "  lm coin wallet [--json]\n"
    "  lm coin ledger [--category ID] [--page N] [--limit N] [--json]\n"
    "  lm coin reward today [--json]\n"
    "  lm coin order-preview <symbol> --side long|short --qty QTY [--leverage N] [--high-risk] [--json]\n"
    "  lm coin long <symbol> --qty QTY [--leverage N] [--tp PRICE] [--sl PRICE] [--yes] [--json]\n"
    "  lm coin short <symbol> --qty QTY [--leverage N] [--high-risk] [--yes] [--json]\n"
    "  lm coin close <symbol> --all|--qty QTY [--side long|short] [--yes] [--json]\n"
    "\n"
    "说明:\n"
    "  先运行 lm login 登录论坛，再运行 lm coin auth login 授权交易所。\n"
    "  交易写操作默认会确认；脚本或 agent 明确授权后可加 --yes。\n";

Result<void> runCoinHelp(const Invocation& inv) {
    printCoinUsage(inv.out);
    return {};
}

// Both directions share runCoinOpen; the command word fixes the side, which is why kOpenFlags has
// no --side.
Result<void> runCoinLong(const Invocation& inv) { return runCoinOpen(inv, "long"); }
Result<void> runCoinShort(const Invocation& inv) { return runCoinOpen(inv, "short"); }

// The fields are name, kind, placeholder, help text, default and, for a closed choice, the
// accepted words separated by spaces. Flags used by several commands are defined once here and
// copied into each list.
constexpr CommandFlag kJSON{"json", FlagKind::Switch, "", "以 JSON 输出"};
constexpr CommandFlag kQty{"qty", FlagKind::Text, "QTY", "数量"};
constexpr CommandFlag kLeverage{"leverage", FlagKind::Int, "N", "杠杆倍数", "1"};
constexpr CommandFlag kHighRisk{"high-risk", FlagKind::Switch, "", "开启天台模式（更高杠杆）"};
constexpr CommandFlag kYes{"yes", FlagKind::Switch, "", "不再确认"};
constexpr CommandFlag kPage{"page", FlagKind::Int, "N", "页码", "1"};
constexpr CommandFlag kLimit{"limit", FlagKind::Int, "N", "每页条数", "20"};

constexpr CommandFlag kJSONOnly[] = {kJSON};
constexpr CommandFlag kMeFlags[] = {{"refresh", FlagKind::Switch, "", "刷新报价"}, kJSON};
constexpr CommandFlag kMarketsFlags[] = {
    {"category", FlagKind::Text, "ID", "市场分类", "tradable"}, {"query", FlagKind::Text, "TEXT", "搜索词"},
    kPage, kLimit, kJSON};
constexpr CommandFlag kMarketFlags[] = {
    {"range", FlagKind::Text, "1d|5d|1mo|6mo|1y|5y", "走势范围", "1d", "1d 5d 1mo 6mo 1y 5y"}, kJSON};
constexpr CommandFlag kLedgerFlags[] = {{"category", FlagKind::Text, "ID", "账本分类", "activity"}, kPage, kLimit, kJSON};
// The preview's command word names no direction, so the side is a flag here and is long unless
// given.
constexpr CommandFlag kPreviewFlags[] = {
    {"side", FlagKind::Text, "long|short", "方向", "long", "long short"}, kQty, kLeverage, kHighRisk, kJSON};
constexpr CommandFlag kOpenFlags[] = {
    kQty, kLeverage, kHighRisk, {"tp", FlagKind::Text, "PRICE", "止盈价"}, {"sl", FlagKind::Text, "PRICE", "止损价"},
    kYes, kJSON};
// The default of --side is empty, unlike the preview's: findPosition narrows by side only when one
// is given, and a default of long would rule out a held short.
constexpr CommandFlag kCloseFlags[] = {
    kQty, {"all", FlagKind::Switch, "", "全部平仓"}, {"side", FlagKind::Text, "long|short", "持仓方向", "", "long short"},
    kYes, kJSON};

// Words compare exactly; nothing here reads the configuration.
constexpr Command kCoinCommands[] = {
    {.word = "-h", .run = runCoinHelp},
    {.word = "help", .run = runCoinHelp},
    {.word = "--help", .run = runCoinHelp},
    {.word = "auth", .run = runCoinAuth, .args = "login|status|logout", .values = ArgValues::Words,
     .words = "login status logout"},
    {.word = "me", .run = runCoinMe, .flags = kMeFlags},
    {.word = "markets", .run = runCoinMarkets, .flags = kMarketsFlags},
    {.word = "market", .run = runCoinMarket, .args = "<symbol-or-query>", .flags = kMarketFlags,
     .values = ArgValues::Markets},
    {.word = "positions", .run = runCoinPositions, .flags = kJSONOnly},
    {.word = "orders", .run = runCoinOrders, .flags = kJSONOnly},
    {.word = "wallet", .run = runCoinWallet, .flags = kJSONOnly},
    {.word = "ledger", .run = runCoinLedger, .flags = kLedgerFlags},
    {.word = "reward", .run = runCoinReward, .args = "today", .flags = kJSONOnly, .values = ArgValues::Words,
     .words = "today"},
    {.word = "rewards", .run = runCoinReward, .args = "today", .flags = kJSONOnly, .values = ArgValues::Words,
     .words = "today"},
    {.word = "order-preview", .run = runCoinOrderPreview, .args = "<symbol>", .flags = kPreviewFlags,
     .values = ArgValues::Markets},
    {.word = "preview", .run = runCoinOrderPreview, .args = "<symbol>", .flags = kPreviewFlags,
     .values = ArgValues::Markets},
    {.word = "long", .run = runCoinLong, .args = "<symbol>", .flags = kOpenFlags, .values = ArgValues::Markets},
    {.word = "short", .run = runCoinShort, .args = "<symbol>", .flags = kOpenFlags, .values = ArgValues::Markets},
    {.word = "close", .run = runCoinClose, .args = "<symbol>", .flags = kCloseFlags, .values = ArgValues::Markets},
};

// "2006-01-02 15:04:05" in the local zone.
std::string formatExpiry(const Time& t) {
    // The offset stored in `t` plays no part: its seconds already count from the UTC epoch, and
    // localtime_r applies the machine's own zone.
    const auto when = static_cast<std::time_t>(t.seconds);
    std::tm local{};
    // localtime_r returns null when the year does not fit in a tm; a dash then stands in for the
    // date.
    if (!localtime_r(&when, &local)) return "-";
    // tm counts years from 1900 and months from 0, so tm_year 124, tm_mon 2, tm_mday 7 print as
    // 2024-03-07.
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec);
}

void printExpiry(std::ostream& out, const coin::Session& session) {
    // The zero time means the session carries no expiry, and then no line is written.
    if (!session.ExpiresAt.IsZero()) out << "token 过期时间: " << formatExpiry(session.ExpiresAt) << '\n';
}

}  // namespace

void printCoinUsage(std::ostream& out) { out << kCoinUsage; }

// The span points into a constant with static storage, so callers may keep it for the life of the
// process.
std::span<const Command> coinCommands() { return kCoinCommands; }

Result<void> runCoin(const Invocation& inv) {
    // Has to come first: begin() + 1 and args[0] below need at least one word. A bare `lm coin`
    // prints the usage and succeeds.
    if (inv.args.empty()) return runCoinHelp(inv);
    const Args rest(inv.args.begin() + 1, inv.args.end());
    if (const Command* command = findCommand(kCoinCommands, inv.args[0])) {
        // Only help and auth declare no flags, and their handlers build no FlagSet, so a flag
        // typed after them would otherwise pass without a word.
        if (command->flags.empty()) hintStrayFlag(fmt::format("coin {}", command->word), rest, inv.err);
        return command->run(Invocation{inv.ctx, rest, inv.in, inv.out, inv.err, command, "coin"});
    }
    return fail(fmt::format("未知 coin 命令: {}\n运行 `lm coin help` 查看用法", inv.args[0]));
}

// A non-empty `leading` wins and later positionals are ignored. In `lm coin market --range 5d BTC`
// no symbol leads, so BTC comes from the positionals. With neither, the result is empty and the
// caller has to refuse it.
std::string coinSymbol(const std::string& leading, const FlagSet& flags) {
    if (!leading.empty() || flags.Args().empty()) return leading;
    return flags.Args().front();
}

Result<coin::StoredClient> newCoinClient() {
    auto cfg = config::Load();
    if (!cfg) return tl::unexpected(cfg.error());
    return coin::NewClientFromStore(cfg->CoinBaseURL, cfg->CoinSessionPath());
}

// The client lives in `stored`, in this frame, so the action must not keep the reference after it
// returns. If the configuration or session fails to load, the action is not run.
Result<void> withCoinClient(const Context&, const std::function<Result<void>(coin::Client&)>& action) {
    auto stored = newCoinClient();
    if (!stored) return tl::unexpected(stored.error());
    return action(*stored->client);
}

// Does not go through newCoinClient, since login must work before any exchange session exists.
// Words after the first are not looked at.
Result<void> runCoinAuth(const Invocation& inv) {
    if (inv.args.empty()) return fail("用法: lm coin auth login|status|logout");
    auto cfg = config::Load();
    if (!cfg) return tl::unexpected(cfg.error());
    const coin::Store store{cfg->CoinSessionPath()};
    const std::string& word = inv.args[0];

    if (word == "login") {
        // The earlier session stays in place unless the new one is complete.
        auto forum = api::SessionStore{cfg->SessionPath()}.Load();
        // The exchange login is made from the forum session's user name and cookies, so without a
        // loadable forum session nothing is sent to the exchange.
        if (!forum) return tl::unexpected(forum.error());
        const coin::ForumLogin login{forum->BaseURL, forum->Username, api::cookiesForJar(forum->Cookies)};
        auto session = coin::LoginWithForumSession(inv.ctx, cfg->CoinBaseURL, cfg->BaseURL, login);
        if (!session) return tl::unexpected(session.error());
        // Saved before anything is printed: the success message appears only once the session is
        // stored.
        if (auto saved = store.Save(*session); !saved) return saved;
        inv.out << "LMC 交易所已授权: " << SafeLine(session->Username) << '\n';
        printExpiry(inv.out, *session);
        return {};
    }
    if (word == "status") {
        auto session = store.Load();
        if (!session) return tl::unexpected(session.error());
        // An empty token counts as not authorised. That is an answer to the question, not a
        // failure, so the command still succeeds.
        if (session->Token.empty()) {
            inv.out << "未授权 LMC 交易所\n";
            return {};
        }
        // Only shown, never compared with the clock: the exchange decides whether the token still holds.
        inv.out << "已授权: " << SafeLine(session->Username) << "  base=" << SafeLine(session->BaseURL) << '\n';
        printExpiry(inv.out, *session);
        return {};
    }
    if (word == "logout") {
        if (auto removed = store.Delete(); !removed) return removed;
        inv.out << "已删除 LMC 交易所授权\n";
        return {};
    }
    return fail(fmt::format("未知 auth 命令: {}", word));
}

}  // namespace lm::cli
