// The topic reader: the topic rendered once into the viewport, with the line at which each
// post starts, so that scrolling and post jumps only move the offset.
#include <algorithm>

#include <fmt/format.h>

#include "base/terminal_text.hpp"
#include "render/display.hpp"
#include "render/html_text.hpp"
#include "tui/app.hpp"
#include "tui/runtime/lines.hpp"

namespace lm::tui {
namespace {

const std::vector<model::Post>& postsOf(const model::TopicDetail& t) { return model::items(t.PostStream.Posts); }

// Post bodies keep their line breaks; a tab would jump to the terminal's tab stop and
// break the columns, so it becomes spaces.
std::string bodyText(std::string_view cooked) {
    const std::string safe = SafeText(render::HTMLToText(cooked));
    std::string out;
    out.reserve(safe.size());
    for (char c : safe) {
        if (c == '\t') out += "    ";
        else out += c;
    }
    return out;
}

}  // namespace

void App::resizeReader() {
    const Layout layout = computeLayout(width, height);
    reader.SetWidth(std::max(layout.readerWidth, 20));
    reader.SetHeight(std::max(height - 4, 1));
    if (topic.ID > 0) {
        setReaderContent();
        followScroll();
    }
}

void App::setReaderContent() {
    readerPostOffsets.clear();
    const int w = std::max(reader.Width() - 2, 20);
    const auto& posts = postsOf(topic);
    const std::string rule = ruleLine(w);

    std::string text;
    int lines = 0;  // line breaks written so far
    auto write = [&](std::string_view piece) {
        lines += static_cast<int>(std::count(piece.begin(), piece.end(), '\n'));
        text += piece;
    };
    write(render::WrapDisplay(SafeLine(topic.DisplayTitle()), w));
    write(fmt::format("\n回复:{} 浏览:{} 点赞:{}  #{}/{}\n\n", topic.ReplyCount, topic.Views, topic.LikeCount,
                      currentPostPlace(), topicPostCount()));
    for (const auto& post : posts) {
        readerPostOffsets.push_back(lines);
        write(render::WrapDisplay(fmt::format("#{} {}", post.PostNumber, SafeLine(post.Author())), w));
        write("\n\n");
        write(render::WrapDisplay(bodyText(post.Cooked), w));
        if (const auto& reactions = model::items(post.Reactions); !reactions.empty()) {
            std::string line = "reactions:";
            for (const auto& r : reactions) line += fmt::format(" {}:{}", SafeLine(r.ID), r.Count);
            write("\n\n");
            write(render::WrapDisplay(line, w));
        }
        write("\n");
        write(rule);
        write("\n\n");
    }
    reader.SetContent(text);
}

void App::followScroll() {
    if (readerPostOffsets.empty()) return;
    const int count = static_cast<int>(readerPostOffsets.size());
    const int top = reader.YOffset();
    const int bottom = top + reader.Height();
    const int current = std::clamp(readerPostIndex, 0, count - 1);
    const int start = readerPostOffsets[static_cast<std::size_t>(current)];
    const int end = current + 1 < count ? readerPostOffsets[static_cast<std::size_t>(current) + 1] : reader.TotalLines();
    if (start < bottom && end > top) return;
    // The last post that starts at or above the first visible line; the first while the
    // topic's head is at the top.
    const auto after = std::upper_bound(readerPostOffsets.begin(), readerPostOffsets.end(), top);
    readerPostIndex = after == readerPostOffsets.begin() ? 0 : static_cast<int>(after - readerPostOffsets.begin()) - 1;
}

Cmd App::handleSearchKey(const KeyMsg& key) {
    if (key.Name == "esc") {
        searchOpen = false;
        searchInput.Blur();
        return {};
    }
    if (key.Name == "enter") {
        searchOpen = false;
        searchInput.Blur();
        searchQuery = searchInput.Value();
        if (!searchQuery.empty()) {
            dropPendingJumps();
            findInTopic(true, true);
        }
        return {};
    }
    return searchInput.Update(key);
}

void App::findInTopic(bool forward, bool fromTop) {
    const auto& lines = reader.Lines();
    const int count = static_cast<int>(lines.size());
    const int top = reader.YOffset();
    const int step = forward ? 1 : -1;
    int at = fromTop ? top : top + step;
    for (int seen = 0; seen < count; ++seen, at += step) {
        at = (at % count + count) % count;  // wraps around the topic
        if (lines[static_cast<std::size_t>(at)].find(searchQuery) == std::string::npos) continue;
        reader.SetYOffset(at);
        followScroll();
        status.clear();
        return;
    }
    status = "未找到：" + SafeLine(searchQuery);
}

void App::gotoPost(int index) {
    if (readerPostOffsets.empty()) {
        reader.GotoTop();
        return;
    }
    readerPostIndex = std::clamp(index, 0, static_cast<int>(readerPostOffsets.size()) - 1);
    reader.SetYOffset(readerPostOffsets[static_cast<std::size_t>(readerPostIndex)]);
}

Cmd App::handleReaderKey(const std::string& key) {
    const auto& posts = postsOf(topic);
    const int last = std::max(0, static_cast<int>(posts.size()) - 1);
    const int current = std::clamp(readerPostIndex, 0, last);
    if (key == "j" || key == "down") {
        reader.LineDown(1);
        followScroll();
    } else if (key == "k" || key == "up") {
        reader.LineUp(1);
        followScroll();
    } else if (key == "ctrl+d") {
        reader.HalfViewDown();
        followScroll();
    } else if (key == "ctrl+u") {
        if (reader.YOffset() != 0) reader.HalfViewUp();
        followScroll();
    } else if (key == " " || key == "pgdown") {
        reader.ViewDown();
        followScroll();
    } else if (key == "pgup") {
        reader.ViewUp();
        followScroll();
    } else if (key == "home") {
        reader.GotoTop();
        followScroll();
    } else if (key == "end" || key == "G") {
        reader.GotoBottom();
        followScroll();
    } else if (key == "/") {
        searchOpen = true;
        searchInput.Reset();
        return searchInput.Focus();
    } else if (key == "n" && !searchQuery.empty()) {
        findInTopic(true);
    } else if (key == "N") {
        if (!searchQuery.empty()) findInTopic(false);
    } else if (key == "n") {
        readerPostIndex = std::clamp(readerPostIndex + 1, 0, last);
        gotoPost(readerPostIndex);
    } else if (key == "p") {
        readerPostIndex = std::clamp(readerPostIndex - 1, 0, last);
        gotoPost(readerPostIndex);
    } else if (key == "l") {
        if (posts.empty()) return {};
        status = kLikingStatus;
        return likePost(posts[static_cast<std::size_t>(current)].ID);
    } else if (key == "r") {
        prepareReply(composeReplyTopic, 0);
        return startBody(draftBody());
    } else if (key == "R") {
        prepareReply(composeReplyPost, posts.empty() ? 0 : posts[static_cast<std::size_t>(current)].PostNumber);
        return startBody(draftBody());
    } else if (key == "o") {
        if (topic.ID > 0) openInBrowser(topic.ID);
    } else if (key == "f5" || key == "ctrl+r") {
        return requestTopic(topic.ID, -1);
    } else if (key == "b" || key == "esc") {
        mode = Mode::List;
    } else if (key == "?") {
        openHelp();
    } else if (key == "q") {
        return Cmd::Quit();
    }
    return {};
}

// The header line of the current post is drawn in the selected style: the post that "l"
// and "R" act on is the one the user sees marked.
std::string App::renderReaderPreview(int w, int h) const {
    if (topic.ID != 0) {
        std::vector<std::string> lines = SplitLines(reader.View());
        if (!readerPostOffsets.empty()) {
            const int current = std::clamp(readerPostIndex, 0, static_cast<int>(readerPostOffsets.size()) - 1);
            const int row = readerPostOffsets[static_cast<std::size_t>(current)] - std::clamp(reader.YOffset(), 0, reader.MaxYOffset());
            if (row >= 0 && row < static_cast<int>(lines.size())) {
                auto& line = lines[static_cast<std::size_t>(row)];
                line = selectedStyle().Render(line);
            }
        }
        return padLines(lines, w, h);
    }
    return padLines({render::PadRightDisplay("Enter 打开主题", w)}, w, h);
}

std::string App::renderReaderBody(const Layout& layout, int bodyHeight) const {
    std::string column = renderReaderPreview(layout.readerWidth, bodyHeight);
    switch (layout.kind) {
        case layoutThree:
            return joinColumns(bodyHeight, {renderNav(layout.navWidth, bodyHeight),
                                            renderTopicList(layout.listWidth, bodyHeight), column});
        case layoutSplit:
            return joinColumns(bodyHeight, {renderTopicList(layout.listWidth, bodyHeight), column});
        default:
            return column;
    }
}

}  // namespace lm::tui
