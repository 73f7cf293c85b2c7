// What a member does beyond replying: quote, edit, delete, bookmark, watch, message, vote, react.
// Each parses its flags and arguments first, then talks to the forum; a write asks before its request
// (after the look-ups it needs) unless --yes is given, and a declined or empty answer sends nothing.
#include <algorithm>

#include <fmt/format.h>

#include "base/strings.hpp"
#include "base/terminal_text.hpp"
#include "cli/flags.hpp"
#include "cli/helpers.hpp"
#include "cli/login_check.hpp"
#include "cli/member_printers.hpp"
#include "cli/pager.hpp"
#include "cli/printers.hpp"
#include "cli/run.hpp"
#include "editor/editor.hpp"

namespace lm::cli {
namespace {

// A post named on the command line: a post id, or TOPIC#N (post number N of the topic).
struct PostTarget {
    // Tells the two forms apart: nonzero means the id form, with the other fields at 0, and zero
    // means topic_id and number name the post. resolvePost, runDelete and runBookmark all test it.
    std::int64_t post_id = 0;
    std::int64_t topic_id = 0;
    std::int64_t number = 0;
};

// A '#' anywhere selects the topic form, split at the first one: "123#4" becomes {0, 123, 4} and
// "987" becomes {987, 0, 0}. Values below 1 are refused in both forms, so "123#0" fails here
// without a request.
Result<PostTarget> parsePostTarget(const std::string& text) {
    if (const auto hash = text.find('#'); hash != std::string::npos) {
        auto topic_id = parseDecimal(std::string_view(text).substr(0, hash));
        if (!topic_id) return wrap("无效 topic id: ", topic_id.error());
        if (*topic_id < 1) return fail(fmt::format("无效 topic id: {}", *topic_id));
        auto number = parseDecimal(std::string_view(text).substr(hash + 1));
        if (!number) return wrap("无效楼层: ", number.error());
        if (*number < 1) return fail(fmt::format("无效楼层: #{}", *number));
        return PostTarget{0, *topic_id, *number};
    }
    // Post id 0 would read as "named by its number" below; no post has an id below 1.
    auto post_id = parseDecimal(text);
    if (!post_id) return wrap("无效 post id: ", post_id.error());
    if (*post_id < 1) return fail(fmt::format("无效 post id: {}", *post_id));
    return PostTarget{*post_id, 0, 0};
}

// The id form is answered without a request; the topic form costs one look-up.
Result<std::int64_t> resolvePost(const Context& ctx, api::Client& client, const PostTarget& target) {
    if (target.post_id != 0) return target.post_id;
    return client.PostIDByNumber(ctx, target.topic_id, target.number);
}

// The post's source, looked up through its topic first when it was named as TOPIC#N.
Result<model::PostSource> fetchPost(const Context& ctx, api::Client& client, const PostTarget& target) {
    auto id = resolvePost(ctx, client, target);
    if (!id) return tl::unexpected(id.error());
    return client.PostSource(ctx, *id);
}

// True means the caller must stop. With --yes the left side is already false, so confirm is not
// called: nothing is asked and no input is read.
bool declined(const Invocation& inv, bool yes, const std::string& question) {
    return !yes && !confirm(inv.in, inv.out, question);
}

// A URL the user can open: the forum's post_url, else the short post link.
std::string postLink(api::Client& client, const std::string& post_url, std::int64_t post_id) {
    const std::string path = post_url.empty() ? fmt::format("/p/{}", post_id) : post_url;
    // rfind with position 0 is a starts-with test. An empty post_url and id 42 give "/p/42", which
    // gets the base URL in front; a URL that is already absolute is returned unchanged.
    if (path.rfind('/', 0) == 0) return client.BaseURL() + path;
    return path;
}

// The forum's refusal of an edit because another one landed first, in our words; others as they are.
Result<void> editRefusal(Result<void> sent) {
    if (sent) return sent;
    const ForumError* forum = sent.error().Forum();
    if (forum == nullptr || forum->StatusCode != 409) return sent;
    // The error is copied, not moved, since its detail is still read on the next line. The forum's
    // own error stays reachable as the cause.
    auto cause = std::make_shared<const Error>(sent.error());
    return tl::unexpected(Error{"帖子已被其他人修改，请重新运行 lm edit", std::move(cause), sent.error().detail});
}

// Same 409 test as editRefusal, kept apart so that runEdit can ask before the error is replaced.
bool isConflict(const Result<void>& sent) {
    if (sent) return false;
    const ForumError* forum = sent.error().Forum();
    return forum != nullptr && forum->StatusCode == 409;
}

// One watch level in its three forms: the word typed after --level, the label shown to the user,
// and the value exchanged with the forum.
struct LevelName {
    std::string_view word;
    std::string_view shown;
    model::NotificationLevel level;
};

// runWatch searches this table both ways, by level number when showing the state and by word when
// setting it. The usage line and the invalid-level message list the words separately and must be
// changed along with it.
constexpr LevelName kLevels[] = {{"watching", "关注", model::NotificationLevel::Watching},
                                 {"tracking", "跟踪", model::NotificationLevel::Tracking},
                                 {"normal", "普通", model::NotificationLevel::Normal},
                                 {"muted", "静音", model::NotificationLevel::Muted}};

const model::Poll* findPoll(const model::PostSource& post, const std::string& name) {
    for (const auto& poll : model::items(post.Polls)) {
        // A poll that came without a name answers to "poll", the same name pollText prints for it.
        // The result is a pointer, not a copy, so the caller keeps the post alive while using it.
        if (poll.Name == name || (poll.Name.empty() && name == "poll")) return &poll;
    }
    return nullptr;
}

// Separates a post without polls from a wrong poll name, so the user knows which to correct. A
// successful result never holds null, which lets runVote dereference it twice without another
// check.
Result<const model::Poll*> choosePoll(const model::PostSource& post, const std::string& name) {
    if (model::items(post.Polls).empty()) return fail(fmt::format("帖子 {} 没有投票", post.ID));
    const model::Poll* poll = findPoll(post, name);
    if (poll == nullptr) return fail(fmt::format("帖子 {} 没有名为 {} 的投票", post.ID, SafeLine(name)));
    return poll;
}

std::string joined(const std::vector<std::string>& words, std::string_view separator) {
    std::string text;
    for (const auto& w : words) {
        // The separator goes in front of each word once there is text, so none trails: "a" and "b"
        // with "," give "a,b".
        if (!text.empty()) text += separator;
        text += w;
    }
    return text;
}

}  // namespace

// Replies to one post with its quote placed first. The quoted source has to come from the forum,
// so the body is put together inside withClient, after the fetch.
Result<void> replyQuoting(const Invocation& inv, std::int64_t topic_id, std::int64_t post_number,
                          const std::string& body_flag, const std::string& file, bool yes) {
    if (post_number < 1) return fail(fmt::format("无效楼层: #{}", post_number));
    const bool from_editor = body_flag.empty() && file.empty();
    std::string body;
    // body and sending live outside the lambda because the draft step after it needs both: the
    // text to keep, and whether the request was reached at all.
    bool sending = false;
    auto sent = withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        auto post = fetchPost(inv.ctx, client, PostTarget{0, topic_id, post_number});
        if (!post) return tl::unexpected(post.error());
        const std::string quote = api::QuoteBlock(*post, topic_id);
        if (from_editor) {
            // The editor opens with the quote already in it and returns the whole text, so the
            // quote is not added again here; the user may have shortened or removed it.
            auto written = withEditorHint(editor::Open(quote), true);
            if (!written) return tl::unexpected(written.error());
            body = std::move(*written);
        } else {
            auto given = editor::BodyFromFlags(body_flag, file);
            if (!given) return tl::unexpected(given.error());
            // Text from --body or --file holds just the answer, so the quote goes in front: quote
            // Q and "hi" send Q followed by "hi".
            body = quote + *given;
        }
        if (!yes) {
            // The quote is the forum's text: it reaches the terminal only made safe.
            inv.out << fmt::format("\n将回复主题 {}:\n\n{}\n\n", topic_id, SafeText(body));
            if (!confirm(inv.in, inv.out, "确认发送？")) return fail("已取消");
        }
        // Set right before the request. An error from the fetch, the editor or the question leaves
        // it false; one from Reply finds it true.
        sending = true;
        auto created = client.Reply(inv.ctx, topic_id, post_number, body);
        if (!created) return tl::unexpected(created.error());
        printCreatedPost(inv.out, "已发送", *created);
        return {};
    });
    // Nothing was sent, so the error or the cancellation goes back as it is, without the draft
    // step.
    if (!sending) return sent;
    return keepDraftOnFailure(std::move(sent), from_editor, body,
                              {editor::DraftTarget::Kind::Post, topic_id, post_number});
}

