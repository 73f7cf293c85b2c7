/*
 * Turns polls, reactions and bookmarks into terminal text. postPollsText joins one pollText block
 * per poll and gets the user's own choices from ownVotes. Bookmarks and reactions switch to
 * another layout when ForPerson() holds, while poll text is the same for both kinds of reader.
 */
#include "cli/member_printers.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/terminal_text.hpp"
#include "cli/helpers.hpp"
#include "cli/person.hpp"
#include "cli/person_printers.hpp"
#include "cli/printers.hpp"

namespace lm::cli {

std::string pollText(const model::Poll& poll, const std::vector<std::string>& mine) {
    const std::string name = poll.Name.empty() ? "poll" : poll.Name;
    std::string text = fmt::format("投票 {}（{} 人参与{}）:\n", SafeLine(name), poll.Voters,
                                   poll.Status == "closed" ? "，已结束" : "");
    std::size_t position = 0;
    for (const auto& option : model::items(poll.Options)) {
        // Matched by option id, not by label, so two options with the same text are still told
        // apart.
        const bool voted = std::find(mine.begin(), mine.end(), option.ID) != mine.end();
        // Options are numbered from 1, since position is raised before it is printed.
        text += fmt::format("  {}. {}  {} 票{}\n", ++position, SafeLine(stripHTML(option.Html)), option.Votes,
                            voted ? "  ← 已投" : "");
    }
    return text;
}

std::vector<std::string> ownVotes(const std::optional<model::JsonObject>& votes, const std::string& name) {
    std::vector<std::string> ids;
    if (!votes) return ids;
    const auto it = votes->find(name);
    // A missing name or a value that is not an array means no votes. Entries that are not strings
    // are skipped: ["a", 7] gives just "a".
    if (it == votes->end() || it->second.AsArray() == nullptr) return ids;
    for (const auto& id : *it->second.AsArray()) {
        if (const std::string* text = id.AsString()) ids.push_back(*text);
    }
    return ids;
}

std::string postPollsText(const model::List<model::Poll>& polls, const std::optional<model::JsonObject>& votes) {
    std::string text;
    // The newline in front sets each poll off with a blank line; without polls the result is
    // empty.
    for (const auto& poll : model::items(polls)) text += "\n" + pollText(poll, ownVotes(votes, poll.Name));
    return text;
}

void printBookmarks(std::ostream& out, const std::vector<model::Bookmark>& bookmarks) {
    // Tested before the layout is chosen, so both kinds of reader get the same message.
    if (bookmarks.empty()) {
        out << "没有书签\n";
        return;
    }
    if (ForPerson()) return printBookmarksForPerson(out, bookmarks, personLayout());
    std::string text;
    for (const auto& b : bookmarks) {
        const std::string title = b.FancyTitle.empty() ? b.Title : b.FancyTitle;
        // The widths are minimums: topic 42 is padded to six columns, and a longer number pushes
        // the title right instead of being cut.
        text += fmt::format("{:<6} #{:<4} {}", b.TopicID, b.LinkedPostNumber, SafeLine(title));
        if (!b.Name.empty()) text += fmt::format("  [{}]", SafeLine(b.Name));
        text += '\n';
    }
    out << text;
}

// The plain form puts all on one line, such as "reactions: heart:3 clap:1", and says so when there
// are none.
std::string reactionsLine(const model::List<model::Reaction>& reactions) {
    if (ForPerson()) return reactionsForPerson(model::items(reactions)) + '\n';
    if (model::items(reactions).empty()) return "reactions: 无\n";
    std::string text = "reactions:";
    for (const auto& r : model::items(reactions)) text += fmt::format(" {}:{}", SafeLine(r.ID), r.Count);
    return text + '\n';
}

}  // namespace lm::cli
