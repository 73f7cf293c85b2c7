// The category list: its keys and its view.
#include <algorithm>

#include <fmt/format.h>

#include "base/terminal_text.hpp"
#include "render/display.hpp"
#include "tui/app.hpp"
#include "tui/screens.hpp"

namespace lm::tui {

using render::PadRightDisplay;

// Turns keys on the category list into mode changes and requests, and draws the list from the same
// categories state. List movement gets the key first, then the keys that need no selection, and
// the empty check comes before Current() is dereferenced, so the keys below it can rely on a
// chosen category. While pendingNewTopic is set, Enter leads into the composer through startTitle
// instead of loading the category's topics, and renderCategories shows a hint line for it.
Cmd App::handleCategoriesKey(const std::string& key) {
    if (moveInList(categories, key, height - 5)) return {};
    if (key == "R") {
        return requestCategories();
    }
    if (key == "b" || key == "esc") {
        mode = Mode::List;
        pendingNewTopic = false;
        return {};
    }
    if (key == "?") {
        openHelp();
        return {};
    }
    if (key == "q") return Cmd::Quit();
    if (categories.Empty()) return {};
    const model::Category chosen = *categories.Current();
    if (key == "n") return startTitle(chosen);
    if (key == "enter") {
        if (pendingNewTopic) {
            pendingNewTopic = false;
            return startTitle(chosen);
        }
        const std::string title = "分类: " + chosen.Name;
        resetList(sourceCategory, title, chosen);
        return requestList(sourceCategory, 0, chosen, false, title);
    }
    return {};
}

// Like the topic list, the category list scrolls so that the selected row stays visible.
std::string App::renderCategories(int w, int h) const {
    std::vector<std::string> lines;
    lines.push_back(titleStyle().Render(PadRightDisplay("分类", w)));
    if (pendingNewTopic) lines.push_back(mutedStyle().Render(PadRightDisplay("选择一个分类后发新帖", w)));
    if (categories.Empty()) {
        lines.push_back(PadRightDisplay("没有分类", w));
        return padLines(lines, w, h);
    }
    // The fixed columns take 5 + 22 = 27, so the name gets the rest less a small margin: at w = 80
    // it is 50 wide and the row 77. Below w = 42 the floor of 12 applies.
    const int nameWidth = std::max(w - 30, 12);
    // The list gets only the rows the title and the optional hint have left over, hence h less the
    // lines already pushed.
    categories.AppendView(lines, w, h - static_cast<int>(lines.size()), selectedStyle(), [&](const model::Category& c) {
        std::string row = PadRightDisplay(std::to_string(c.ID), 5);
        row += PadRightDisplay(SafeLine(c.Name), nameWidth);
        row += PadRightDisplay(fmt::format("主题 {}  帖子 {}", c.TopicCount, c.PostCount), 22);
        return row;
    });
    return padLines(lines, w, h);
}

}  // namespace lm::tui
