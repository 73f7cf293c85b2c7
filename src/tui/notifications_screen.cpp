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
    if (notifications.HandleKey(key)) return {};
    if (key == "R") {
        return requestNotifications();
    }
    if (key == "b" || key == "esc") {
        mode = Mode::List;
        return {};
    }
    if (key == "?") {
        openHelp();
        return {};
    }
    if (key == "q") return Cmd::Quit();
    if (const model::Notification* n = notifications.Current(); key == "enter" && n)
        return requestTopic(n->TopicID, screens::postIndexFor(n->PostNumber));
    return {};
}

// Scrolls like the category list.
std::string App::renderNotifications(int w, int h) const {
    std::vector<std::string> lines;
    lines.push_back(titleStyle().Render(PadRightDisplay("通知", w)));
    if (notifications.Empty()) {
        lines.push_back(PadRightDisplay("没有通知", w));
        return padLines(lines, w, h);
    }
    const int titleWidth = std::max(w - 23, 10);
    notifications.AppendView(lines, w, h - 1, selectedStyle(), [&](const model::Notification& n) {
        std::string row = PadRightDisplay(n.Read ? "已读" : "未读", 5);
        row += PadRightDisplay(fmt::format("{} #{}", n.TopicID, n.PostNumber), 14);
        row += PadRightDisplay(SafeLine(render::DecodeTitle(n.Title())), titleWidth);
        return row;
    });
    return padLines(lines, w, h);
}

}  // namespace lm::tui
