// Drawing the frame of every screen: header, rule, body by mode, status line, and the
// layout and column helpers the screens use.
// Everything is measured in terminal columns; forum texts are sanitised as they are drawn.
#include <algorithm>

#include <fmt/format.h>

#include "base/terminal_text.hpp"
#include "render/display.hpp"
#include "tui/app.hpp"
#include "tui/runtime/lines.hpp"

namespace lm::tui {

using render::DisplayWidth;
using render::PadRightDisplay;
using render::TruncateDisplay;

namespace {

// A negative n gives an empty string: the loop never runs, and the max keeps the reserve from
// casting a negative number to a huge size.
std::string repeat(std::string_view unit, int n) {
    std::string out;
    out.reserve(unit.size() * static_cast<std::size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) out += unit;
    return out;
}

}  // namespace

// The rule character takes one or two columns depending on how DisplayWidth measures it, so the
// count is derived from its width. With a unit of 2 and a width of 81, 40 characters fill 80
// columns and one space fills the last. At least one character is drawn, however small the width.
std::string ruleLine(int width) {
    // The lower bound of 1 keeps the division and the remainder below from dividing by zero.
    const int unit = std::max(DisplayWidth("─"), 1);
    std::string rule = repeat("─", std::max(width / unit, 1));
    if (width > unit && width % unit != 0) rule += ' ';  // an odd width under wide "─"
    return rule;
}

// Picks three columns, two or one from the terminal width. The column widths leave room for the
// single space joinColumns puts between neighbours, so a change to one number here has to be
// balanced in the others.
Layout computeLayout(int width, int height) {
    Layout l;
    l.width = width;
    l.height = height;
    if (width >= 128) {
        l.kind = layoutThree;
        l.navWidth = 14;
        l.listWidth = std::clamp(width / 3, 44, 56);
        // The 16 is the 14 columns of navigation plus two gaps. At width 128 the list is clamped
        // up from 42 to 44 and the reader gets 68: 14 + 1 + 44 + 1 + 68 = 128.
        l.readerWidth = width - l.listWidth - 16;
    } else if (width >= 88) {
        l.kind = layoutSplit;
        // At width 88 the list gets 40 and the reader 47, with one column for the gap. From width
        // 100 the list stays at 46 and the reader takes the growth.
        l.listWidth = std::min(width / 2 - 4, 46);
        l.readerWidth = width - l.listWidth - 1;
    } else {
        l.kind = layoutSingle;
        l.listWidth = width;
        l.readerWidth = width;
    }
    return l;
}

// Returns exactly height rows with no newline after the last one: surplus lines are dropped and
// missing ones become blank rows. Screens rely on this to keep the status line in its place below
// the body.
std::string padLines(const std::vector<std::string>& lines, int width, int height) {
    std::string out;
    for (int i = 0; i < height; ++i) {
        if (i > 0) out += '\n';
        if (static_cast<std::size_t>(i) < lines.size()) out += PadRightDisplay(lines[static_cast<std::size_t>(i)], width);
        else out += PadRightDisplay("", width);
    }
    return out;
}

// Sets already drawn blocks of text side by side. The first pass splits each block and finds its
// widest line; the second builds the rows, one space between columns. A block with fewer rows than
// height is continued with blanks, so the columns to its right stay aligned.
std::string joinColumns(int height, const std::vector<std::string>& columns) {
    std::vector<std::vector<std::string>> split;
    std::vector<int> widths;
    split.reserve(columns.size());
    for (const auto& column : columns) {
        split.push_back(SplitLines(column));
        int w = 0;
        for (const auto& line : split.back()) w = std::max(w, DisplayWidth(line));
        widths.push_back(w);
    }
    std::string out;
    for (int row = 0; row < height; ++row) {
        if (row > 0) out += '\n';
        for (std::size_t c = 0; c < split.size(); ++c) {
            if (c > 0) out += ' ';
            const auto& lines = split[c];
            // The conditional produces a new string in both cases, and the const reference keeps
            // it alive to the end of this pass, so the empty cell for a missing row can be used
            // like any other.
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

// Stacks header, rule, body and status line. Until a width is set there is nothing to lay out, so
// only a loading text is returned.
std::string App::View() const {
    if (width == 0) return "加载中...\n";
    const Layout layout = computeLayout(width, height);
    // Header, rule and status line take one row each: a terminal of 24 rows leaves 21 for the
    // body. Each body renderer is handed this height and has to fill it, or the status line moves.
    const int bodyHeight = std::max(height - 3, 1);
    std::string body;
    switch (mode) {
        case Mode::Reader:
            body = renderReaderBody(layout, bodyHeight);
            break;
        case Mode::Categories:
            body = renderCategories(width, bodyHeight);
            break;
        case Mode::Notifications:
            body = renderNotifications(width, bodyHeight);
            break;
        case Mode::Title:
            body = renderTitle(width, bodyHeight);
            break;
        case Mode::Body:
            body = renderBodyEditor(width, bodyHeight);
            break;
        case Mode::Confirm:
            body = renderConfirm(width, bodyHeight);
            break;
        case Mode::Help:
            body = renderHelp(width, bodyHeight);
            break;
        case Mode::Recipients:
            body = renderRecipients(width, bodyHeight);
            break;
        case Mode::Choice:
            body = renderChoice(width, bodyHeight);
            break;
        // Modes without a case of their own, the topic list among them, draw the list body.
        default:
            body = renderListBody(layout, bodyHeight);
            break;
    }
    const std::string rule = ruleStyle().Render(ruleLine(width));
    std::string out;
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

std::string App::renderHeader(const Layout& layout) const {
    std::string brand = "Larkmoor";
    // Without a client, or with an empty login name, the brand stands alone without the separator.
    const std::string user = client ? SafeLine(client->LoggedInUsername()) : std::string();
    if (!user.empty()) brand += " · " + user;
    std::string label;
    switch (mode) {
        case Mode::Title:
        case Mode::Body:
        case Mode::Confirm:
        case Mode::Recipients:
            label = "编辑";
            break;
        case Mode::Notifications:
            label = "通知";
            break;
        case Mode::Categories:
            label = "分类";
            break;
        case Mode::Reader:
            // The list the topic was opened from, where b/Esc go back to.
            label = readerFrom == Mode::Notifications ? "通知"
                    : readerFrom == Mode::Categories  ? "分类"
                                                      : SafeLine(sourceTitle);
            break;
        default:
            label = SafeLine(sourceTitle);
            break;
    }
    // The live notification count is placed last, so a narrow terminal loses it before the brand
    // and the label.
    return TruncateDisplay(titleStyle().Render(brand) + " " + mutedStyle().Render(label) + liveHeaderNote(), layout.width);
}

// The order of the tests is the priority of the messages: an open input line comes first, then
// running loads, an error, a status text and finally the key hints of the mode. An error set while
// a list is loading therefore appears only once the load has ended. A new message must be placed
// by what it may hide.
std::string App::renderStatus(const Layout& layout) const {
    std::string text;
    bool isError = false;
    if (searchOpen && mode == Mode::Reader) return TruncateDisplay("/" + searchInput.View(), layout.width);
    if (gotoOpen) return TruncateDisplay(kGotoPrompt + gotoInput.View(), layout.width);
    // The rate limit note replaces the loading text only while one of these loads runs; it is not
    // shown once they have ended, even if the note is still set.
    if (!rateLimitNote.empty() && (loadingScreen() || moreLoad.loading || postsLoad.loading)) text = rateLimitNote;
    else if (loadingScreen()) text = "加载中...";
    else if (moreLoad.loading) text = "正在加载更多...";
    else if (sendLoad.loading) text = "正在发送...";
    else if (memberLoad.loading) text = "正在提交...";
    else if (sourceLoad.loading || optionsLoad.loading) text = "加载中...";
    else if (postsLoad.loading && mode == Mode::Reader) text = searchAfterPosts ? kSearchingStatus : kLoadingPostsStatus;
    else if (!err.empty()) {
        text = SafeLine(err);
        isError = true;
    }
    else if (!status.empty()) text = SafeLine(status);  // whatever part of it came from the forum
    else if (mode == Mode::Title) text = "标题：Enter 编辑正文  Esc 取消";
    else if (mode == Mode::Body) text = "正文：Enter 换行  Ctrl+O 预览发送  Esc 取消";
    else if (mode == Mode::Confirm) text = "确认：s 发送  e 继续编辑  Esc 取消";
    else if (std::string note = liveStatusNote(); !note.empty()) text = std::move(note);
    else if (mode == Mode::Reader) text = "阅读：j/k 滚动  n/p 上下楼  b/Esc 回列表  r 回帖  R 回复楼层  ? 更多";
    else if (mode == Mode::Categories && pendingNewTopic) text = "选分类发帖：j/k 选择  Enter 继续  b/Esc 取消  ? 更多";
    else if (mode == Mode::Categories) text = "分类：j/k 选择  Enter 进入板块  n 在此发帖  b/Esc 返回  ? 更多";
    else if (mode == Mode::Notifications) text = "通知：j/k 选择  Enter 打开  R 刷新  b/Esc 返回  ? 更多";
    else if (mode == Mode::Help) text = "帮助：j/k 滚动  Esc/? 返回";
    else if (mode == Mode::Recipients) text = "收件人：Enter 填写标题  Esc 取消";
    else if (mode == Mode::Choice) text = choiceKind == ChoiceKind::Vote ? "投票：j/k 选择  Space 多选  Enter 投票  Esc 返回"
                                                                         : "j/k 选择  Enter 确定  Esc 返回";
    else if (source == sourceMessages) text = "列表：j/k 选择  Enter 打开  c 写私信  Space 下一页  ? 更多  q 退出";
    else text = "列表：j/k 选择  Enter 打开  Space 下一页  n 发帖  g c 板块  ? 更多  q 退出";
    // The text is cut before it is styled, so the width is counted on plain text and the cut
    // cannot fall inside a style's escape codes.
    text = TruncateDisplay(text, layout.width);
    return isError ? errorStyle().Render(text) : mutedStyle().Render(text);
}

}  // namespace lm::tui
