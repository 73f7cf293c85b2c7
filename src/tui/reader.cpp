// The topic reader: the topic rendered once into the viewport, with the line at which each
// post starts, so that scrolling and post jumps only move the offset.
#include <algorithm>

#include <fmt/format.h>

#include "base/terminal_text.hpp"
#include "render/display.hpp"
#include "render/emoji_names.hpp"
#include "render/html_text.hpp"
#include "render/post_render.hpp"
#include "render/word_wrap.hpp"
#include "tui/runtime/style.hpp"
#include "tui/app.hpp"
#include "tui/runtime/lines.hpp"
#include "tui/screens.hpp"

namespace lm::tui {
namespace {

const std::vector<model::Post>& postsOf(const model::TopicDetail& t) { return model::items(t.PostStream.Posts); }

// A post as the reader shows it: rendered for reading at the reader's width (styles off under
// NO_COLOR or TERM=dumb), a small action as one muted line.
std::string bodyText(const model::Post& post, int width) {
    render::PostRenderOptions options;
    options.width = width;
    options.styled = ColorsEnabled() && render::StylesFromEnvironment();
    options.ambiguous = render::EastAsianAmbiguousWide() ? render::AmbiguousWidth::Wide : render::AmbiguousWidth::Narrow;
    if (post.PostType == 3 && !post.ActionCode.empty()) {
        const std::string line = render::TruncateDisplay(
            render::SmallActionText(SafeLine(post.ActionCode), SafeLine(post.Author()), SafeLine(post.ActionCodeWho)),
            width);
        return options.styled ? "\x1b[38;5;244m" + line + "\x1b[0m" : line;
    }
    return render::RenderPost(post.Cooked, options);
}

}  // namespace

// Post bodies keep their line breaks; a tab would jump to the terminal's tab stop and
// break the columns, so it becomes spaces.
std::string screens::bodyLines(std::string_view text, int width) {
    const std::string safe = SafeText(text);
    std::string out;
    out.reserve(safe.size());
    for (char c : safe) {
        if (c == '\t') out += "    ";
        else out += c;
    }
    return render::WrapWords(out, width);
}

std::string screens::postBodyLines(const model::Post& post, int width) { return bodyText(post, width); }

// Widths are floored at 20 and heights at 1, so a terminal 3 rows high gives max(-1, 1) = 1. A new
// width wraps the text differently, so the content and post offsets are rebuilt first;
// followScroll then checks the current post against the new offsets.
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
    readerTotal = topicPostCount();
    // The title and "#n/m" are the pinned line above the view (renderReaderHead).
    write(fmt::format("回复:{} 浏览:{} 点赞:{}\n\n", topic.ReplyCount, topic.Views, topic.LikeCount));
    for (const auto& post : posts) {
        readerPostOffsets.push_back(lines);
        std::string head = fmt::format("#{} {}", post.PostNumber, SafeLine(post.Author()));
        if (screens::liked(post)) head += fmt::format("  已赞 {}", screens::likeCount(post));
        else if (screens::likeCount(post) > 0) head += fmt::format("  赞 {}", screens::likeCount(post));
        if (post.Bookmarked) head += "  [书签]";
        write(render::WrapDisplay(head, w));
        write("\n\n");
        write(screens::postBodyLines(post, w));
        if (const auto& reactions = model::items(post.Reactions); !reactions.empty()) {
            // As a person reads them: the emoji of each name the forum uses, else the name.
            std::string line = "回应:";
            for (const auto& r : reactions) {
                const std::string_view emoji = render::EmojiForName(r.ID);
                line += fmt::format(" {}×{}", emoji.empty() ? SafeLine(r.ID) : std::string(emoji), r.Count);
            }
            write("\n\n");
            write(render::WrapDisplay(line, w));
        }
        write("\n");
        write(rule);
        write("\n\n");
    }
    reader.SetContent(text);
}

// Keeps readerPostIndex in step with scrolling. The current post stays current while any of its
// lines is visible, so a post chosen by a jump is not replaced just because an earlier one still
// shows above it.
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
        if (searchQuery.empty()) return {};
        dropPendingJumps();
        if (!nextPostChunk().empty()) {
            // Every post of the topic is searched: the rest is loaded first.
            searchAfterPosts = true;
            return loadMorePostsIfNear();
        }
        findInTopic(true, true);
        return {};
    }
    return searchInput.Update(key);
}