// Replaces a post's source. The current source is fetched first because it fills the editor, shows
// whether anything changed, and goes along with the request.
Result<void> runEdit(const Invocation& inv) {
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, inv); !parsed) return parsed;
    const std::string& body_flag = flags.Text("body");
    const std::string& file = flags.Text("file");
    const std::string& reason = flags.Text("reason");
    const bool yes = flags.Switch("yes");
    if (flags.Args().empty()) return fail("用法: lm edit <post-id>");
    auto target = parsePostTarget(flags.Args()[0]);
    if (!target) return tl::unexpected(target.error());
    // Checked before the fetch and the editor, so nobody writes a long edit only to learn that no
    // login is stored.
    if (auto stored = requireLogin(); !stored) return stored;
    const bool from_editor = body_flag.empty() && file.empty();
    std::string body;
    editor::DraftTarget draft_target;  // the edited post, once it is known
    bool asked = false;
    auto sent = withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        auto post = fetchPost(inv.ctx, client, *target);
        if (!post) return tl::unexpected(post.error());
        // Filled in as soon as the post is known, because the post is local to this lambda and the
        // draft step runs after it has ended.
        draft_target = {editor::DraftTarget::Kind::Edit, post->TopicID, post->PostNumber};
        // The editor starts from the post's present source, while --body or --file replaces it
        // completely.
        auto text = withEditorHint(from_editor ? editor::Open(post->Raw) : editor::BodyFromFlags(body_flag, file),
                                   from_editor);
        if (!text) return tl::unexpected(text.error());
        body = std::move(*text);
        // The source is trimmed before comparing, so a body of "hi" against a stored "hi\n" counts
        // as no change. This stops the command before the question and the request.
        if (body == TrimSpace(post->Raw)) return fail("内容没有变化，已取消");
        if (!yes) {
            inv.out << fmt::format("\n将修改帖子 {}（主题 {} 的 #{}）:\n\n{}\n\n", post->ID, post->TopicID,
                                   post->PostNumber, SafeText(body));
            if (!confirm(inv.in, inv.out, "确认发送？")) return fail("已取消");
        }
        asked = true;
        // The source the edit started from goes along with the new body. A 409 answer is taken
        // below to mean that another edit landed first.
        auto edited = client.EditPost(inv.ctx, post->ID, body, post->Raw, reason);
        if (!edited) return tl::unexpected(edited.error());
        inv.out << fmt::format("已修改: {}\n", SafeLine(postLink(client, edited->PostURL, post->ID)));
        return {};
    });
    // A failed look-up, an unchanged text or a declined question ends here, with no draft step.
    if (!asked) return sent;
    // Has to be read before the next line moves sent into editRefusal. On a conflict the draft
    // step is told to treat text from --body or --file like editor text, since the user must run
    // the command again.
    const bool conflict = isConflict(sent);
    return keepDraftOnFailure(editRefusal(std::move(sent)), from_editor || conflict, body, draft_target);
}

