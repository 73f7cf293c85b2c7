// What a member does from the reader beyond reading and replying: "Q" quotes the current post in
// a reply, "e" edits one's own post, "B" toggles its bookmark, "w" sets the topic's notification
// level, "v" votes in its poll and "a" toggles a reaction; "c" in the message list writes a new
// private message. The choices (levels, poll options, reactions) share one small screen.
// Every action answers in the status line: the success, or the forum's refusal as the error.
#include "tui/member_actions.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "base/strings.hpp"
#include "base/terminal_text.hpp"
#include "render/display.hpp"
#include "render/emoji_names.hpp"
#include "render/html_text.hpp"
#include "tui/app.hpp"

namespace lm::tui {

using render::PadRightDisplay;

namespace {

// Pairs a chooser label with the level it stands for. loadChoice turns each entry into a row whose
// Value is the level's number as text, and sendChoice finds the level again by making the same
// text from this table.
struct LevelName {
    const char* shown;
    model::NotificationLevel level;
};

// The order here is the order of the rows in the chooser. A level the topic reports that is not in
// this table leaves no row marked.
constexpr LevelName kLevels[] = {{"关注", model::NotificationLevel::Watching},
                                 {"跟踪", model::NotificationLevel::Tracking},
                                 {"普通", model::NotificationLevel::Normal},
                                 {"静音", model::NotificationLevel::Muted}};

// Shown when an action is asked for while memberLoad still waits for an earlier one; the new
// action is dropped, not queued.
constexpr const char* kBusy = "上一个操作尚未完成";

// Gives an unnamed poll the name "poll". Rows, vote lookup and the update after a vote all go
// through this fallback, so a poll without a name is still found under one and the same key.
std::string pollName(const model::Poll& poll) { return poll.Name.empty() ? std::string("poll") : poll.Name; }

// The ids of the member's own votes in `poll`, from the post's polls_votes.
std::vector<std::string> ownVotes(const model::Post& post, const std::string& poll) {
    std::vector<std::string> ids;
    if (!post.PollsVotes) return ids;
    const auto it = post.PollsVotes->find(poll);
    // A missing entry or a value that is not an array counts as no votes. Elements that are not
    // strings are skipped below, so a malformed reply costs a mark but no error.
    if (it == post.PollsVotes->end() || it->second.AsArray() == nullptr) return ids;
    for (const auto& v : *it->second.AsArray())
        if (const std::string* id = v.AsString()) ids.push_back(*id);
    return ids;
}

// Trimmed so that the vote count put behind the text follows it directly.
std::string optionText(const model::PollOption& option) {
    return std::string(TrimSpace(render::HTMLToText(option.Html)));
}

// The rows of every poll of the post, each option with its votes and the member's own marked.
std::vector<ChoiceRow> pollRows(const model::Post& post) {
    std::vector<ChoiceRow> rows;
    const auto& polls = model::items(post.Polls);
    for (const auto& poll : polls) {
        const std::string name = pollName(poll);
        const auto mine = ownVotes(post, name);
        for (const auto& option : model::items(poll.Options)) {
            // The poll's name is only needed to tell several polls apart: an option with 3 votes
            // reads "Yes（3 票）" when the post has one poll and "[poll] Yes（3 票）" when it has two.
            std::string label = polls.size() > 1 ? fmt::format("[{}] ", name) : std::string();
            label += fmt::format("{}（{} 票）", optionText(option), option.Votes);
            const bool marked = std::find(mine.begin(), mine.end(), option.ID) != mine.end();
            // Value and Poll are what sendChoice sends; the label is for display only, so its
            // wording can change without touching the vote.
            rows.push_back(ChoiceRow{std::move(label), option.ID, name, marked});
        }
    }
    return rows;
}

// The result points into the topic's own posts, so it must not be kept once that vector is
// replaced or resized. Null when no posts are loaded or the ID is not among them.
model::Post* postWithID(model::TopicDetail& topic, std::int64_t id) {
    if (!topic.PostStream.Posts) return nullptr;
    for (auto& p : *topic.PostStream.Posts)
        if (p.ID == id) return &p;
    return nullptr;
}

// Compares through pollName, so a row built from an unnamed poll finds it again as "poll". The
// pointer is only good as long as the post is.
const model::Poll* pollNamed(const model::Post& post, const std::string& name) {
    for (const auto& poll : model::items(post.Polls))
        if (pollName(poll) == name) return &poll;
    return nullptr;
}

}  // namespace

Result<model::CreatePostResponse> sendEdit(api::Client& client, const Context& ctx, const ComposerState& draft) {
    auto edited = client.EditPost(ctx, draft.PostID, draft.Body, draft.RawOld, "");
    if (!edited) {
        // An error that is not the forum's, or has a status other than 409, goes back unchanged.
        const ForumError* forum = edited.error().Forum();
        if (forum == nullptr || forum->StatusCode != 409) return tl::unexpected(edited.error());
        // The forum's error stays attached as the cause and its detail is copied, so replacing the
        // message with kEditConflict loses nothing.
        auto cause = std::make_shared<const Error>(edited.error());
        return tl::unexpected(Error{kEditConflict, std::move(cause), edited.error().detail});
    }
    model::CreatePostResponse shown;
    // Each number the reply leaves at 0 is taken from the draft. For the post number that works
    // because applySource passes the edited post's own number to prepareReply, not that of a post
    // being answered.
    shown.ID = edited->ID > 0 ? edited->ID : draft.PostID;
    shown.TopicID = edited->TopicID > 0 ? edited->TopicID : draft.TopicID;
    shown.PostNumber = edited->PostNumber > 0 ? edited->PostNumber : draft.ReplyToPostNumber;
    shown.PostURL = edited->PostURL;
    return shown;
}

// Only RawOld is trimmed here, so the caller has to pass a body that is trimmed already: with
// RawOld "abc\n", the body "abc" counts as unchanged but "abc\n" does not.
bool App::unchangedEdit(const std::string& body) const {
    return composer.Kind == composeEdit && body == TrimSpace(composer.RawOld);
}

// Acts on the current post. Without posts it returns before touching the messages; otherwise the
// old error and status are cleared even for a key that does nothing here. What runs later gets
// copies of IDs, since `post` refers into the topic and may be gone by then.
Cmd App::handleMemberKey(const std::string& key) {
    const auto& posts = model::items(topic.PostStream.Posts);
    if (posts.empty()) return {};
    // The index is forced into range: with 3 posts, 7 becomes 2 and -1 becomes 0. The check for an
    // empty list has to come first, because std::clamp needs an upper bound not below the lower
    // one.
    const model::Post& post = posts[static_cast<std::size_t>(std::clamp(readerPostIndex, 0, static_cast<int>(posts.size()) - 1))];
    err.clear();
    status.clear();
    // startRead is an argument, so it runs before loadSource's body, which then copies
    // sourceLoad.cancel as startRead left it.
    if (key == "Q") return loadSource(post.ID, false, sourceLoad.startRead(requests, ctx));
    if (key == "e") {
        // Refused from the loaded post's own flag, without a request to the forum.
        if (!post.Yours) {
            err = "只能修改自己的帖子";
            return {};
        }
        return loadSource(post.ID, true, sourceLoad.startRead(requests, ctx));
    }
    // The level belongs to the topic, so no post is named; 0 stands for none.
    if (key == "w") return loadChoice(ChoiceKind::Watch, 0, optionsLoad.startRead(requests, ctx));
    if (key == "a") return loadChoice(ChoiceKind::React, post.ID, optionsLoad.startRead(requests, ctx));
    if (key == "v") {
        // The polls came with the post, so nothing is fetched. The rows still go through
        // applyChoice, with a request number just started for its settle check, so all three
        // choosers open the same way.
        auto rows = pollRows(post);
        if (rows.empty()) {
            err = "这个帖子没有投票";
            return {};
        }
        return applyChoice(ChoiceMsg{ChoiceKind::Vote, std::move(rows), topic.ID, post.ID, optionsLoad.start(requests)});
    }
    if (key == "B") {
        if (memberLoad.loading) {
            status = kBusy;
            return {};
        }
        // Whether to add or remove is decided by the state at the key press, and stays so if the
        // post changes before the command runs. The last field of the MemberMsg is the new state,
        // which applyMember copies into the post; a failure leaves the post as it was.
        const bool had = post.Bookmarked;
        const std::int64_t topicID = topic.ID;
        const std::int64_t postID = post.ID;
        return sendMember([had, topicID, postID](api::Client& c, const Context& write) -> Result<MemberMsg> {
            if (had) {
                if (auto removed = c.RemovePostBookmark(write, postID); !removed) return tl::unexpected(removed.error());
                return MemberMsg{"已删除书签", topicID, postID, false};
            }
            if (auto added = c.AddBookmark(write, postID, ""); !added) return tl::unexpected(added.error());
            return MemberMsg{"已加书签", topicID, postID, true};
        });
    }
    return {};
}

// Builds the command that fetches a post's raw text. It captures copies rather than the App, and
// sends the topic's ID along so that applySource can tell whether the reader still shows that
// topic. An error records whether the load was cancelled.
Cmd App::loadSource(std::int64_t postID, bool forEdit, std::uint64_t request) const {
    return GuardedLoad(Load::Source, request,
                       [c = client, ctx = sourceLoad.cancel, postID, forEdit, topicID = topic.ID, request]() -> Message {
                           auto got = c->PostSource(ctx, postID);
                           if (!got) return ErrMsg{got.error(), Load::Source, request, ctx.Cancelled()};
                           return SourceMsg{std::move(*got), topicID, forEdit, request};
                       });
}

// Builds the command that fetches the rows for a level or a reaction; poll rows don't come through
// here. The member's present reaction is read before the command is made, so the command itself
// never looks at the topic on screen.
Cmd App::loadChoice(ChoiceKind kind, std::int64_t postID, std::uint64_t request) const {
    std::string mine;
    for (const auto& p : model::items(topic.PostStream.Posts))
        if (p.ID == postID) mine = p.CurrentUserReaction;
    return GuardedLoad(Load::Options, request,
                       [c = client, ctx = optionsLoad.cancel, kind, postID, topicID = topic.ID, mine, request]() -> Message {
                           ChoiceMsg m{kind, {}, topicID, postID, request};
                           if (kind == ChoiceKind::Watch) {
                               auto state = c->TopicState(ctx, topicID);
                               if (!state) return ErrMsg{state.error(), Load::Options, request, ctx.Cancelled()};
                               for (const auto& l : kLevels) {
                                   const auto level = static_cast<std::int64_t>(l.level);
                                   // The number as text is the key sendChoice compares with, so
                                   // both sides must convert it the same way.
                                   m.Rows.push_back(ChoiceRow{l.shown, std::to_string(level), "",
                                                              level == state->Details.NotificationLevel});
                               }
                               return m;
                           }
                           auto offered = c->ValidReactions(ctx, topicID);
                           if (!offered) return ErrMsg{offered.error(), Load::Options, request, ctx.Cancelled()};
                           for (const auto& r : *offered) {
                               // A name with no known emoji is shown alone. Value stays the plain
                               // name in both cases, as that is what the forum is sent.
                               const std::string_view emoji = render::EmojiForName(r);
                               std::string label = emoji.empty() ? r : fmt::format("{} {}", emoji, r);
                               m.Rows.push_back(ChoiceRow{std::move(label), r, "", r == mine});
                           }
                           return m;
                       });
}

// The source arrives while the reader still shows its topic: a quote or an edit opens on it.
Cmd App::applySource(const SourceMsg& got) {
    // An answer to an outdated request is dropped here; the next check drops one whose reader has
    // closed or moved to another topic.
    if (!sourceLoad.settle(got.Request)) return {};
    if (mode != Mode::Reader || topic.ID != got.TopicID) return {};  // the reader was left meanwhile
    err.clear();
    const model::PostSource& src = got.Post;
    const std::int64_t number = src.PostNumber;
    if (got.ForEdit) {
        prepareReply(composeEdit, number);
        composer.PostID = src.ID;
        // RawOld is the text just fetched even when a kept draft fills the editor. sendEdit passes
        // it to the forum as the text the edit started from, and unchangedEdit compares with it.
        composer.RawOld = src.Raw;
        const std::string kept = draftBody();
        return startBody(kept.empty() ? src.Raw : kept);
    }
    prepareReply(composeReplyPost, number);
    const std::string quote = api::QuoteBlock(src, topic.ID);
    const std::string kept = draftBody();
    // rfind with position 0 only tests the beginning. A draft that already starts with this quote
    // is kept as it is, so pressing "Q" twice on a post does not quote it twice; any other draft
    // gets the quote put in front.
    return startBody(kept.rfind(quote, 0) == 0 ? kept : quote + kept);
}

// Opens the chooser on rows that were fetched or built from the post. An empty list keeps the
// reader open and shows an error instead.
Cmd App::applyChoice(const ChoiceMsg& got) {
    if (!optionsLoad.settle(got.Request)) return {};
    if (mode != Mode::Reader || topic.ID != got.TopicID) return {};
    if (got.Rows.empty()) {
        err = got.Kind == ChoiceKind::React ? "论坛没有提供回应" : "没有可选的项目";
        return {};
    }
    err.clear();
    status.clear();
    choiceKind = got.Kind;
    // The chooser remembers its own topic and post, and sendChoice uses these rather than the
    // reader's current position.
    choiceTopicID = got.TopicID;
    choicePostID = got.PostID;
    choices.Reset(got.Rows);
    // The cursor starts on the first marked row, so a bare Enter picks the present choice.
    for (std::size_t i = 0; i < got.Rows.size(); ++i) {
        if (got.Rows[i].Marked) {
            choices.Select(static_cast<int>(i));
            break;
        }
    }
    mode = Mode::Choice;
    return {};
}

Cmd App::handleChoiceKey(const std::string& key) {
    // The 4 lines taken off are those renderChoice puts around the rows: title, hint and two blank
    // lines.
    if (moveInList(choices, key, height - 4)) return {};  // the keys of every list
    if (key == "esc" || key == "b") {
        mode = Mode::Reader;
        return {};
    }
    if (key == " " && choiceKind == ChoiceKind::Vote && !choices.Empty()) {
        // The position is read before the rows are taken out and set again after they are put
        // back, so the cursor stays on the toggled option.
        const int at = choices.Selected();
        auto rows = choices.TakeRows();
        rows[static_cast<std::size_t>(at)].Marked = !rows[static_cast<std::size_t>(at)].Marked;
        choices.Apply(std::move(rows));
        choices.Select(at);
        return {};
    }
    if (key == "enter") return sendChoice();
    if (key == "q") return Cmd::Quit();
    return {};
}

Cmd App::sendChoice() {
    const ChoiceRow* row = choices.Current();
    if (row == nullptr) return {};
    // Checked before the mode changes, so the chooser and its marks stay for another try.
    if (memberLoad.loading) {
        status = kBusy;
        return {};
    }
    // The reader returns before the forum has answered; applyMember reports the result there.
    mode = Mode::Reader;
    const std::int64_t topicID = choiceTopicID;
    const std::int64_t postID = choicePostID;
    switch (choiceKind) {
        case ChoiceKind::Watch: {
            model::NotificationLevel level = model::NotificationLevel::Normal;
            for (const auto& l : kLevels)
                if (std::to_string(static_cast<std::int64_t>(l.level)) == row->Value) level = l.level;
            const std::string done = fmt::format("已设置为 {}", row->Label);
            return sendMember([topicID, postID, level, done](api::Client& c, const Context& write) -> Result<MemberMsg> {
                if (auto set = c.SetNotificationLevel(write, topicID, level); !set) return tl::unexpected(set.error());
                return MemberMsg{done, topicID, postID};
            });
        }
        case ChoiceKind::React: {
            const std::string emoji = row->Value;
            return sendMember([topicID, postID, emoji](api::Client& c, const Context& write) -> Result<MemberMsg> {
                auto after = c.ToggleReaction(write, postID, emoji);
                if (!after) return tl::unexpected(after.error());
                // The same call adds and withdraws, so the wording follows the reply: if the
                // member's reaction is now this one it was added, otherwise withdrawn. The text is
                // built before the reply is moved into the message below.
                MemberMsg m{after->CurrentUserReaction == emoji ? fmt::format("已回应 {}", SafeLine(emoji))
                                                                 : fmt::format("已撤回回应 {}", SafeLine(emoji)),
                            topicID, postID};
                m.Reacted = std::move(*after);
                return m;
            });
        }
        case ChoiceKind::Vote:
            break;
    }
    // A poll of several choices sends every option marked in it (the selected one when none
    // is); any other poll, the selected option.
    const std::string poll = row->Poll;
    std::vector<std::string> ids;
    std::vector<std::string> shown;
    // The rows don't carry the poll's type, so the post is looked up again. If it is gone, the
    // vote is treated as a single choice.
    const model::Post* post = nullptr;
    for (const auto& p : model::items(topic.PostStream.Posts))
        if (p.ID == postID) post = &p;
    const model::Poll* target = post ? pollNamed(*post, poll) : nullptr;
    if (target != nullptr && target->Type == "multiple") {
        for (const auto& r : choices.Rows()) {
            // One request carries one poll, so marks in the post's other polls are left out.
            // Earlier votes came in marked: with A voted before and B marked now, both A and B are
            // sent.
            if (r.Poll != poll || !r.Marked) continue;
            ids.push_back(r.Value);
            shown.push_back(r.Label);
        }
    }
    if (ids.empty()) {
        ids.push_back(row->Value);
        shown.push_back(row->Label);
    }
    // A fallback for the status, used when the reply lists none of the options sent. These labels
    // carry the counts from before the vote.
    std::string names;
    for (const auto& s : shown) names += (names.empty() ? "" : "、") + SafeLine(s);
    // Options are named as the chooser names them: with their poll's name when the post has several.
    const std::string prefix =
        post != nullptr && model::items(post->Polls).size() > 1 ? fmt::format("[{}] ", SafeLine(poll)) : std::string();
    return sendMember([topicID, postID, poll, ids, names, prefix](api::Client& c, const Context& write) -> Result<MemberMsg> {
        auto voted = c.Vote(write, postID, poll, ids);
        if (!voted) return tl::unexpected(voted.error());
        // The counts as the forum has them now, the vote just made included.
        std::string counted;
        for (const auto& option : model::items(voted->Poll.Options)) {
            // Only the options sent are named, in the reply's order: after a vote for B, with A at
            // 4 and B now at 3, the status says "B（3 票）".
            if (std::find(ids.begin(), ids.end(), option.ID) == ids.end()) continue;
            counted += (counted.empty() ? "" : "、") + prefix +
                       fmt::format("{}（{} 票）", SafeLine(optionText(option)), option.Votes);
        }
        MemberMsg m{fmt::format("已投票: {}（共 {} 人投票）", counted.empty() ? names : counted, voted->Poll.Voters),
                    topicID, postID};
        m.Voted = std::move(*voted);
        return m;
    });
}

// Runs one write under memberLoad and turns its result into a message. Callers check
// memberLoad.loading first, as nothing here refuses a second write. The request number is filled
// in here, so the write functions need not know it.
Cmd App::sendMember(std::function<Result<MemberMsg>(api::Client&, const Context&)> write) {
    const std::uint64_t request = memberLoad.start(requests);
    return GuardedLoad(Load::Member, request, [c = client, ctx = ctx, write = std::move(write), request]() -> Message {
        // Shared between this command and the callback stored in the context. Each warning
        // overwrites the one before, so the status ends with the last; a failed write returns its
        // error without it.
        auto warning = std::make_shared<std::string>();
        const Context collecting = ctx.WithWarnings([warning](std::string_view line) { *warning = line; });
        auto done = write(*c, collecting);
        if (!done) return ErrMsg{done.error(), Load::Member, request};
        done->Request = request;
        if (!warning->empty()) done->Status += "  " + *warning;
        return *done;
    });
}

// The status says what was done; the post, while its topic is shown, changes to match.
Cmd App::applyMember(const MemberMsg& got) {
    if (!memberLoad.settle(got.Request)) return {};
    err.clear();
    status = got.Status;
    // The status above is shown even after the reader moved to another topic; only the change to
    // the post needs the topic to be the same.
    if (topic.ID != got.TopicID) return {};
    model::Post* post = postWithID(topic, got.PostID);
    if (post == nullptr) return {};
    // Each action fills only its own optional field, so what it didn't touch keeps its value.
    if (got.Bookmarked) post->Bookmarked = *got.Bookmarked;
    if (got.Reacted) {
        post->Reactions = got.Reacted->Reactions;
        post->CurrentUserReaction = got.Reacted->CurrentUserReaction;
        post->ReactionUsersCount = got.Reacted->ReactionUsersCount;
    }
    if (got.Voted) {
        const std::string name = pollName(got.Voted->Poll);
        if (post->Polls) {
            for (auto& poll : *post->Polls)
                if (pollName(poll) == name) poll = got.Voted->Poll;
        }
        // Stored as an array of strings under the pollName key, the form ownVotes reads, so the
        // next "v" marks the new votes. The map is created if the post had none.
        model::JsonArray ids;
        for (const auto& id : model::items(got.Voted->Vote)) ids.emplace_back(id);
        if (!post->PollsVotes) post->PollsVotes.emplace();
        (*post->PollsVotes)[name] = model::JsonValue(std::move(ids));
    }
    // The changed post may take a different number of lines, so the content is rebuilt first and
    // the reader then put back on its current post.
    setReaderContent();
    gotoPost(readerPostIndex);
    return {};
}

// Starts the first step of a private message; handleRecipientsKey goes on to the title. The
// composer is emptied and given its kind before the draft key is asked for below.
Cmd App::startMessage() {
    composer = ComposerState{};
    composerSent = false;
    sendLoad.loading = false;  // as in startTitle
    composer.Kind = composeMessage;
    err.clear();
    mode = Mode::Recipients;
    recipientsInput.Placeholder = "用户名，多个用逗号分隔";
    recipientsInput.CharLimit = 500;
    // Ten columns narrower than the screen, between 1 and 60: a width of 100 gives 60, 50 gives 40
    // and 8 gives 1.
    recipientsInput.SetWidth(std::max(1, std::min(60, width - 10)));
    recipientsInput.Reset();
    // An unsent message's recipients come back with its title and body.
    if (const Draft* kept = findDraft(currentDraftKey())) recipientsInput.SetValue(kept->Recipients);
    return recipientsInput.Focus();
}

Cmd App::handleRecipientsKey(const KeyMsg& key) {
    if (key.Name == "esc") {
        cancelCompose();
        return {};
    }
    if (key.Name == "enter") {
        const auto names = api::SplitRecipients(recipientsInput.Value());
        if (names.empty()) {
            err = "私信需要收件人";
            return {};
        }
        // The names go into the composer as one comma-separated text: "ann" and "bob" become
        // "ann,bob".
        std::string joined;
        for (const auto& n : names) joined += (joined.empty() ? "" : ",") + n;
        composer.Recipients = joined;
        recipientsInput.Blur();
        err.clear();
        mode = Mode::Title;
        const Draft* kept = findDraft(currentDraftKey());
        // Set even without a draft, so that a title typed earlier doesn't remain in the input.
        titleInput.SetValue(kept ? kept->Title : std::string());
        return titleInput.Focus();
    }
    return recipientsInput.Update(key);
}

std::string App::renderRecipients(int w, int h) const {
    const std::vector<std::string> lines = {
        titleStyle().Render(PadRightDisplay("私信", w)),
        "",
        PadRightDisplay("收件人：" + recipientsInput.View(), w),
        "",
        mutedStyle().Render(PadRightDisplay("多个收件人用逗号分隔  Enter 填写标题  Esc 取消", w)),
    };
    return padLines(lines, w, h);
}

std::string App::renderChoice(int w, int h) const {
    std::string head;
    const model::Post* post = nullptr;
    for (const auto& p : model::items(topic.PostStream.Posts))
        if (p.ID == choicePostID) post = &p;
    // 0 when the post is no longer loaded. The level chooser names the topic instead and doesn't
    // use it.
    const std::int64_t number = post ? post->PostNumber : 0;
    switch (choiceKind) {
        case ChoiceKind::Watch:
            head = "关注级别：" + SafeLine(topic.DisplayTitle());
            break;
        case ChoiceKind::Vote:
            head = fmt::format("投票：#{}", number);
            break;
        case ChoiceKind::React:
            head = fmt::format("回应：#{}", number);
            break;
    }
    std::vector<std::string> lines = {titleStyle().Render(PadRightDisplay(head, w)), ""};
    // Title, hint and two blank lines leave h - 4 for the rows, but at least one: 20 of 24, and 1
    // of 3. SafeLine is applied when drawing, as the rows hold the forum's text unchanged.
    choices.AppendView(lines, w, std::max(h - 4, 1), selectedStyle(), [](const ChoiceRow& r) {
        return fmt::format("{} {}", r.Marked ? "●" : "○", SafeLine(r.Label));
    });
    lines.emplace_back();
    lines.push_back(mutedStyle().Render(PadRightDisplay(
        choiceKind == ChoiceKind::Vote ? "● 你的选择  Space 多选  Enter 投票  Esc 返回" : "● 当前  Enter 确定  Esc 返回", w)));
    return padLines(lines, w, h);
}

}  // namespace lm::tui
