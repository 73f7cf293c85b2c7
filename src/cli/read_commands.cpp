// Reading: read, search, notify, open.
#include <fmt/format.h>

#include "cli/flags.hpp"
#include "cli/helpers.hpp"
#include "cli/pager.hpp"
#include "cli/printers.hpp"
#include "cli/run.hpp"

namespace lm::cli {

Result<void> runRead(const Invocation& inv) {
    FlagSet flags("read");
    auto& json = flags.Bool("json", false, "json output");
    auto& no_pager = flags.Bool("no-pager", false, "do not page the output");
    if (auto parsed = flags.Parse(inv.args); !parsed) return parsed;
    if (no_pager) noPager(inv.out);
    if (flags.Args().empty()) return fail("用法: lm read <topic-id>");
    auto id = parseDecimal(flags.Args()[0]);
    if (!id) return wrap("无效 topic id: ", id.error());
    return withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        auto topic = client.Topic(inv.ctx, *id);
        if (!topic) return tl::unexpected(topic.error());
        if (json) return writeJSON(inv.out, *topic);
        printTopic(inv.out, *topic);
        return {};
    });
}

Result<void> runSearch(const Invocation& inv) {
    FlagSet flags("search");
    auto& json = flags.Bool("json", false, "json output");
    auto& no_pager = flags.Bool("no-pager", false, "do not page the output");
    if (auto parsed = flags.Parse(inv.args); !parsed) return parsed;
    if (no_pager) noPager(inv.out);
    if (flags.Args().empty()) return fail("用法: lm search <query>");
    const std::string query = fmt::format("{}", fmt::join(flags.Args(), " "));
    return withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        auto reply = client.Search(inv.ctx, query);
        if (!reply) return tl::unexpected(reply.error());
        if (json) return writeJSON(inv.out, *reply);
        printSearch(inv.out, *reply);
        return {};
    });
}

Result<void> runNotify(const Invocation& inv) {
    FlagSet flags("notify");
    auto& json = flags.Bool("json", false, "json output");
    auto& no_pager = flags.Bool("no-pager", false, "do not page the output");
    auto& mark_read = flags.Bool("mark-read", false, "mark notifications read");
    auto& yes = flags.Bool("yes", false, "skip confirmation");
    if (auto parsed = flags.Parse(inv.args); !parsed) return parsed;
    // The question after the list must be seen before the answer is read.
    if (no_pager || mark_read) noPager(inv.out);
    return withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        auto notifications = client.Notifications(inv.ctx);
        if (!notifications) return tl::unexpected(notifications.error());
        if (json) {
            if (auto written = writeJSON(inv.out, *notifications); !written) return written;
        } else {
            printNotifications(inv.out, *notifications);
        }
        if (!mark_read) return {};
        if (!yes && !confirm(inv.in, inv.out, "确认标记所有通知为已读？")) return fail("已取消");
        if (auto marked = client.MarkNotificationsRead(inv.ctx); !marked) return marked;
        inv.out << "已标记通知为已读\n";
        return {};
    });
}

// No flag parser: every argument is positional.
Result<void> runOpen(const Invocation& inv) {
    if (inv.args.empty()) return fail("用法: lm open <topic-id>");
    auto id = parseDecimal(inv.args[0]);
    if (!id) return tl::unexpected(id.error());
    return withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        const std::string url = fmt::format("{}/t/topic/{}", client.BaseURL(), *id);
        auto opened = openBrowser(url);
        // Without a browser the address is still what the user came for.
        if (!opened) inv.out << url << '\n';
        return opened;
    });
}

}  // namespace lm::cli
