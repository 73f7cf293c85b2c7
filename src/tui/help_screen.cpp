// The help screen: its keys and its view.
#include <string>
#include <vector>

#include "render/display.hpp"
#include "tui/app.hpp"

namespace lm::tui {

using render::PadRightDisplay;

// Every key but "ctrl+c" and "g" (handled before) goes back to the screen help was opened from.
Cmd App::handleHelpKey(const std::string&) {
    mode = previous;
    return {};
}

void App::openHelp() {
    previous = mode;
    mode = Mode::Help;
}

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
        "g u 未读       g w 新主题     g m 私信",
        "阅读：Space/PgDn 下一页  PgUp 上一页  Ctrl+D/Ctrl+U 半页  Home 顶部",
        "阅读：End/G 底部（长帖先加载其余帖子，按其他移动键取消）",
        "阅读：/ 搜索  n/N 下一个/上一个结果（无搜索时 n/p 上下楼）  F5/Ctrl+R 刷新",
        "列表：R 刷新  o 浏览器打开  n 发帖（分类列表中直接发）",
        "分类：R 刷新  b/Esc 返回   通知：Enter 打开  R 刷新  b/Esc 返回",
        "标题：Enter 编辑正文  Esc 取消   正文：Ctrl+S 同 Ctrl+O  Esc 取消",
        "通用：g g 再按 g  Ctrl+C 退出  Ctrl+Z 挂起",
        "阅读：Q 引用当前楼层回复  e 修改自己的帖子  B 书签（加/删）",
        "阅读：w 关注级别  v 投票  a 回应   选择：Enter 确定  Space 多选  Esc 返回",
        "私信列表（g m）：c 写私信（收件人、标题、正文）",
        "",
        "按任意键返回",
    };
    return padLines(lines, w, h);
}

}  // namespace lm::tui
