// Topic lists and categories: latest, category, categories.
#include "cli/flags.hpp"
#include "cli/helpers.hpp"
#include "cli/pager.hpp"
#include "cli/printers.hpp"
#include "cli/run.hpp"

namespace lm::cli {

Result<void> runLatest(const Invocation& inv) {
    FlagSet flags("latest");
    auto& replied = flags.Bool("replied", false, "latest replied");
    auto& page = flags.Int("page", 0, "page number");
    auto& json = flags.Bool("json", false, "json output");
    auto& no_pager = flags.Bool("no-pager", false, "do not page the output");
    if (auto parsed = flags.Parse(inv.args); !parsed) return parsed;
    if (no_pager) noPager(inv.out);
    return withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        auto topics = replied ? client.LatestRepliedPage(inv.ctx, page) : client.LatestCreatedPage(inv.ctx, page);
        if (!topics) return tl::unexpected(topics.error());
        if (json) return writeJSON(inv.out, *topics);
        printTopics(inv.out, model::items(topics->Topics));
        return {};
    });
}

Result<void> runCategory(const Invocation& inv) {
    FlagSet flags("category");
    auto& page = flags.Int("page", 0, "page number");
    auto& json = flags.Bool("json", false, "json output");
    auto& no_pager = flags.Bool("no-pager", false, "do not page the output");
    if (auto parsed = flags.Parse(inv.args); !parsed) return parsed;
    if (no_pager) noPager(inv.out);
    if (flags.Args().empty()) return fail("用法: lm category <id-or-slug>");
    const std::string wanted = flags.Args()[0];
    return withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        auto category = client.ResolveCategory(inv.ctx, wanted);
        if (!category) return tl::unexpected(category.error());
        auto topics = client.CategoryTopics(inv.ctx, page, *category);
        if (!topics) return tl::unexpected(topics.error());
        if (json) return writeJSON(inv.out, *topics);
        printCategoryHeader(inv.out, *category);
        printTopics(inv.out, model::items(topics->Topics));
        return {};
    });
}

Result<void> runCategories(const Invocation& inv) {
    return withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        auto categories = client.Categories(inv.ctx);
        if (!categories) return tl::unexpected(categories.error());
        printCategories(inv.out, *categories);
        return {};
    });
}

}  // namespace lm::cli