// Deletes a post, or brings one back with --recover. The two paths differ in when they ask:
// recovery has all it needs from the command line, deletion looks the post up first.
Result<void> runDelete(const Invocation& inv) {
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, inv); !parsed) return parsed;
    const bool recover = flags.Switch("recover");
    const bool yes = flags.Switch("yes");
    if (flags.Args().empty()) return fail("用法: lm delete <post-id>");
    auto target = parsePostTarget(flags.Args()[0]);
    if (!target) return tl::unexpected(target.error());
    if (auto stored = requireLogin(); !stored) return stored;
    if (recover) {
        // A deleted post is not served to most readers, so it is recovered by the id alone.
        if (target->post_id == 0) return fail("恢复帖子需要帖子 id");
        // The id is all the question can show, so it is asked before a client is opened.
        if (declined(inv, yes, fmt::format("确认恢复帖子 {}？", target->post_id))) return fail("已取消");
        return withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
            if (auto done = client.RecoverPost(inv.ctx, target->post_id); !done) return done;
            inv.out << "已恢复\n";
            return {};
        });
    }
    return withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        // Fetched even when an id was given, so that the question can name the topic and floor and
        // the user can notice a wrong id.
        auto post = fetchPost(inv.ctx, client, *target);
        if (!post) return tl::unexpected(post.error());
        if (declined(inv, yes, fmt::format("确认删除帖子 {}（主题 {} 的 #{}）？", post->ID, post->TopicID, post->PostNumber)))
            return fail("已取消");
        if (auto done = client.DeletePost(inv.ctx, post->ID); !done) return done;
        inv.out << "已删除\n";
        return {};
    });
}

