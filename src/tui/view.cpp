// Drawing the screen: header, rule, body by mode, status line; the list screens and help.
// Everything is measured in terminal columns; forum texts are sanitised as they are drawn.
#include <algorithm>

#include <fmt/format.h>

#include "base/terminal_text.hpp"
#include "render/display.hpp"
#include "tui/app.hpp"

namespace lm::tui {

using render::DisplayWidth;
using render::PadRightDisplay;
using render::TruncateDisplay;

namespace {

// The first index shown in a window of `rows` entries that keeps `selected` visible: the
// selected entry becomes the last row once it is beyond the first screen.
int windowStart(int selectedIndex, int rows) { return selectedIndex < rows ? 0 : selectedIndex - rows + 1; }

// A count of zero or less gives an empty string. The clamp in the reservation matters because a
// negative count cast to an unsigned size would ask for an enormous buffer.
std::string repeat(std::string_view unit, int n) {
    std::string out;
    out.reserve(unit.size() * static_cast<std::size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) out += unit;
    return out;
}

}  // namespace

// Chooses one, two or three columns by terminal width and makes the columns fill it exactly,
// counting the single blank that joinColumns puts between neighbours. A change to one width
// therefore has to be matched in the others.
Layout computeLayout(int width, int height) {
    Layout l;
    l.width = width;
    l.height = height;
    if (width >= 128) {
        l.kind = layoutThree;
        l.navWidth = 14;
        l.listWidth = std::clamp(width / 3, 44, 56);
        // The 16 is the navigation's 14 columns plus two separators. At width 128, 128 / 3 = 42 is
        // raised to 44, the reader gets 128 - 44 - 16 = 68, and 14 + 1 + 44 + 1 + 68 is 128 again.
        l.readerWidth = width - l.listWidth - 16;
    } else if (width >= 88) {
        l.kind = layoutSplit;
        // At width 88 the list gets min(40, 46) = 40 and the reader 88 - 40 - 1 = 47; from width
        // 100 on the list stays at 46 and the reader takes the rest.
        l.listWidth = std::min(width / 2 - 4, 46);
        l.readerWidth = width - l.listWidth - 1;
    } else {
        l.kind = layoutSingle;
        l.listWidth = width;
        l.readerWidth = width;
    }
    return l;
}

// The result has at least one entry: empty text gives one empty line, and "a\n" gives "a" and an
// empty line, because the text after the last break counts as a line too.
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            return lines;
        }
        lines.emplace_back(text.substr(start, nl - start));
        start = nl + 1;
    }
}

// Returns exactly `height` rows: missing ones are filled with blanks and surplus ones are dropped
// from the end. Breaks stand between rows only, so the caller adds the one after the block.
std::string padLines(const std::vector<std::string>& lines, int width, int height) {
    std::string out;
    for (int i = 0; i < height; ++i) {
        if (i > 0) out += '\n';
        if (static_cast<std::size_t>(i) < lines.size()) out += PadRightDisplay(lines[static_cast<std::size_t>(i)], width);
        else out += PadRightDisplay("", width);
    }
    return out;
}

// Sets blocks of text side by side, with one blank between them. A column is as wide as its widest
// line, measured here, so callers pass no widths but must have padded their lines for the sum to
// fit the layout. Rows beyond `height` are dropped.
std::string joinColumns(int height, const std::vector<std::string>& columns) {
    std::vector<std::vector<std::string>> split;
    std::vector<int> widths;
    split.reserve(columns.size());
    for (const auto& column : columns) {
        split.push_back(splitLines(column));
        int w = 0;
        for (const auto& line : split.back()) w = std::max(w, DisplayWidth(line));
        widths.push_back(w);
    }
    std::string out;
    for (int row = 0; row < height; ++row) {
        if (row > 0) out += '\n';
        // A column that has run out of lines yields an empty cell, which is then filled to the
        // column's full width; without that, the columns to its right would slide left on the
        // lower rows.
        for (std::size_t c = 0; c < split.size(); ++c) {
            if (c > 0) out += ' ';
            const auto& lines = split[c];
            const std::string& cell = static_cast<std::size_t>(row) < lines.size() ? lines[static_cast<std::size_t>(row)]
                                                                                   : std::string();
            // Cells are drawn at their column's width already; measuring again only to pad.
            const int w = DisplayWidth(cell);
            if (w == widths[c]) out += cell;
            else if (w < widths[c]) out += cell + std::string(static_cast<std::size_t>(widths[c] - w), ' ');
            else out += PadRightDisplay(cell, widths[c]);
        }
    }
    return out;
}

