// The topic list: its keys, the list column and the navigation column.
#include <algorithm>

#include <fmt/format.h>

#include "base/terminal_text.hpp"
#include "render/display.hpp"
#include "tui/app.hpp"
#include "tui/screens.hpp"
#include "render/post_render.hpp"

namespace lm::tui {

using render::PadRightDisplay;

Cmd App::handleListKey(const std::string& key) {
    if (key == "?") {
        openHelp();
        return {};
    }
    if (key == " " || key == "L") {
        if (!hasMore || loadingMore) return {};
        loadingMore = true;
        return requestList(source, page + 1, category, true, sourceTitle);
    }
    if (key == "R") {
        loading = true;
        page = 0;
        return requestList(source, 0, category, false, sourceTitle);
    }
    if (key == "n") {
        if (category && category->ID > 0) return startTitle(*category);
        pendingNewTopic = true;
        loading = true;
        return requestCategories();
    }
    if (key == "o") {
        if (!topics.empty()) openInBrowser(topics[static_cast<std::size_t>(selected)].ID);
        return {};
    }
    if (key == "q") return Cmd::Quit();
    if (key == "j" || key == "down") {
        selected = screens::step(selected, 1, topics.size());
        return {};
    }
    if (key == "k" || key == "up") {
        selected = screens::step(selected, -1, topics.size());
        return {};
    }
    if (key == "enter") {
        if (topics.empty()) return {};
        loading = true;
        return requestTopic(topics[static_cast<std::size_t>(selected)].ID, 0);
    }
    return {};
}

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
        {"g u 未读", mode == modeList && source == sourceUnread},
        {"g w 新主题", mode == modeList && source == sourceNew},
        {"g m 私信", mode == modeList && source == sourceMessages},
    };
    std::vector<std::string> lines;
    for (const auto& e : entries) {
        std::string line = PadRightDisplay(e.text, w);
        lines.push_back(e.active ? selectedStyle().Render(line) : line);
    }
    return padLines(lines, w, h);
}

std::string App::renderTopicList(int w, int h) const {
    if (topics.empty()) return padLines({PadRightDisplay(loading ? "正在加载..." : "没有主题", w)}, w, h);
    const int rows = std::max(h - 1, 1);
    const int first = screens::windowStart(selected, rows);
    const int end = std::min(static_cast<int>(topics.size()), first + rows);
    const int titleWidth = std::max(w - 23, 8);
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(rows) + 1);
    for (int i = first; i < end; ++i) {
        const auto& t = topics[static_cast<std::size_t>(i)];
        const bool isSelected = i == selected;
        std::string row = isSelected ? "> " : "  ";
        row += PadRightDisplay(std::to_string(t.ID), 6);
        row += PadRightDisplay(SafeLine(render::DecodeTitle(t.DisplayTitle())), titleWidth);
        row += PadRightDisplay(fmt::format("{}回 {}看", t.ReplyCount, t.Views), 15);
        row = PadRightDisplay(row, w);
        lines.push_back(isSelected ? selectedStyle().Render(row) : std::move(row));
    }
    lines.push_back(mutedStyle().Render(PadRightDisplay(hasMore ? "Space 加载更多" : "已到底", w)));
    return padLines(lines, w, h);
}

}  // namespace lm::tui