// Adds or removes a bookmark. Each way through asks at most once, at the first point where the
// question can name the post.
Result<void> runBookmark(const Invocation& inv) {
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, inv); !parsed) return parsed;
    const std::string& name = flags.Text("name");
    const bool remove = flags.Switch("remove");
    const bool yes = flags.Switch("yes");
    if (flags.Args().empty()) return fail("用法: lm bookmark <post-id>");
    auto target = parsePostTarget(flags.Args()[0]);
    if (!target) return tl::unexpected(target.error());
    if (auto stored = requireLogin(); !stored) return stored;
    // Adding by id needs no look-up for its question, so a refusal here costs no request. Removal
    // and the TOPIC#N form wait until the forum has answered.
    if (!remove && target->post_id != 0) {
        if (declined(inv, yes, fmt::format("确认为帖子 {} 加书签？", target->post_id))) return fail("已取消");
    }
    return withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        if (remove) {
            auto post = fetchPost(inv.ctx, client, *target);
            if (!post) return tl::unexpected(post.error());
            // Deletion goes by the bookmark's own id, not the post's. The fetched post carries it,
            // and a value of 0 or less means there is no bookmark to delete.
            if (post->BookmarkID <= 0) return fail(api::kNoBookmark);
            if (declined(inv, yes, fmt::format("确认删除帖子 {} 的书签？", post->ID))) return fail("已取消");
            if (auto done = client.DeleteBookmark(inv.ctx, post->BookmarkID); !done) return done;
            inv.out << "已删除书签\n";
            return {};
        }
        auto id = resolvePost(inv.ctx, client, *target);
        if (!id) return tl::unexpected(id.error());
        // Just the TOPIC#N form is asked here, now that its post id is known. The id form was
        // asked before the client was opened, and resolvePost returned it unchanged.
        if (target->post_id == 0 &&
            declined(inv, yes, fmt::format("确认为主题 {} 的 #{} 帖（帖子 {}）加书签？", target->topic_id, target->number, *id)))
            return fail("已取消");
        auto added = client.AddBookmark(inv.ctx, *id, name);
        if (!added) return tl::unexpected(added.error());
        inv.out << "已加书签\n";
        return {};
    });
}

Result<void> runBookmarks(const Invocation& inv) {
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, inv); !parsed) return parsed;
    const std::int64_t page = flags.Number("page");
    const bool json = flags.Switch("json");
    // Stricter than the topic lists: a negative page is refused for scripts and with --json as
    // well.
    if (page < 0) return fail("页码不能小于 0");
    if (flags.Switch("no-pager")) noPager(inv.out);
    return withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        auto list = client.BookmarksPage(inv.ctx, page);
        if (!list) return tl::unexpected(list.error());
        if (json) return writeJSON(inv.out, *list);
        printBookmarks(inv.out, model::items(list->Bookmarks));
        return {};
    });
}

