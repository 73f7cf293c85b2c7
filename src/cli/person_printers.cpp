/*
 * Turns forum records into text fitted to a terminal. The list printers build rows of cells,
 * passing titles through title and other network text through SafeLine, then hand them to
 * layoutTable, which measures, cuts and pads them; each names the one column that may shrink.
 * Posts and topic titles take another path: render::RenderPost wraps them to the width, and rules
 * separate the posts. Width and styling arrive in a PersonLayout, so one call uses the same values
 * throughout, and no state is kept between calls.
 */
#include "cli/person_printers.hpp"

#include <algorithm>
#include <ctime>
#include <numeric>

#include <fmt/format.h>

#include "base/terminal_text.hpp"
#include "cli/member_printers.hpp"
#include "cli/person.hpp"
#include "cli/printers.hpp"
#include "render/display.hpp"
#include "render/emoji_names.hpp"
#include "render/post_render.hpp"

namespace lm::cli {
namespace {

// SafeLine runs last, so that characters which appear only through decoding pass through it too.
std::string title(const std::string& fancy) { return SafeLine(render::DecodeTitle(fancy)); }

// The dash is measured because its width depends on how ambiguous characters are shown. If it
// takes two columns, a 25-column screen gets 12 dashes (24 columns); with one column it gets 25.
// The rule never exceeds 72 columns.
std::string rule(int columns) {
    std::string line;
    const int dash = render::DisplayWidth("─");
    for (int w = 0; w + dash <= std::min(columns, 72); w += dash) line += "─";
    return line;
}

// Plain text wrapped as the renderer wraps a paragraph (at spaces, between CJK, kinsoku).
std::string wrapped(std::string_view text, int columns, bool bold, bool styled) {
    // The text becomes a small HTML paragraph for the post renderer, so & and < are escaped first:
    // "a<b" must show as typed and not open a tag.
    std::string html = bold ? "<p><b>" : "<p>";
    for (char c : text) {
        if (c == '&') html += "&amp;";
        else if (c == '<') html += "&lt;";
        else html += c;
    }
    html += bold ? "</b></p>" : "</p>";
    render::PostRenderOptions options;
    options.width = columns;
    options.styled = styled;
    options.ambiguous = render::EastAsianAmbiguousWide() ? render::AmbiguousWidth::Wide : render::AmbiguousWidth::Narrow;
    return render::RenderPost(html, options);
}

// Callers cut the text to width before this call: the escape sequences take no columns, and a
// later cut could lose the closing reset. Empty text gets no sequences at all.
std::string muted(std::string_view text, bool styled) {
    if (!styled || text.empty()) return std::string(text);
    return fmt::format("\x1b[38;5;244m{}\x1b[0m", text);
}

}  // namespace

// Asks for the width again at each call, so a resized terminal counts from the next output on,
// unless a width override is set.
PersonLayout personLayout() { return PersonLayout{TerminalColumns(), PersonStyles()}; }

// Works in two passes, since a cell can be padded only once the widest cell of its column is
// known. Rows may differ in length: the longest one sets the number of columns, and a shorter row
// simply ends early. No rows give an empty string.
std::string layoutTable(const std::vector<std::vector<std::string>>& rows, const TableSpec& spec, int columns) {
    std::size_t count = 0;
    for (const auto& row : rows) count = std::max(count, row.size());
    std::vector<int> widths(count, 0);
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], render::DisplayWidth(row[c]));
    }
    if (spec.free < count) {
        int others = count > 0 ? spec.gap * static_cast<int>(count - 1) : 0;
        for (std::size_t c = 0; c < count; ++c) {
            if (c != spec.free) others += widths[c];
        }
        // The free column gets what the others leave. With widths 5, 60 and 4, a gap of 2 and 40
        // columns, the others take 13 and the free one drops from 60 to 27. It never grows past
        // its widest cell nor falls below 1, so when the other columns alone fill the screen,
        // lines still run over.
        widths[spec.free] = std::max(1, std::min(widths[spec.free], columns - others));
    }
    std::string out;
    const std::string gap(static_cast<std::size_t>(spec.gap), ' ');
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c > 0) line += gap;
            const std::string cell = render::TruncateDisplay(row[c], widths[c]);
            // Measured again after the cut, as a cut cell can be narrower than its column when a
            // double-width character no longer fits.
            const int pad = widths[c] - render::DisplayWidth(cell);
            // A rightAligned list shorter than the row, or empty, leaves the remaining columns
            // left-aligned.
            const bool right = c < spec.rightAligned.size() && spec.rightAligned[c];
            if (right) line.append(static_cast<std::size_t>(std::max(pad, 0)), ' ');
            line += cell;
            if (!right) line.append(static_cast<std::size_t>(std::max(pad, 0)), ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line;
        out += '\n';
    }
    return out;
}

