/*
 * Turns forum records into terminal text. The list printers and the topic header first ask
 * ForPerson() and, if it holds, hand the whole record to a ForPerson counterpart together with
 * personLayout(); otherwise they build the plain layout here. The plain lists are collected in one
 * string and written to the stream in a single insertion. printTopic is only the header followed
 * by the posts, so a topic printed in chunks through those two functions comes out the same.
 */
#include "cli/printers.hpp"

#include <fmt/format.h>

#include "base/terminal_text.hpp"
#include "cli/helpers.hpp"
#include "cli/member_printers.hpp"
#include "cli/person.hpp"
#include "cli/person_printers.hpp"
#include "render/html_text.hpp"

namespace lm::cli {
namespace {

constexpr std::size_t kTitleWidth = 42;
// Only a minimum: printCategories pads names to this width without cutting them, so a longer name
// pushes the counts of its own row to the right.
constexpr std::size_t kCategoryNameWidth = 20;

// The line character takes several bytes in UTF-8, so it is appended 72 times as a string; the
// repeat constructor of std::string takes a single char.
std::string separator() {
    std::string line;
    for (int i = 0; i < 72; ++i) line += "─";
    return line;
}

}  // namespace

void printTopics(std::ostream& out, const std::vector<model::Topic>& topics) {
    if (ForPerson()) return printTopicsForPerson(out, topics, personLayout());
    std::string text;
    for (const auto& t : topics) {
        // Cutting comes before padding: a title of 50 code points is cut to 42 and gets no spaces,
        // one of 10 gets 32.
        const std::string title = padRight(truncate(SafeLine(t.DisplayTitle()), kTitleWidth), kTitleWidth);
        text += fmt::format("{:<6} {} {:>3} 回复 {:>5} 浏览 {}\n", t.ID, title, t.ReplyCount, t.Views,
                            formatTime(t.CreatedAt));
    }
    out << text;
}

void printCategories(std::ostream& out, const std::vector<model::Category>& categories) {
    if (ForPerson()) return printCategoriesForPerson(out, categories, personLayout());
    std::string text;
    for (const auto& c : categories) {
        text += fmt::format("{:<4} {}  topics:{} posts:{}\n", c.ID, padRight(SafeLine(c.Name), kCategoryNameWidth),
                            c.TopicCount, c.PostCount);
    }
    out << text;
}

void printCategoryHeader(std::ostream& out, const model::Category& category) {
    out << fmt::format("分类: {} ({})\n", SafeLine(category.Name), category.ID);
}

void printTopicHeader(std::ostream& out, const model::TopicDetail& topic) {
    if (ForPerson()) return printTopicHeaderForPerson(out, topic, personLayout());
    out << fmt::format("{}\n回复:{} 浏览:{} 点赞:{}\n\n", SafeLine(topic.DisplayTitle()), topic.ReplyCount, topic.Views,
                       topic.LikeCount);
}

void printPosts(std::ostream& out, const std::vector<model::Post>& posts) {
    if (ForPerson()) return printPostsForPerson(out, posts, personLayout());
    // Built on the first call and kept, as printPosts may run once per chunk of a long topic.
    static const std::string kSeparator = separator();
    std::string text;
    for (const auto& post : posts) {
        text += fmt::format("#{} {}  {}\n\n", post.PostNumber, SafeLine(post.Author()), formatTime(post.CreatedAt));
        text += SafeText(render::HTMLToText(post.Cooked));
        text += '\n';
        text += postPollsText(post.Polls, post.PollsVotes);
        // An absent list and an empty one are treated alike, so the label never stands without a
        // reaction after it.
        if (post.Reactions && !post.Reactions->empty()) {
            text += "\nreactions:";
            for (const auto& r : *post.Reactions) text += fmt::format(" {}:{}", SafeLine(r.ID), r.Count);
            text += '\n';
        }
        // Written after the last post too, so the posts of the next call follow on without a gap.
        text += kSeparator;
        text += '\n';
    }
    out << text;
}

void printTopic(std::ostream& out, const model::TopicDetail& topic) {
    printTopicHeader(out, topic);
    printPosts(out, model::items(topic.PostStream.Posts));
}

void printSearch(std::ostream& out, const model::SearchResponse& reply) {
    if (ForPerson()) return printSearchForPerson(out, reply, personLayout());
    const auto& topics = model::items(reply.Topics);
    const auto& posts = model::items(reply.Posts);
    // One hit of either kind is enough to print lines; the message needs both lists empty.
    if (topics.empty() && posts.empty()) {
        out << "没有搜索结果\n";
        return;
    }
    std::string text;
    for (const auto& t : topics) text += fmt::format("topic {:<6} {}\n", t.ID, SafeLine(t.DisplayTitle()));
    for (const auto& p : posts) {
        text += fmt::format("post  {:<6} topic={} #{} {}\n", p.ID, p.TopicID, p.PostNumber,
                            SafeLine(stripHTML(p.Blurb)));
    }
    out << text;
}

void printNotifications(std::ostream& out, const std::vector<model::Notification>& notifications) {
    if (ForPerson()) return printNotificationsForPerson(out, notifications, personLayout());
    // An empty list gets a message here, whereas the plain printTopics and printCategories write
    // nothing for one.
    if (notifications.empty()) {
        out << "没有通知\n";
        return;
    }
    std::string text;
    for (const auto& n : notifications) {
        text += fmt::format("{:<6} {} topic={:<6} #{} {} {}\n", n.ID, padRight(n.Read ? "已读" : "未读", 4), n.TopicID,
                            n.PostNumber, formatTime(n.CreatedAt), SafeLine(n.Title()));
    }
    out << text;
}

void printCreatedPost(std::ostream& out, std::string_view verb, const model::CreatePostResponse& post) {
    // Held for review: the post is not public yet, and the reply names no post.
    if (post.Enqueued()) {
        out << (post.PendingCount > 0 ? fmt::format("已提交，等待版主审核（待审核 {} 帖）\n", post.PendingCount)
                                      : std::string("已提交，等待版主审核\n"));
        return;
    }
    // The verb comes from the calling command and is printed as it is; the URL comes from the
    // reply and is filtered.
    out << fmt::format("{}: topic={} post={} url={}\n", verb, post.TopicID, post.PostNumber, SafeLine(post.PostURL));
}

// The result is not filtered for the terminal, so printSearch still wraps it in SafeLine. Line
// breaks are replaced one for one: two in a row leave two spaces.
std::string stripHTML(std::string_view html) {
    std::string text = render::HTMLToText(html);
    for (auto& c : text) {
        if (c == '\n') c = ' ';
    }
    return text;
}

}  // namespace lm::cli