// Without --level this only reads and prints the current level, with no question; with it, the
// level is changed after a confirmation.
Result<void> runWatch(const Invocation& inv) {
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, inv); !parsed) return parsed;
    const std::string& level_text = flags.Text("level");
    const bool yes = flags.Switch("yes");
    if (flags.Args().empty()) return fail("用法: lm watch [--level watching|tracking|normal|muted] <topic-id>");
    auto topic_id = parseDecimal(flags.Args()[0]);
    if (!topic_id) return wrap("无效 topic id: ", topic_id.error());
    if (level_text.empty()) {
        return withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
            auto state = client.TopicState(inv.ctx, *topic_id);
            if (!state) return tl::unexpected(state.error());
            for (const auto& l : kLevels) {
                // The state holds the level as a plain number, so the enum is cast for the
                // comparison. A number that matches no row falls out of the loop to the failure
                // below.
                if (static_cast<std::int64_t>(l.level) == state->Details.NotificationLevel) {
                    inv.out << fmt::format("当前级别: {}\n", l.shown);
                    return {};
                }
            }
            return fail("论坛没有给出这个主题的关注级别");
        });
    }
    // Stays null when no word matches exactly, so an unknown level is refused before the login
    // check, the question and any request.
    const LevelName* chosen = nullptr;
    for (const auto& l : kLevels) {
        if (l.word == level_text) chosen = &l;
    }
    if (chosen == nullptr) return fail(fmt::format("无效级别: {}（可用: watching、tracking、normal、muted）", level_text));
    if (auto stored = requireLogin(); !stored) return stored;
    if (declined(inv, yes, fmt::format("确认将主题 {} 设置为 {}？", *topic_id, chosen->shown))) return fail("已取消");
    return withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        if (auto done = client.SetNotificationLevel(inv.ctx, *topic_id, chosen->level); !done) return done;
        inv.out << fmt::format("已设置为 {}\n", chosen->shown);
        return {};
    });
}

// Sends a private message. Unlike a quoting reply or an edit, the text needs nothing from the
// forum, so it is written and confirmed before a client is opened.
Result<void> runMessage(const Invocation& inv) {
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, inv); !parsed) return parsed;
    const std::string& to = flags.Text("to");
    const std::string& title = flags.Text("title");
    const std::string& body_flag = flags.Text("body");
    const std::string& file = flags.Text("file");
    const bool yes = flags.Switch("yes");
    // The list is checked after splitting, so a --to that yields no names fails just like a
    // missing one.
    const auto recipients = api::SplitRecipients(to);
    if (recipients.empty()) return fail("私信需要 --to");
    // A title of nothing but spaces is refused. Trimming serves the test alone; the title is sent
    // as typed.
    if (TrimSpace(title).empty()) return fail("私信需要 --title");
    if (auto stored = requireLogin(); !stored) return stored;
    const bool from_editor = body_flag.empty() && file.empty();
    auto body = withEditorHint(editor::BodyFromFlags(body_flag, file), from_editor);
    if (!body) return tl::unexpected(body.error());
    if (!yes) {
        inv.out << fmt::format("\n将发送私信给 {}: {}\n\n{}\n\n", joined(recipients, ","), title, *body);
        if (!confirm(inv.in, inv.out, "确认发送？")) return fail("已取消");
    }
    auto sent = withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        auto created = client.NewPrivateMessage(inv.ctx, recipients, title, *body);
        if (!created) return tl::unexpected(created.error());
        printCreatedPost(inv.out, "已发送", *created);
        return {};
    });
    // No flag is needed to tell whether sending began, as in replyQuoting: the question was
    // settled before withClient, so an error in sent came after the text was confirmed.
    return keepDraftOnFailure(std::move(sent), from_editor, *body);
}