std::vector<int> App::searchMatches() const {
    std::vector<int> at;
    if (searchQuery.empty()) return at;
    const auto& lines = reader.Lines();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (render::stripANSI(lines[i]).find(searchQuery) != std::string::npos) at.push_back(static_cast<int>(i));
    return at;
}

int App::postAtLine(int line) const {
    const auto after = std::upper_bound(readerPostOffsets.begin(), readerPostOffsets.end(), line);
    return after == readerPostOffsets.begin() ? 0 : static_cast<int>(after - readerPostOffsets.begin()) - 1;
}

// The next (or previous) line holding the query, wrapping around the topic; the post it is
// in becomes current. The status line says which match of how many is shown.
void App::findInTopic(bool forward, bool fromTop) {
    const std::vector<int> matches = searchMatches();
    if (matches.empty()) {
        status = "未找到：" + SafeLine(searchQuery);
        return;
    }
    const int top = reader.YOffset();
    std::size_t k = 0;
    if (forward) {
        const int from = fromTop ? top : top + 1;
        const auto it = std::lower_bound(matches.begin(), matches.end(), from);
        k = it == matches.end() ? 0 : static_cast<std::size_t>(it - matches.begin());
    } else {
        const auto it = std::lower_bound(matches.begin(), matches.end(), top);
        k = it == matches.begin() ? matches.size() - 1 : static_cast<std::size_t>(it - matches.begin()) - 1;
    }
    const int line = matches[k];
    reader.SetYOffset(line);
    if (!readerPostOffsets.empty()) readerPostIndex = postAtLine(line);
    status = fmt::format("第 {}/{} 处", k + 1, matches.size());
}

// Accepts an index outside the loaded posts and clamps it; applyPosts relies on this when it
// passes the current index plus one.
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
        readerPostIndex = 0;
    } else if (key == "end" || key == "G") {
        reader.GotoBottom();
        readerPostIndex = last;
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
        return toggleLike(static_cast<std::size_t>(current));
    } else if (key == "r" || key == "R") {
        if (!canCompose()) return {};
        if (key == "r") prepareReply(composeReplyTopic, 0);
        else prepareReply(composeReplyPost, posts.empty() ? 0 : posts[static_cast<std::size_t>(current)].PostNumber);
        Cmd focus = startBody(draftBody());
        announceRestored();
        return focus;
    } else if (key == "Q" || key == "e" || key == "B" || key == "w" || key == "v" || key == "a") {
        return handleMemberKey(key);
    } else if (key == "o") {
        if (topic.ID > 0) openInBrowser(topic.ID);
    } else if (key == "f5" || key == "ctrl+r") {
        return requestTopic(topic.ID, -1);
    } else if (key == "b" || key == "esc") {
        mode = readerFrom;
    } else if (key == "?") {
        openHelp();
    } else if (key == "q") {
        return Cmd::Quit();
    }
    return {};
}

Cmd App::toggleLike(std::size_t postIndex) {
    if (!canCompose()) return {};
    std::vector<model::Post> all = model::items(topic.PostStream.Posts);
    model::Post& post = all[postIndex];
    // One answer at a time for a post: a second "l" before it would undo what is not done yet.
    if (std::find(likesInFlight.begin(), likesInFlight.end(), post.ID) != likesInFlight.end()) return {};
    const bool add = !screens::liked(post);
    screens::setLiked(post, add);
    const std::int64_t id = post.ID;
    topic.PostStream.Posts = std::move(all);
    likesInFlight.push_back(id);
    const int top = reader.YOffset();
    setReaderContent();
    reader.SetYOffset(top);
    status = add ? kLikingStatus : kUnlikingStatus;  // the marker shows it at once; the status says when it is done
    return likePost(id, add);
}

