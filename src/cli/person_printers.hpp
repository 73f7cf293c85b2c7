#pragma once
// The forms of the forum printers for a person at a terminal (see person.hpp): columns aligned by
// display width, the widest free-text column cut with "…" so that no line wraps at the terminal's
// width, titles decoded, posts rendered for reading. printers.cpp hands over to these when ForPerson().
#include <ostream>
#include <string>
#include <vector>

#include "model/member_records.hpp"
#include "model/records.hpp"

namespace lm::cli {

struct PersonLayout {
    int columns = 80;
    bool styled = true;
};
PersonLayout personLayout();

void printTopicsForPerson(std::ostream& out, const std::vector<model::Topic>& topics, const PersonLayout& layout);
void printCategoriesForPerson(std::ostream& out, const std::vector<model::Category>& categories,
                              const PersonLayout& layout);
void printTopicHeaderForPerson(std::ostream& out, const model::TopicDetail& topic, const PersonLayout& layout);
void printPostsForPerson(std::ostream& out, const std::vector<model::Post>& posts, const PersonLayout& layout);
void printSearchForPerson(std::ostream& out, const model::SearchResponse& reply, const PersonLayout& layout);
// The member's bookmarks: topic id, post number, decoded title (cut to fit), name.
void printBookmarksForPerson(std::ostream& out, const std::vector<model::Bookmark>& bookmarks,
                             const PersonLayout& layout);
// "回应: ❤️×3 👍×1" (emoji where the name is known), "回应: 无" for none.
std::string reactionsForPerson(const std::vector<model::Reaction>& reactions);
void printNotificationsForPerson(std::ostream& out, const std::vector<model::Notification>& notifications,
                                 const PersonLayout& layout);

// Rows of cells as aligned columns joined by `gap` spaces: every column as wide as its widest cell
// (display width), the cells of `rightAligned` columns padded on the left; the `free` column (or none
// when out of range) is narrowed, its cells cut with "…", until every line fits in `columns`. Trailing
// spaces are dropped; each row ends with a line feed.
struct TableSpec {
    std::size_t free = static_cast<std::size_t>(-1);
    std::vector<bool> rightAligned;
    int gap = 1;
};
std::string layoutTable(const std::vector<std::vector<std::string>>& rows, const TableSpec& spec, int columns);

// "15:04" today, "01-02 15:04" in this year, "2013-02-04 20:26" in another; "-" for the zero time.
// A local time as the lists show it: "15:04" today, "01-02 15:04" otherwise, with the year first
// ("2013-02-04 20:26") for another year when `year_when_other` is set.
std::string formatLocalTime(const Time& t, bool year_when_other);
std::string personTime(const Time& t);

}  // namespace lm::cli