// Builds the whole frame as one string from the current state and changes nothing. The body is
// drawn by the function for the mode; only the list and reader screens get the column layout, the
// others take the full width.
std::string App::View() const {
    // Without a width there is nothing to lay out; applySize stores the real one when a window
    // size message arrives.
    if (width == 0) return "加载中...\n";
    const Layout layout = computeLayout(width, height);
    // Header, rule and status line take three rows, so a terminal 24 rows high leaves 21 for the
    // body. The lower bound keeps the height positive for the drawing functions.
    const int bodyHeight = std::max(height - 3, 1);
    std::string body;
    switch (mode) {
        case modeReader:
            body = renderReaderBody(layout, bodyHeight);
            break;
        case modeCategories:
            body = renderCategories(width, bodyHeight);
            break;
        case modeNotifications:
            body = renderNotifications(width, bodyHeight);
            break;
        case modeTitle:
            body = renderTitle(width, bodyHeight);
            break;
        case modeBody:
            body = renderBodyEditor(width, bodyHeight);
            break;
        case modeConfirm:
            body = renderConfirm(width, bodyHeight);
            break;
        case modeHelp:
            body = renderHelp(width, bodyHeight);
            break;
        // The list is also what any mode without a case of its own falls back to.
        default:
            body = renderListBody(layout, bodyHeight);
            break;
    }
    const std::string rule = ruleStyle().Render(repeat("─", std::max(width, 1)));
    std::string out;
    // The 512 bytes are room for the header and status line. This only spares reallocations; a
    // longer text still fits because the string grows.
    out.reserve(body.size() + rule.size() + 512);
    out += renderHeader(layout);
    out += '\n';
    out += rule;
    out += '\n';
    out += body;
    out += '\n';
    out += renderStatus(layout);
    return out;
}

// The name is added only when there is a client with a non-empty user name. Reader, list and help
// have no label of their own and show the title of the current list, which applyList and resetList
// keep up to date.
std::string App::renderHeader(const Layout& layout) const {
    std::string brand = "Larkmoor";
    const std::string user = client ? SafeLine(client->LoggedInUsername()) : std::string();
    if (!user.empty()) brand += " · " + user;
    std::string label;
    switch (mode) {
        case modeTitle:
        case modeBody:
        case modeConfirm:
            label = "编辑";
            break;
        case modeNotifications:
            label = "通知";
            break;
        case modeCategories:
            label = "分类";
            break;
        default:
            label = SafeLine(sourceTitle);
            break;
    }
    // Brand and label are cut as one piece, so on a narrow terminal the label is lost first.
    return TruncateDisplay(titleStyle().Render(brand) + " " + mutedStyle().Render(label), layout.width);
}

// The order of the tests is the order of importance: running requests hide an error, an error
// hides the key hints, and the composing hints hide `status`. The category hint for a new topic
// has to be tested before the plain one, since both belong to the same mode.
std::string App::renderStatus(const Layout& layout) const {
    std::string text;
    bool isError = false;
    if (loading) text = "加载中...";
    else if (loadingMore) text = "正在加载更多...";
    else if (composer.Sending) text = "正在发送...";
    else if (!err.empty()) text = SafeLine(err), isError = true;
    else if (mode == modeTitle) text = "标题：Enter 编辑正文  Esc 取消";
    else if (mode == modeBody) text = "正文：Enter 换行  Ctrl+O 预览发送  Esc 取消";
    else if (mode == modeConfirm) text = "确认：s 发送  e 继续编辑  Esc 取消";
    else if (!status.empty()) text = status;
    else if (mode == modeReader) text = "阅读：j/k 滚动  n/p 上下楼  b/Esc 回列表  r 回帖  R 回复楼层  ? 更多";
    else if (mode == modeCategories && pendingNewTopic) text = "选分类发帖：j/k 选择  Enter 继续  b/Esc 取消  ? 更多";
    else if (mode == modeCategories) text = "分类：j/k 选择  Enter 进入板块  n 在此发帖  b/Esc 返回  ? 更多";
    else if (mode == modeNotifications) text = "通知：j/k 选择  Enter 打开  R 刷新  b/Esc 返回  ? 更多";
    else if (mode == modeHelp) text = "帮助：按任意键返回";
    else text = "列表：j/k 选择  Enter 打开  Space 下一页  n 发帖  g c 板块  ? 更多  q 退出";
    // The text is cut before it is styled, so the cut falls in the plain text and not in the
    // style's own sequences.
    text = TruncateDisplay(text, layout.width);
    return isError ? errorStyle().Render(text) : mutedStyle().Render(text);
}

