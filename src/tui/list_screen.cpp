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

// The order of the tests matters: the last-row case must come before moveInList, which would
// otherwise take the same keys as a plain move. An empty command means there is nothing to run,
// either because the key was handled in place or because it has no use here.
Cmd App::handleListKey(const std::string& key) {
    // j or Down on the last row asks for the next page, as Space does.
    const bool onLast = !topics.Empty() && topics.Selected() + 1 == static_cast<int>(topics.Size());
    if ((key == "j" || key == "down") && onLast) {
        // While a further page is loading, page has not necessarily advanced yet, so another key
        // press could ask for the same page twice.
        if (!hasMore || moreLoad.loading) return {};
        return requestList(source, page + 1, category, true, sourceTitle);
    }
    // Passes the number of visible topic rows: the body is height - 3 and renderTopicList keeps
    // one more row for its hint. A terminal of 24 rows shows 20 topics.
    if (moveInList(topics, key, height - 4)) return {};
    if (key == "?") {
        openHelp();
        return {};
    }
    if (key == " " || key == "L") {
        if (!hasMore || moreLoad.loading) return {};
        return requestList(source, page + 1, category, true, sourceTitle);
    }
    // reloadList also empties the set of fresh topics, which removes the note about them from the
    // status line.
    if (key == ".") return reloadList();
    if (key == "R") {
        page = 0;
        return requestList(source, 0, category, false, sourceTitle);
    }
    if (key == "n") {
        if (!canCompose()) return {};
        // Inside a category its title prompt opens at once. Otherwise the category list is
        // requested first, with pendingNewTopic marking that the choice there is for a new topic.
        if (category && category->ID > 0) return startTitle(*category);
        pendingNewTopic = true;
        return requestCategories();
    }
    if (key == "o") {
        // Current returns null when no topic is selected, and the key then does nothing.
        if (const model::Topic* t = topics.Current()) openInBrowser(t->ID);
        return {};
    }
    if (key == "c" && source == sourceMessages) return startMessage();
    if (key == "q") return Cmd::Quit();
    if (key == "enter") {
        if (const model::Topic* t = topics.Current()) return openTopicRow(*t);
        return {};
    }
    return {};
}

// The list is drawn in every layout; the wider ones add the reader preview, and the widest the
// navigation as well. The widths come from computeLayout, which has already set aside the gaps
// joinColumns inserts.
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

// The entries for topic lists test the mode as well as the source, because source alone does not
// tell whether a list is on screen.
std::string App::renderNav(int w, int h) const {
    struct Entry {
        const char* text;
        bool active;
    };
    const Entry entries[] = {
        {"g l 最新发表", mode == Mode::List && source == sourceLatest},
        {"g r 最新回复", mode == Mode::List && source == sourceReplied},
        {"g t 热门", mode == Mode::List && source == sourceTop},
        {"g c 分类", mode == Mode::Categories},
        {"g n 通知", mode == Mode::Notifications},
        {"g u 未读", mode == Mode::List && source == sourceUnread},
        {"g w 新主题", mode == Mode::List && source == sourceNew},
        {"g m 私信", mode == Mode::List && source == sourceMessages},
    };
    std::vector<std::string> lines;
    for (const auto& e : entries) {
        // Padding comes before styling so that the highlight covers the full column and not just
        // the text.
        std::string line = PadRightDisplay(e.text, w);
        lines.push_back(e.active ? selectedStyle().Render(line) : line);
    }
    return padLines(lines, w, h);
}

namespace {

// A topic with posts the member has not read, or one never opened.
// Each count on its own: the server's two counts could overflow a sum.
bool unreadMark(const model::Topic& t) { return t.UnreadPosts > 0 || t.NewPosts > 0 || t.Unseen; }

}  // namespace

std::string App::renderTopicList(int w, int h) const {
    if (topics.Empty()) return padLines({PadRightDisplay(loadingScreen() ? "正在加载..." : "没有主题", w)}, w, h);
    // The id takes 6 columns and the counts 15, and two more are left free beside the row. At w =
    // 44 the title gets 21 and the row fills 42. Below w = 31 the minimum of 8 takes over.
    const int titleWidth = std::max(w - 23, 8);
    std::vector<std::string> lines;
    // The view gets h - 1 rows, because the paging hint pushed below it needs the last one;
    // padLines would drop the hint if the topics filled all h.
    topics.AppendMarkedView(lines, w, h - 1, selectedStyle(), unreadMark, [&](const model::Topic& t) {
        std::string row = PadRightDisplay(std::to_string(t.ID), 6);
        // The title is decoded first and sanitised afterwards, so characters that only appear
        // through decoding are covered too. The reverse order would let them reach the terminal.
        row += PadRightDisplay(SafeLine(render::DecodeTitle(t.DisplayTitle())), titleWidth);
        row += PadRightDisplay(fmt::format("{}回 {}看", t.ReplyCount, t.Views), 15);
        return row;
    });
    lines.push_back(mutedStyle().Render(PadRightDisplay(hasMore ? "Space 加载更多" : "已到底", w)));
    return padLines(lines, w, h);
}

}  // namespace lm::tui