std::string App::renderReaderHead(int w) const {
    // The current post's place in the whole topic: a topic opened at its first unread post has
    // earlier posts not loaded yet.
    const std::string where = fmt::format("#{}/{}", std::clamp(currentPostPlace(), 1, std::max(readerTotal, 1)), readerTotal);
    const int titleWidth = std::max(w - render::DisplayWidth(where) - 2, 1);
    std::string line = titleStyle().Render(render::TruncateDisplay(SafeLine(render::DecodeTitle(topic.DisplayTitle())), titleWidth));
    line += "  ";
    line += mutedStyle().Render(where);
    return render::TruncateDisplay(line, w);
}

namespace {

// Each place the query stands in the line drawn in the selected style.
std::string highlight(const std::string& line, const std::string& query) {
    std::string out;
    std::size_t from = 0;
    for (auto at = line.find(query); at != std::string::npos; at = line.find(query, from)) {
        out.append(line, from, at - from);
        out += selectedStyle().Render(query);
        from = at + query.size();
    }
    out.append(line, from, std::string::npos);
    return out;
}

std::vector<std::string> messageLines(std::string_view text, int w) {
    return SplitLines(render::WrapDisplay(text, std::max(w, 1)));
}

}  // namespace

// The pinned first line (title and "#n/m"), then the view of the topic, the header line of the
// current post in the selected style: the post that "l" and "R" act on is the one the user sees
// marked. While another topic loads, or after it failed, the pane says so instead of showing
// the topic before it; in the list, a row not opened yet is summed up.
std::string App::renderReaderPreview(int w, int h) const {
    if (topicWanted > 0 && topicWanted != topic.ID) {
        const model::Topic* row = topics.Current();
        const bool forWanted = mode == Mode::Reader || (row != nullptr && row->ID == topicWanted);
        if (forWanted && topicLoad.loading) return padLines({"正在加载..."}, w, h);
        if (forWanted && !topicError.empty()) return padLines(messageLines(SafeLine(topicError), w), w, h);
    }
    if (mode != Mode::Reader) {
        const model::Topic* row = topics.Current();
        if (row != nullptr && row->ID != topic.ID) {
            std::vector<std::string> lines = messageLines(SafeLine(render::DecodeTitle(row->DisplayTitle())), w);
            lines.push_back(fmt::format("回复:{} 浏览:{}", row->ReplyCount, row->Views));
            lines.emplace_back();
            lines.push_back(mutedStyle().Render("Enter 打开主题"));
            return padLines(lines, w, h);
        }
    }
    if (topic.ID != 0) {
        std::vector<std::string> lines;
        lines.reserve(static_cast<std::size_t>(h));
        lines.push_back(renderReaderHead(w));
        const int top = std::clamp(reader.YOffset(), 0, reader.MaxYOffset());
        int row = -1;
        if (!readerPostOffsets.empty()) {
            const int current = std::clamp(readerPostIndex, 0, static_cast<int>(readerPostOffsets.size()) - 1);
            row = readerPostOffsets[static_cast<std::size_t>(current)] - top;
        }
        int i = 0;
        for (auto& line : SplitLines(reader.View())) {
            if (i == row) line = selectedStyle().Render(line);
            else if (!searchQuery.empty() && line.find(searchQuery) != std::string::npos) line = highlight(line, searchQuery);
            lines.push_back(std::move(line));
            ++i;
        }
        return padLines(lines, w, h);
    }
    return padLines({render::PadRightDisplay("Enter 打开主题", w)}, w, h);
}

std::string App::renderReaderBody(const Layout& layout, int bodyHeight) const {
    std::string column = renderReaderPreview(layout.readerWidth, bodyHeight);
    // Beside the reader, the list it was opened from.
    const auto from = [&](int w) {
        if (readerFrom == Mode::Notifications) return renderNotifications(w, bodyHeight);
        if (readerFrom == Mode::Categories) return renderCategories(w, bodyHeight);
        return renderTopicList(w, bodyHeight);
    };
    switch (layout.kind) {
        case layoutThree:
            return joinColumns(bodyHeight, {renderNav(layout.navWidth, bodyHeight), from(layout.listWidth), column});
        case layoutSplit:
            return joinColumns(bodyHeight, {from(layout.listWidth), column});
        default:
            return column;
    }
}

}  // namespace lm::tui