// The list is drawn in each layout; the wider ones add a preview of the reader, and the widest
// also the navigation. The widths passed on must be those of computeLayout, or the joined row no
// longer matches the terminal.
std::string App::renderListBody(const Layout& layout, int bodyHeight) const {
    std::string list = renderTopicList(layout.listWidth, bodyHeight);
    switch (layout.kind) {
        case layoutThree:
            return joinColumns(bodyHeight, {renderNav(layout.navWidth, bodyHeight), list,
                                            renderReaderPreview(layout.readerWidth, bodyHeight)});
        case layoutSplit:
            return joinColumns(bodyHeight, {list, renderReaderPreview(layout.readerWidth, bodyHeight)});
        default:
            return list;
    }
}

// An entry is highlighted by comparing the mode and list source at drawing time, so no separate
// selection has to be kept in step. Sources without an entry, such as the unread list, highlight
// none.
std::string App::renderNav(int w, int h) const {
    struct Entry {
        const char* text;
        bool active;
    };
    const Entry entries[] = {
        {"g l 最新发表", mode == modeList && source == sourceLatest},
        {"g r 最新回复", mode == modeList && source == sourceReplied},
        {"g t 热门", mode == modeList && source == sourceTop},
        {"g c 分类", mode == modeCategories},
        {"g n 通知", mode == modeNotifications},
    };
    std::vector<std::string> lines;
    for (const auto& e : entries) {
        // Padding comes before styling so that the highlight spans the full column and not just
        // the words.
        std::string line = PadRightDisplay(e.text, w);
        lines.push_back(e.active ? selectedStyle().Render(line) : line);
    }
    return padLines(lines, w, h);
}

std::string App::renderTopicList(int w, int h) const {
    // An empty list can mean that the first page is still on its way, so `loading` decides which
    // text is shown.
    if (topics.empty()) return padLines({PadRightDisplay(loading ? "正在加载..." : "没有主题", w)}, w, h);
    // One row is set aside for the footer. If the height is only 1, the topic still gets its row
    // and padLines drops the footer.
    const int rows = std::max(h - 1, 1);
    // With h = 20 there are 19 topic rows; when entry 25 is selected the window starts at 25 - 19
    // + 1 = 7 and ends before 26, so the selection is on its last row.
    const int first = windowStart(selected, rows);
    const int end = std::min(static_cast<int>(topics.size()), first + rows);
    // Marker 2, number 6 and counts 15 make the 23 columns taken off: at w = 44 the title gets 21.
    // Changing one of these widths means changing the 23.
    const int titleWidth = std::max(w - 23, 8);
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(rows) + 1);
    for (int i = first; i < end; ++i) {
        const auto& t = topics[static_cast<std::size_t>(i)];
        const bool isSelected = i == selected;
        std::string row = isSelected ? "> " : "  ";
        row += PadRightDisplay(std::to_string(t.ID), 6);
        row += PadRightDisplay(SafeLine(t.DisplayTitle()), titleWidth);
        row += PadRightDisplay(fmt::format("{}回 {}看", t.ReplyCount, t.Views), 15);
        row = PadRightDisplay(row, w);
        lines.push_back(isSelected ? selectedStyle().Render(row) : std::move(row));
    }
    // The footer follows the last topic drawn, so with a short list it stands directly below it
    // and padLines fills the space beneath.
    lines.push_back(mutedStyle().Render(PadRightDisplay(hasMore ? "Space 加载更多" : "已到底", w)));
    return padLines(lines, w, h);
}

