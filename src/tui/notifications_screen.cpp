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

namespace {

// A text field of the notification's data; empty when it is missing or not a text.
std::string dataText(const model::Notification& n, std::string_view key) {
    // Missing data, a missing key and a value of another type all give the same empty text, so
    // callers need only one check.
    if (!n.Data) return {};
    const auto it = n.Data->find(key);
    if (it == n.Data->end()) return {};
    const std::string* s = it->second.AsString();
    return s ? *s : std::string();
}

}  // namespace

// Prefers the display name and falls back to the original one; empty when the data has neither.
std::string NotificationWho(const model::Notification& n) {
    std::string who = dataText(n, "display_username");
    return who.empty() ? dataText(n, "original_username") : who;
}

// The type is the index into the table, whose first entry only fills position 0. So 5 gives "点赞"
// and 21 "投票", while 0, 22 or a negative number is shown as the number itself. New names must go
// at the end.
std::string NotificationWhat(std::int64_t type) {
    static constexpr const char* kNames[] = {
        "",         "提及",     "回复",       "引用", "编辑",   "点赞",     "私信",
        "邀请私信", "接受邀请", "回复了帖子", "移入私信", "关联", "徽章", "邀请加入主题",
        "自定义",   "群组提及", "群组私信",   "关注", "关注用户的主题", "书签提醒", "回应",
        "投票",
    };
    if (type >= 1 && type < static_cast<std::int64_t>(std::size(kNames))) return kNames[type];
    return std::to_string(type);
}

Cmd App::handleNotificationsKey(const std::string& key) {
    if (moveInList(notifications, key, height - 5)) return {};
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
    const model::Notification* n = notifications.Current();
    if (key != "enter" || n == nullptr) return {};
    if (n->TopicID <= 0) {
        status = "这条通知没有对应的主题";
        return {};
    }
    // Copied out because `n` points into the rows, which are taken out of the list below.
    const std::int64_t id = n->ID;
    const std::int64_t topicID = n->TopicID;
    const std::int64_t postNumber = n->PostNumber;
    // A negative post number is passed on as 0. The topic is requested whether or not the
    // notification was read.
    Cmd open = requestTopic(topicID, 0, false, std::max<std::int64_t>(postNumber, 0));
    if (n->Read) return open;
    // Shown read at once; a refusal shows it unread again.
    std::vector<model::Notification> rows = notifications.TakeRows();
    const int selected = notifications.Selected();
    // Changes the row with this ID, then the rows and the cursor are put back. Opening the topic
    // and marking the notification read go out together.
    for (auto& row : rows)
        if (row.ID == id) row.Read = true;
    notifications.Apply(std::move(rows));
    notifications.Select(selected);
    return Cmd::Batch({open, markNotificationRead(id)});
}

// Scrolls like the category list.
std::string App::renderNotifications(int w, int h) const {
    std::vector<std::string> lines;
    lines.push_back(titleStyle().Render(PadRightDisplay("通知", w)));
    if (notifications.Empty()) {
        lines.push_back(PadRightDisplay("没有通知", w));
        return padLines(lines, w, h);
    }
    // The three columns before the title take 5 + 13 + 13 = 31, and 2 more are left free: a width
    // of 80 gives the title 47. Below 43 it stays at 10, so a row can then be wider than the
    // screen.
    const int titleWidth = std::max(w - 33, 10);
    notifications.AppendView(lines, w, h - 1, selectedStyle(), [&](const model::Notification& n) {
        std::string row = PadRightDisplay(n.Read ? "已读" : "未读", 5);
        row += PadRightDisplay(SafeLine(NotificationWho(n)), 13);
        row += PadRightDisplay(NotificationWhat(n.NotificationType), 13);
        row += PadRightDisplay(SafeLine(render::DecodeTitle(n.Title())), titleWidth);
        return row;
    });
    return padLines(lines, w, h);
}

}  // namespace lm::tui
