// Topic lists and categories: latest, unread, new-topics, top, messages, category, categories.
#include <algorithm>

#include <fmt/format.h>

#include "base/terminal_text.hpp"
#include "cli/completion.hpp"
#include "cli/flags.hpp"
#include "cli/helpers.hpp"
#include "cli/login_check.hpp"
#include "cli/person.hpp"
#include "cli/pager.hpp"
#include "cli/printers.hpp"
#include "cli/run.hpp"

namespace lm::cli {
namespace {

// One page of a topic list as `lm latest` prints it: the page as JSON, or one line per topic. For a
// person, an empty page after the first says so on stderr.
Result<void> printPage(const Invocation& inv, const Result<model::TopicPage>& topics, bool json, std::int64_t page) {
    // Taking the whole Result lets a caller pass the client call straight in. A failed fetch
    // leaves here, before a byte reaches inv.out.
    if (!topics) return tl::unexpected(topics.error());
    if (json) return writeJSON(inv.out, *topics);
    const auto& shown = model::items(topics->Topics);
    printTopics(inv.out, shown);
    // Pages count from 0, so an empty page 3 gets the note and an empty page 0 does not. Writing
    // it to inv.err keeps inv.out to the list itself.
    if (shown.empty() && page > 0 && ForPerson()) inv.err << "没有更多主题\n" << std::flush;
    return {};
}

// For a person, a page number below 0 is a mistake to point out, not a request to send.
Result<void> checkPage(std::int64_t page, bool json) {
    // A script, or anyone using --json, gets past this check: page -1 fails for a person but goes
    // on to the client unchanged with --json.
    if (page < 0 && !json && ForPerson()) return fail("页码不能小于 0");
    return {};
}

// A list command with --page and --json and nothing else.
Result<void> runPagedList(const Invocation& inv,
                          Result<model::TopicPage> (api::Client::*list)(const Context&, std::int64_t)) {
    // The member pointer is the sole difference between the commands that share this body. Page
    // and login are checked before the pager is touched or the list is asked for, so those
    // refusals cost no list request.
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, inv); !parsed) return parsed;
    const std::int64_t page = flags.Number("page");
    const bool json = flags.Switch("json");
    const bool no_pager = flags.Switch("no-pager");
    if (auto checked = checkPage(page, json); !checked) return checked;
    if (auto stored = requireLogin(); !stored) return stored;
    if (no_pager) noPager(inv.out);
    return withClient(inv.ctx,
                      [&](api::Client& client) { return printPage(inv, (client.*list)(inv.ctx, page), json, page); });
}

// Whether `value` is one of the values the command's record offers for the flag.
bool offered(const Invocation& inv, std::string_view flag, std::string_view value) {
    // Without a command record there are no choices to compare with, so every value counts as not
    // offered.
    if (!inv.command) return false;
    for (const auto& f : inv.command->flags) {
        if (f.name != flag) continue;
        // Walks the space-separated choices without copying. For "daily weekly" the space is at 5,
        // so "daily" is compared, six characters are dropped and "weekly" is left. The match is
        // exact: "week" does not pass for "weekly".
        for (std::string_view rest = f.choices; !rest.empty();) {
            const auto space = rest.find(' ');
            if (rest.substr(0, space) == value) return true;
            // The last word has no space after it. Without this break, npos + 1 would wrap to 0,
            // nothing would be removed and the loop would never end.
            if (space == std::string_view::npos) break;
            rest.remove_prefix(space + 1);
        }
    }
    return false;
}

}  // namespace

Result<void> runLatest(const Invocation& inv) {
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, inv); !parsed) return parsed;
    const bool replied = flags.Switch("replied");
    const std::int64_t page = flags.Number("page");
    const bool json = flags.Switch("json");
    const bool no_pager = flags.Switch("no-pager");
    if (auto checked = checkPage(page, json); !checked) return checked;
    if (no_pager) noPager(inv.out);
    return withClient(inv.ctx, [&](api::Client& client) {
        // Just the chosen branch of the conditional runs, so one page is requested whichever order
        // is wanted.
        return printPage(inv, replied ? client.LatestRepliedPage(inv.ctx, page) : client.LatestCreatedPage(inv.ctx, page),
                         json, page);
    });
}

// Unread, new topics and messages all go through runPagedList and so need a stored login, which
// runLatest, runTop and runCategory do not ask for.
Result<void> runUnread(const Invocation& inv) { return runPagedList(inv, &api::Client::UnreadPage); }

Result<void> runNewTopics(const Invocation& inv) { return runPagedList(inv, &api::Client::NewTopicsPage); }

Result<void> runMessages(const Invocation& inv) {
    return runPagedList(inv, &api::Client::PrivateMessagesPage);
}

Result<void> runTop(const Invocation& inv) {
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, inv); !parsed) return parsed;
    const std::string& period = flags.Text("period");
    const std::int64_t page = flags.Number("page");
    const bool json = flags.Switch("json");
    const bool no_pager = flags.Switch("no-pager");
    if (auto checked = checkPage(page, json); !checked) return checked;
    if (no_pager) noPager(inv.out);
    // An empty period skips the check and goes to the client as it is. The accepted words come
    // from the command's record, while the message below spells them out by hand, so a change to
    // one needs the other.
    if (!period.empty() && !offered(inv, "period", period)) {
        return fail(fmt::format("无效的 --period: {}（可选 daily、weekly、monthly、quarterly、yearly、all）", SafeLine(period)));
    }
    return withClient(inv.ctx, [&](api::Client& client) {
        return printPage(inv, client.TopPeriodPage(inv.ctx, period, page), json, page);
    });
}

Result<void> runCategory(const Invocation& inv) {
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, inv); !parsed) return parsed;
    const std::int64_t page = flags.Number("page");
    const bool json = flags.Switch("json");
    const bool no_pager = flags.Switch("no-pager");
    if (auto checked = checkPage(page, json); !checked) return checked;
    if (no_pager) noPager(inv.out);
    if (flags.Args().empty()) return fail("用法: lm category <id-or-slug>");
    const std::string wanted = flags.Args()[0];
    return withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        // The topic request takes the resolved category, not the user's text, so an unknown id or
        // slug ends the command before any topics are asked for.
        auto category = client.ResolveCategory(inv.ctx, wanted);
        if (!category) return tl::unexpected(category.error());
        auto topics = client.CategoryTopics(inv.ctx, page, *category);
        // The header waits until the topics have arrived, so a failed request prints no lone
        // header. It is left out with --json, where it would break the JSON document.
        if (topics && !json) printCategoryHeader(inv.out, *category);
        return printPage(inv, topics, json, page);
    });
}

Result<void> runCategories(const Invocation& inv) {
    return withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        auto categories = client.Categories(inv.ctx);
        if (!categories) return tl::unexpected(categories.error());
        std::vector<std::string> slugs;
        for (const auto& category : *categories) slugs.push_back(category.Slug);
        // Each successful listing also refreshes the category words kept for completion, in the
        // order the forum gave them.
        saveCompletionWords(ArgValues::Categories, slugs);
        printCategories(inv.out, *categories);
        return {};
    });
}

}  // namespace lm::cli