std::string formatLocalTime(const Time& t, bool year_when_other) {
    if (t.IsZero()) return "-";
    const auto when = static_cast<std::time_t>(t.seconds);
    const std::time_t now = std::time(nullptr);
    std::tm local{}, today{};
    if (!localtime_r(&when, &local) || !localtime_r(&now, &today)) return "-";
    // Both fields are needed, since the same day number recurs every year. Both times are compared
    // as local time, so "today" changes at local midnight.
    if (local.tm_year == today.tm_year && local.tm_yday == today.tm_yday)
        return fmt::format("{:02}:{:02}", local.tm_hour, local.tm_min);
    // tm_year counts from 1900 and tm_mon from 0: 113 and 1 print as 2013-02. Without
    // year_when_other, such a date falls through to the form without a year.
    if (year_when_other && local.tm_year != today.tm_year)
        return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                           local.tm_hour, local.tm_min);
    return fmt::format("{:02}-{:02} {:02}:{:02}", local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
}

std::string personTime(const Time& t) { return formatLocalTime(t, true); }

std::string reactionsForPerson(const std::vector<model::Reaction>& reactions) {
    if (reactions.empty()) return "回应: 无";
    std::string line = "回应:";
    for (const auto& r : reactions) {
        // A name without a known emoji is shown as text, and being network text it then goes
        // through SafeLine.
        const std::string_view emoji = render::EmojiForName(r.ID);
        line += fmt::format(" {}×{}", emoji.empty() ? SafeLine(r.ID) : std::string(emoji), r.Count);
    }
    return line;
}

void printBookmarksForPerson(std::ostream& out, const std::vector<model::Bookmark>& bookmarks,
                             const PersonLayout& layout) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(bookmarks.size());
    for (const auto& b : bookmarks) {
        std::vector<std::string> row{std::to_string(b.TopicID), fmt::format("#{}", b.LinkedPostNumber),
                                     title(b.FancyTitle.empty() ? b.Title : b.FancyTitle)};
        // The name column is not the free one, so its full width is taken from the title. Cutting
        // names at 24 caps it at 26 columns with the brackets. A bookmark without a name has just
        // three cells.
        if (!b.Name.empty()) row.push_back(fmt::format("[{}]", render::TruncateDisplay(SafeLine(b.Name), 24)));
        rows.push_back(std::move(row));
    }
    out << layoutTable(rows, {.free = 2, .rightAligned = {}, .gap = 2}, layout.columns);
}

void printTopicsForPerson(std::ostream& out, const std::vector<model::Topic>& topics, const PersonLayout& layout) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(topics.size());
    for (const auto& t : topics) {
        // Counts and their labels are separate cells, so that the right-aligned numbers line up in
        // front of their labels.
        rows.push_back({std::to_string(t.ID), title(t.DisplayTitle()), std::to_string(t.ReplyCount), "回复",
                        std::to_string(t.Views), "浏览", personTime(t.CreatedAt)});
    }
    out << layoutTable(rows, {.free = 1, .rightAligned = {false, false, true, false, true, false, false}, .gap = 1}, layout.columns);
}

void printCategoriesForPerson(std::ostream& out, const std::vector<model::Category>& categories,
                              const PersonLayout& layout) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& c : categories) {
        rows.push_back({std::to_string(c.ID), SafeLine(c.Name), fmt::format("topics:{}", c.TopicCount),
                        fmt::format("posts:{}", c.PostCount)});
    }
    out << layoutTable(rows, {.free = 1, .rightAligned = {}, .gap = 2}, layout.columns);
}

void printTopicHeaderForPerson(std::ostream& out, const model::TopicDetail& topic, const PersonLayout& layout) {
    // The title is wrapped here, not cut as in the lists, so it can be read in full.
    out << wrapped(title(topic.DisplayTitle()), layout.columns, true, layout.styled) << '\n';
    out << fmt::format("回复:{} 浏览:{} 点赞:{}\n\n", topic.ReplyCount, topic.Views, topic.LikeCount);
}