// Casts or withdraws a vote. Both paths fetch the post and choose the poll first, so a wrong poll
// name fails before the question.
Result<void> runVote(const Invocation& inv) {
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, inv); !parsed) return parsed;
    const std::string& poll_name = flags.Text("poll");
    const bool remove = flags.Switch("remove");
    const bool yes = flags.Switch("yes");
    const auto& args = flags.Args();
    // A vote needs the post and at least one option, a withdrawal the post alone. Past these two
    // checks args[0] exists, which the code below relies on.
    if (args.empty() || (!remove && args.size() < 2)) return fail("用法: lm vote [--poll NAME] <post-id> <option>...");
    if (remove && args.size() > 1) return fail("用法: lm vote --remove [--poll NAME] <post-id>");
    auto target = parsePostTarget(args[0]);
    if (!target) return tl::unexpected(target.error());
    if (auto stored = requireLogin(); !stored) return stored;
    // Everything after the post is an option. With --remove this is empty.
    const std::vector<std::string> wanted(args.begin() + 1, args.end());
    return withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        auto post = fetchPost(inv.ctx, client, *target);
        if (!post) return tl::unexpected(post.error());
        auto poll = choosePoll(*post, poll_name);
        if (!poll) return tl::unexpected(poll.error());
        // Declared ahead of the branches so that both share the error handling and the printing of
        // counts below.
        Result<model::PollVoteResponse> reply;
        if (remove) {
            if (declined(inv, yes, fmt::format("确认撤回在投票 {} 中的投票？", SafeLine(poll_name)))) return fail("已取消");
            reply = client.RemoveVote(inv.ctx, post->ID, poll_name);
        } else {
            // Turns what the user typed into option ids of this poll. An entry it cannot accept
            // ends the command before the question.
            auto ids = api::PollOptionIDs(**poll, wanted);
            if (!ids) return tl::unexpected(ids.error());
            std::vector<std::string> shown;
            // Looks each id up again to show its label, so the user confirms the options that will
            // be sent rather than the words typed. Labels follow the order of the ids.
            for (const auto& id : *ids) {
                for (const auto& option : model::items((*poll)->Options)) {
                    if (option.ID == id) shown.push_back(SafeLine(stripHTML(option.Html)));
                }
            }
            if (declined(inv, yes, fmt::format("确认在投票 {} 中投给: {}？", SafeLine(poll_name), joined(shown, "、"))))
                return fail("已取消");
            reply = client.Vote(inv.ctx, post->ID, poll_name, *ids);
        }
        if (!reply) return tl::unexpected(reply.error());
        // The forum took it; a reply without the poll's options has no counts to show.
        if (model::items(reply->Poll.Options).empty()) {
            inv.out << (remove ? "已撤回投票（论坛没有给出票数）\n" : "已投票（论坛没有给出票数）\n");
            return {};
        }
        // The counts come from the forum's answer, not from the post fetched earlier, so they
        // already reflect this request.
        inv.out << pollText(reply->Poll, model::items(reply->Vote));
        return {};
    });
}

// Toggles one reaction on a post. The post is fetched first even for a plain id, because the list
// of valid reactions is asked for by topic.
Result<void> runReact(const Invocation& inv) {
    FlagSet flags(inv);
    if (auto parsed = parseFlags(flags, inv); !parsed) return parsed;
    const bool yes = flags.Switch("yes");
    if (flags.Args().size() != 2) return fail("用法: lm react <post-id> <emoji>");
    auto target = parsePostTarget(flags.Args()[0]);
    if (!target) return tl::unexpected(target.error());
    if (auto stored = requireLogin(); !stored) return stored;
    // Trimmed once here, so the comparison, the question and the request all use the same text.
    const std::string emoji(TrimSpace(flags.Args()[1]));
    return withClient(inv.ctx, [&](api::Client& client) -> Result<void> {
        auto post = fetchPost(inv.ctx, client, *target);
        if (!post) return tl::unexpected(post.error());
        auto offered = client.ValidReactions(inv.ctx, post->TopicID);
        if (!offered) return tl::unexpected(offered.error());
        // Compared exactly with the forum's list before asking, so an unsupported name gets the
        // available ones as an answer instead of a refused request.
        if (std::find(offered->begin(), offered->end(), emoji) == offered->end()) {
            std::vector<std::string> shown;
            for (const auto& r : *offered) shown.push_back(SafeLine(r));
            return fail(fmt::format("论坛不支持这个回应: {}，可用: {}", SafeLine(emoji),
                                    shown.empty() ? std::string("无") : joined(shown, " ")));
        }
        if (declined(inv, yes, fmt::format("确认对帖子 {} 回应 {}？", post->ID, SafeLine(emoji)))) return fail("已取消");
        // One call serves both directions, so there is no --remove as for bookmarks and votes.
        auto toggled = client.ToggleReaction(inv.ctx, post->ID, emoji);
        if (!toggled) return tl::unexpected(toggled.error());
        // A reply without the post's reactions says nothing of them: "none" would be a guess.
        if (!toggled->Reactions) {
            inv.out << "已切换回应（论坛没有给出帖子的回应）\n";
            return {};
        }
        inv.out << reactionsLine(toggled->Reactions);
        return {};
    });
}

}  // namespace lm::cli
