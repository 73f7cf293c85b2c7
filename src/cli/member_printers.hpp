#pragma once
// Text printers of the member's records: polls, bookmarks, reactions. Like printers.hpp they never
// fetch and pass every network field through SafeLine before it is shown.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "model/member_records.hpp"

namespace lm::cli {

// A poll under its post: its name and voters, then each option by its position with its votes, the
// member's own votes (`mine`, option ids) marked.
std::string pollText(const model::Poll& poll, const std::vector<std::string>& mine);
// The option ids the member voted for in the poll named `name`, from a post's polls_votes.
std::vector<std::string> ownVotes(const std::optional<model::JsonObject>& votes, const std::string& name);
// Every poll of a post, each after an empty line; "" for a post without one.
std::string postPollsText(const model::List<model::Poll>& polls, const std::optional<model::JsonObject>& votes);

// One line per bookmark: topic id, post number, title, name.
void printBookmarks(std::ostream& out, const std::vector<model::Bookmark>& bookmarks);

// "reactions: heart:2 +1:1" (the line `lm read` shows under a post), or "reactions: 无".
std::string reactionsLine(const model::List<model::Reaction>& reactions);

}  // namespace lm::cli
