// The help screen: its keys and its view. The keys of the screen it was opened from come first,
// then those of every screen; a help longer than the screen scrolls.
#include <algorithm>
#include <string>
#include <vector>

#include "render/display.hpp"
#include "tui/app.hpp"

namespace lm::tui {

using render::PadRightDisplay;

namespace {

// The tables are built on first use and live until the program ends, which is why references to
// them can be returned. A mode without its own keys gets the shared empty table.
const std::vector<std::string>& screenKeys(Mode from) {
    static const std::vector<std::string> list = {
        "列表：j/k 选择  Enter 打开主题  Space/L 加载更多（最后一行按 j 也加载）",
        "列表：Home/End/G 首行/末行  PgDn/PgUp 翻页  Ctrl+D/Ctrl+U 半页",
        "列表：R/. 刷新（有新主题或新回复时状态行提示按 .）  o 浏览器打开  n 发帖（分类列表中直接发）",
        "私信列表（g m）：c 写私信（收件人、标题、正文）",
    };
    static const std::vector<std::string> reader = {
        "阅读：j/k 滚动  n/p 上下楼  b/Esc 返回来源列表",
        "阅读：r 回复主题  R 回复当前楼层  l 点赞/取消点赞  o 浏览器打开",
        "阅读：Space/PgDn 下一页  PgUp 上一页  Ctrl+D/Ctrl+U 半页  Home/g g 顶部",
        "阅读：End/G 底部（长帖先加载其余帖子，按其他移动键取消）",
        "阅读：/ 搜索全帖  n/N 下一处/上一处（无搜索时 n/p 上下楼）  F5/Ctrl+R 刷新",
        "阅读：Q 引用当前楼层回复  e 修改自己的帖子  B 书签（加/删）",
        "阅读：w 关注级别  v 投票  a 回应   选择：Enter 确定  Space 多选  Esc 返回",
    };
    static const std::vector<std::string> categories = {
        "分类：j/k 选择  Enter 进入板块  n 在当前分类发新帖",
        "分类：Home/End/G  PgDn/PgUp  Ctrl+D/Ctrl+U  R 刷新  b/Esc 返回",
    };
    static const std::vector<std::string> notifications = {
        "通知：j/k 选择  Enter 打开并标为已读  R 刷新  b/Esc 返回",
        "通知：Home/End/G  PgDn/PgUp  Ctrl+D/Ctrl+U",
    };
    static const std::vector<std::string> none;
    switch (from) {
        case Mode::List:
            return list;
        case Mode::Reader:
            return reader;
        case Mode::Categories:
            return categories;
        case Mode::Notifications:
            return notifications;
        default:
            return none;
    }
}

const std::vector<std::string>& generalKeys() {
    static const std::vector<std::string> lines = {
        "g l 最新发表   g r 最新回复   g t 热门",
        "g c 分类       g n 通知",
        "g u 未读       g w 新主题     g m 私信",
        ": 打开主题（编号或论坛链接，如 /t/slug/123 或 /t/123/4）",
        "发帖：n 选择分类并发帖",
        "标题：Enter 编辑正文  Esc 取消",
        "正文编辑：Enter 换行  Ctrl+O/Ctrl+S 预览发送  Esc 取消（保留草稿）",
        "确认页：s 发送  e 继续编辑  j/k/Space 滚动预览  Esc 取消",
        "草稿：退出时未发送的正文存为草稿，下次打开同一目标时恢复（lm drafts 查看）",
        "通用：? 帮助  q 退出  Ctrl+C 退出  Ctrl+Z 挂起",
    };
    return lines;
}

// Works on a copy of the screen's lines, since the general ones are added to it. The blank
// separator appears only if the screen has keys of its own: from the reader there are 7 + 1 + 10 =
// 18 lines, from the title screen just 10.
std::vector<std::string> helpLines(Mode from) {
    std::vector<std::string> lines = screenKeys(from);
    if (!lines.empty()) lines.emplace_back();
    const auto& general = generalKeys();
    lines.insert(lines.end(), general.begin(), general.end());
    return lines;
}

}  // namespace

Cmd App::handleHelpKey(const std::string& key) {
    const int total = static_cast<int>(helpLines(previous).size());
    // The body is height - 3 and renderHelp uses two of its rows for title and hint, hence 5. This
    // must agree with the count in renderHelp, or scrolling stops too early or too late. With 20
    // rows, 15 of the reader's 18 lines show and the largest offset is 3.
    const int shown = std::max(height - 5, 1);
    const int maxOffset = std::max(total - shown, 0);
    if (key == "esc" || key == "?" || key == "b") {
        mode = previous;
    } else if (key == "j" || key == "down") {
        helpOffset = std::min(helpOffset + 1, maxOffset);
    } else if (key == "k" || key == "up") {
        helpOffset = std::max(helpOffset - 1, 0);
    } else if (key == " " || key == "pgdown") {
        // A page step stops at the last full screen: from offset 0 with 15 rows shown and 18
        // lines, it lands on 3, not 15.
        helpOffset = std::min(helpOffset + shown, maxOffset);
    } else if (key == "pgup") {
        helpOffset = std::max(helpOffset - shown, 0);
    }
    return {};
}

void App::openHelp() {
    // The mode has to be saved before it is overwritten: previous selects the lines to show and is
    // the screen that closing returns to.
    previous = mode;
    mode = Mode::Help;
    helpOffset = 0;
}

// The title, the lines from helpOffset that fit, and the closing hint on the last line.
std::string App::renderHelp(int w, int h) const {
    const std::vector<std::string> all = helpLines(previous);
    std::vector<std::string> lines = {titleStyle().Render(PadRightDisplay("帮助", w))};
    const int shown = std::max(h - 2, 1);
    // The offset is clamped again because the terminal may have been resized since the last key.
    // An offset of 3 set at 20 rows becomes 0 at 30 rows, where all 18 lines fit. Only the drawing
    // is corrected; helpOffset itself stays as it was.
    const int first = std::clamp(helpOffset, 0, std::max(static_cast<int>(all.size()) - shown, 0));
    for (int i = first; i < static_cast<int>(all.size()) && i < first + shown; ++i) lines.push_back(all[static_cast<std::size_t>(i)]);
    // With 18 lines and 15 shown, offset 0 gives 15 < 18 and the scroll hint; offset 3 gives 18 <
    // 18 and only the closing hint.
    const bool more = first + shown < static_cast<int>(all.size());
    while (static_cast<int>(lines.size()) < h - 1) lines.emplace_back();
    lines.push_back(mutedStyle().Render(more ? "j/k 滚动  Esc/? 返回" : "Esc/? 返回"));
    return padLines(lines, w, h);
}

}  // namespace lm::tui