// Like the topic list, the category list scrolls so that the selected row stays visible.
std::string App::renderCategories(int w, int h) const {
    std::vector<std::string> lines;
    lines.push_back(titleStyle().Render(PadRightDisplay("分类", w)));
    if (pendingNewTopic) lines.push_back(mutedStyle().Render(PadRightDisplay("选择一个分类后发新帖", w)));
    if (categories.empty()) {
        lines.push_back(PadRightDisplay("没有分类", w));
        return padLines(lines, w, h);
    }
    // The number of headings varies, so it is read from the lines collected so far: of 20 rows, 19
    // remain for categories, or 18 when the hint about choosing one is shown.
    const int rows = std::max(h - static_cast<int>(lines.size()), 1);
    const int first = windowStart(categorySelected, rows);
    const int end = std::min(static_cast<int>(categories.size()), first + rows);
    // The other cells take 2 + 5 + 22 = 29 columns, so at w = 80 the name gets 50 and the row ends
    // one column short, which the final padding fills.
    const int nameWidth = std::max(w - 30, 12);
    for (int i = first; i < end; ++i) {
        const auto& c = categories[static_cast<std::size_t>(i)];
        const bool isSelected = i == categorySelected;
        std::string row = isSelected ? "> " : "  ";
        row += PadRightDisplay(std::to_string(c.ID), 5);
        row += PadRightDisplay(SafeLine(c.Name), nameWidth);
        row += PadRightDisplay(fmt::format("主题 {}  帖子 {}", c.TopicCount, c.PostCount), 22);
        row = PadRightDisplay(row, w);
        lines.push_back(isSelected ? selectedStyle().Render(row) : std::move(row));
    }
    return padLines(lines, w, h);
}

// Scrolls like the category list.
std::string App::renderNotifications(int w, int h) const {
    std::vector<std::string> lines;
    lines.push_back(titleStyle().Render(PadRightDisplay("通知", w)));
    if (notifications.empty()) {
        lines.push_back(PadRightDisplay("没有通知", w));
        return padLines(lines, w, h);
    }
    // The heading takes the one row subtracted here.
    const int rows = std::max(h - 1, 1);
    const int first = windowStart(notificationSelected, rows);
    const int end = std::min(static_cast<int>(notifications.size()), first + rows);
    // Marker, state and position take 2 + 5 + 14 = 21 columns, so at w = 80 the title gets 57 and
    // two columns stay blank at the right.
    const int titleWidth = std::max(w - 23, 10);
    for (int i = first; i < end; ++i) {
        const auto& n = notifications[static_cast<std::size_t>(i)];
        const bool isSelected = i == notificationSelected;
        std::string row = isSelected ? "> " : "  ";
        // Either word is four columns wide, which leaves one blank before the next cell.
        row += PadRightDisplay(n.Read ? "已读" : "未读", 5);
        row += PadRightDisplay(fmt::format("{} #{}", n.TopicID, n.PostNumber), 14);
        row += PadRightDisplay(SafeLine(n.Title()), titleWidth);
        row = PadRightDisplay(row, w);
        lines.push_back(isSelected ? selectedStyle().Render(row) : std::move(row));
    }
    return padLines(lines, w, h);
}

// The text is fixed and does not scroll: when the body has fewer rows than there are lines,
// padLines drops the last ones. Keys changed elsewhere have to be changed here by hand.
std::string App::renderHelp(int w, int h) const {
    std::vector<std::string> lines = {
        titleStyle().Render(PadRightDisplay("帮助", w)),
        "列表：j/k 选择  Enter 打开主题  Space/L 加载更多",
        "阅读：j/k 滚动  n/p 上下楼  b/Esc 回列表",
        "阅读：r 回复主题  R 回复当前楼层  l 点赞  o 浏览器打开",
        "g l 最新发表   g r 最新回复   g t 热门",
        "g c 分类       g n 通知",
        "分类：Enter 进入板块  n 在当前分类发新帖",
        "发帖：n 选择分类并发帖",
        "正文编辑：Enter 换行  Ctrl+O 预览发送",
        "确认页：s 发送  e 继续编辑  Esc 取消",
        "通用：? 帮助  q 退出",
        "",
        "按任意键返回",
    };
    return padLines(lines, w, h);
}

}  // namespace lm::tui
