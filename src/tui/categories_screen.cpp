// The category list: its keys and its view.
#include <algorithm>

#include <fmt/format.h>

#include "base/terminal_text.hpp"
#include "render/display.hpp"
#include "tui/app.hpp"
#include "tui/screens.hpp"

namespace lm::tui {

using render::PadRightDisplay;

Cmd App::handleCategoriesKey(const std::string& key) {
    if (key == "R") {
        return requestCategories();
    }
    if (key == "b" || key == "esc") {
        mode = Mode::List;
        pendingNewTopic = false;
        return {};
    }
    if (key == "j" || key == "down") {
        categorySelected = screens::step(categorySelected, 1, categories.size());
        return {};
    }
    if (key == "k" || key == "up") {
        categorySelected = screens::step(categorySelected, -1, categories.size());
        return {};
    }
    if (key == "?") {
        openHelp();
        return {};
    }
    if (key == "q") return Cmd::Quit();
    if (categories.empty()) return {};
    const model::Category chosen = categories[static_cast<std::size_t>(categorySelected)];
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
    if (categories.empty()) {
        lines.push_back(PadRightDisplay("没有分类", w));
        return padLines(lines, w, h);
    }
    const int rows = std::max(h - static_cast<int>(lines.size()), 1);
    const int first = screens::windowStart(categorySelected, rows);
    const int end = std::min(static_cast<int>(categories.size()), first + rows);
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

}  // namespace lm::tui
