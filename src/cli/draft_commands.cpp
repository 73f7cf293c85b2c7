// `lm drafts`: the drafts kept under the cache directory, by the UI and by a failed `lm reply`.
#include <fmt/format.h>

#include "base/strings.hpp"
#include "base/terminal_text.hpp"
#include "cli/draft_list.hpp"
#include "cli/flags.hpp"
#include "cli/helpers.hpp"
#include "cli/person.hpp"
#include "cli/person_printers.hpp"
#include "cli/run.hpp"
#include "config/config.hpp"
#include "editor/drafts.hpp"

namespace lm::cli {

// A config that fails to load and one without a cache directory both give an empty string, so
// callers must test for empty before using the path.
std::string draftsDir() {
    auto cfg = config::Load();
    if (!cfg || cfg->CacheDir.empty()) return {};
    return cfg->CacheDir + "/drafts";
}

namespace {

// The first line with text, safe for the terminal.
std::string firstLine(std::string_view text) {
    // Blank lines are skipped one at a time: "\n  \nhello\nbye" gives "hello". A last line without
    // a newline ends the loop, because there is nothing left to remove.
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const std::string_view line = TrimSpace(text.substr(0, nl));
        if (!line.empty()) return SafeLine(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return "(空)";
}

}  // namespace

void printDrafts(std::ostream& out, const std::vector<editor::DraftFile>& drafts) {
    if (ForPerson()) {
        std::vector<std::vector<std::string>> rows;
        rows.reserve(drafts.size());
        for (const auto& d : drafts) {
            rows.push_back({editor::DescribeTarget(d.target), personTime(Time::FromUnix(d.modified)), firstLine(d.text),
                            SafeLine(d.path)});
        }
        // `free` is a zero-based column, so 2 is the draft's first line, the cell that gives way
        // when the terminal is narrow.
        out << layoutTable(rows, {.free = 2, .rightAligned = {}, .gap = 2}, TerminalColumns());
        return;
    }
    for (const auto& d : drafts) {
        // Cutting and padding to the same 40 keeps the path column aligned, as a cut text already
        // counts its "…" within the limit.
        out << fmt::format("{}  {}  {}  {}\n", padRight(editor::DescribeTarget(d.target), 14),
                           padRight(formatTime(Time::FromUnix(d.modified)), 11),
                           padRight(truncate(firstLine(d.text), 40), 40), SafeLine(d.path));
    }
}

Result<void> runDrafts(const Invocation& inv) {
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, inv); !parsed) return parsed;
    const std::string dir = draftsDir();
    if (dir.empty()) return fail("没有缓存目录");
    // An empty --delete value counts as not given and falls through to the listing. The reference
    // points into `flags`, which outlives its use here.
    if (const std::string& path = flags.Text("delete"); !path.empty()) {
        if (auto removed = editor::DeleteDraft(dir, path); !removed) return removed;
        inv.out << fmt::format("已删除草稿: {}\n", SafeLine(path));
        return {};
    }
    auto drafts = editor::ListDrafts(dir);
    // A listing that fails is an error, whereas an empty listing is a success with its own
    // message.
    if (!drafts) return tl::unexpected(drafts.error());
    if (drafts->empty()) {
        inv.out << "没有草稿\n";
        return {};
    }
    printDrafts(inv.out, *drafts);
    return {};
}

}  // namespace lm::cli
