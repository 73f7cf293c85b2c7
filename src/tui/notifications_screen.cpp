// The notification list: its keys and its view.
#include <algorithm>

#include <fmt/format.h>

#include "base/terminal_text.hpp"
#include "render/display.hpp"
#include "tui/app.hpp"
#include "tui/screens.hpp"
#include "render/post_render.hpp"

namespace lm::tui {

using render::PadRightDisplay;

Cmd App::handleNotificationsKey(const std::string& key) {
    if (key == "R") {
        loading = true;
        return requestNotifications();
    }
    if (key == "b" || key == "esc") {
        mode = modeList;
        return {};
    }
    if (key == "j" || key == "down") {
        notificationSelected = screens::step(notificationSelected, 1, notifications.size());
        return {};
    }
    if (key == "k" || key == "up") {
        notificationSelected = screens::step(notificationSelected, -1, notifications.size());
        return {};
    }
    if (key == "?") {
        openHelp();
        return {};
    }
    if (key == "q") return Cmd::Quit();
    if (key == "enter" && !notifications.empty()) {
        const auto& n = notifications[static_cast<std::size_t>(notificationSelected)];
        loading = true;
        return requestTopic(n.TopicID, screens::postIndexFor(n.PostNumber));
    }
    return {};
}

// Scrolls like the category list.
std::string App::renderNotifications(int w, int h) const {
    std::vector<std::string> lines;
    lines.push_back(titleStyle().Render(PadRightDisplay("通知", w)));
    if (notifications.empty()) {
        lines.push_back(PadRightDisplay("没有通知", w));
        return padLines(lines, w, h);
    }
    const int rows = std::max(h - 1, 1);
    const int first = screens::windowStart(notificationSelected, rows);
    const int end = std::min(static_cast<int>(notifications.size()), first + rows);
    const int titleWidth = std::max(w - 23, 10);
    for (int i = first; i < end; ++i) {
        const auto& n = notifications[static_cast<std::size_t>(i)];
        const bool isSelected = i == notificationSelected;
        std::string row = isSelected ? "> " : "  ";
        row += PadRightDisplay(n.Read ? "已读" : "未读", 5);
        row += PadRightDisplay(fmt::format("{} #{}", n.TopicID, n.PostNumber), 14);
        row += PadRightDisplay(SafeLine(render::DecodeTitle(n.Title())), titleWidth);
        row = PadRightDisplay(row, w);
        lines.push_back(isSelected ? selectedStyle().Render(row) : std::move(row));
    }
    return padLines(lines, w, h);
}

}  // namespace lm::tui