void printPostsForPerson(std::ostream& out, const std::vector<model::Post>& posts, const PersonLayout& layout) {
    const std::string separator = muted(rule(layout.columns), layout.styled);
    render::PostRenderOptions options;
    options.width = layout.columns;
    options.styled = layout.styled;
    options.ambiguous = render::EastAsianAmbiguousWide() ? render::AmbiguousWidth::Wide : render::AmbiguousWidth::Narrow;
    std::string text;
    for (const auto& post : posts) {
        const std::string author = SafeLine(post.Author());
        // Such a post becomes one muted line and skips the body, polls and reactions below. A post
        // of type 3 with an empty action code is printed like an ordinary one.
        if (post.PostType == 3 && !post.ActionCode.empty()) {
            const std::string line = fmt::format("#{} {}  {}", post.PostNumber,
                                                 render::SmallActionText(SafeLine(post.ActionCode), author,
                                                                         SafeLine(post.ActionCodeWho)),
                                                 personTime(post.CreatedAt));
            text += muted(render::TruncateDisplay(line, layout.columns), layout.styled);
            text += '\n';
            text += separator;
            text += '\n';
            continue;
        }
        // Cut while still plain, so that the bold sequences added next are neither counted as
        // width nor cut off.
        const std::string header = render::TruncateDisplay(
            fmt::format("#{} {}  {}", post.PostNumber, author, personTime(post.CreatedAt)), layout.columns);
        text += layout.styled ? fmt::format("\x1b[1m{}\x1b[0m", header) : header;
        text += "\n\n";
        text += render::RenderPost(post.Cooked, options);
        text += '\n';
        // The poll's own block (its counts and the member's votes), each line wrapped to the width.
        if (const std::string polls = postPollsText(post.Polls, post.PollsVotes); !polls.empty())
            text += render::WrapDisplay(polls, layout.columns);
        // Missing and empty reactions both print nothing, so the "none" form of reactionsForPerson
        // does not appear under posts.
        if (post.Reactions && !post.Reactions->empty()) {
            text += '\n';
            text += render::WrapDisplay(reactionsForPerson(*post.Reactions), layout.columns);
            text += '\n';
        }
        text += separator;
        text += '\n';
    }
    out << text;
}

void printSearchForPerson(std::ostream& out, const model::SearchResponse& reply, const PersonLayout& layout) {
    const auto& topics = model::items(reply.Topics);
    const auto& posts = model::items(reply.Posts);
    if (topics.empty() && posts.empty()) {
        out << "没有搜索结果\n";
        return;
    }
    std::vector<std::vector<std::string>> topicRows;
    for (const auto& t : topics) topicRows.push_back({"topic", std::to_string(t.ID), title(t.DisplayTitle())});
    // Topics and posts are laid out as two tables, each with its own column widths. If one kind
    // has no hits, its table is empty and adds no line.
    out << layoutTable(topicRows, {.free = 2, .rightAligned = {}, .gap = 1}, layout.columns);
    std::vector<std::vector<std::string>> postRows;
    for (const auto& p : posts) {
        // Tags are stripped from the blurb before SafeLine, which thus sees the text that is
        // really shown. The blurb is the free column, so long excerpts are cut while the ids stay
        // whole.
        postRows.push_back({"post", std::to_string(p.ID), fmt::format("topic={}", p.TopicID),
                            fmt::format("#{}", p.PostNumber), SafeLine(stripHTML(p.Blurb))});
    }
    out << layoutTable(postRows, {.free = 4, .rightAligned = {}, .gap = 1}, layout.columns);
}

void printNotificationsForPerson(std::ostream& out, const std::vector<model::Notification>& notifications,
                                 const PersonLayout& layout) {
    if (notifications.empty()) {
        out << "没有通知\n";
        return;
    }
    std::vector<std::vector<std::string>> rows;
    for (const auto& n : notifications) {
        // The title stands last and is the free column (index 5), so on a narrow screen the id,
        // read state and time before it keep their full width.
        rows.push_back({std::to_string(n.ID), n.Read ? "已读" : "未读", fmt::format("topic={}", n.TopicID),
                        fmt::format("#{}", n.PostNumber), personTime(n.CreatedAt), title(n.Title())});
    }
    out << layoutTable(rows, {.free = 5, .rightAligned = {}, .gap = 1}, layout.columns);
}

}  // namespace lm::cli
