// The composer: title entry (new topics), body editor and confirmation before sending.
#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "base/strings.hpp"
#include "base/terminal_text.hpp"
#include "render/display.hpp"
#include "tui/app.hpp"
#include "tui/runtime/lines.hpp"
#include "render/post_render.hpp"
#include "tui/screens.hpp"

namespace lm::tui {

using render::PadRightDisplay;

namespace {

// "标题：" and the input's prompt take this many columns before the text of the title.
constexpr int kTitleLead = 8;

// Takes a text from its first key to the send: startTitle, or prepareReply and then startBody,
// sets up composer, and the key handlers move mode through Title, Body and Confirm until "s" hands
// it to sendComposer. Drafts live in drafts under a key derived from composer, so composer must be
// filled before a draft is looked up. openDraft merges the kept draft with the text on screen, and
// both keepDraft and unsentDrafts build on it. draftsOnDisk and olderDraftFiles remember the files
// behind restored texts, so that SaveDrafts and forgetDraft can remove them.
std::vector<std::string> composerHead(const AppState& app, std::string_view replyPost, std::string_view newTopic,
                                      std::string_view replyTopic, int w, bool confirming = false) {
    // Used by the edit and message cases alone; for the other kinds the caller passes a title that
    // already carries the prefix.
    const std::string lead = confirming ? "发送确认：" : "";
    std::vector<std::string> lines;
    // Decoded first and made safe second, so that characters produced by the decoding also pass
    // through SafeLine.
    const std::string topicTitle = SafeLine(render::DecodeTitle(app.topic.DisplayTitle()));
    switch (app.composer.Kind) {
        case composeReplyPost:
            lines.push_back(titleStyle().Render(PadRightDisplay(replyPost, w)));
            lines.push_back(PadRightDisplay(
                fmt::format("主题：{}  目标：#{}", topicTitle, app.composer.ReplyToPostNumber), w));
            break;
        case composeNewTopic:
            lines.push_back(titleStyle().Render(PadRightDisplay(newTopic, w)));
            lines.push_back(PadRightDisplay("分类：" + SafeLine(app.composer.Category.Name), w));
            lines.push_back(PadRightDisplay("标题：" + SafeLine(app.composer.Title), w));
            break;
        case composeEdit:
            lines.push_back(titleStyle().Render(PadRightDisplay(lead + "修改帖子", w)));
            lines.push_back(PadRightDisplay(fmt::format("主题：{}  帖子：#{}", topicTitle, app.composer.ReplyToPostNumber), w));
            break;
        case composeMessage:
            lines.push_back(titleStyle().Render(PadRightDisplay(lead + "私信", w)));
            lines.push_back(PadRightDisplay("收件人：" + SafeLine(app.composer.Recipients), w));
            lines.push_back(PadRightDisplay("标题：" + SafeLine(app.composer.Title), w));
            break;
        default:
            lines.push_back(titleStyle().Render(PadRightDisplay(replyTopic, w)));
            lines.push_back(PadRightDisplay("主题：" + topicTitle, w));
            break;
    }
    return lines;
}

}  // namespace

// New topics and messages have one slot per kind, so a new-topic draft comes back whichever
// category is chosen next. Replies and edits are told apart by kind as well: replying to post 7 of
// topic 42 gives {composeReplyPost, 42, 7}, while editing it gives {composeEdit, 42, 7}. A topic
// reply drops the post number, so a stray one cannot split its draft in two.
DraftKey draftKey(ComposeKind kind, std::int64_t topicID, std::int64_t postNumber) {
    if (kind == composeNewTopic || kind == composeMessage) return DraftKey{kind, 0, 0};
    if (kind == composeReplyTopic) return DraftKey{composeReplyTopic, topicID, 0};
    return DraftKey{kind, topicID, postNumber};  // a reply to the post, or its edit
}

DraftKey App::currentDraftKey() const { return draftKey(composer.Kind, composer.TopicID, composer.ReplyToPostNumber); }

// The pointer leads into drafts and is valid only until that entry is erased; null means no draft
// is kept.
const Draft* App::findDraft(const DraftKey& key) const {
    const auto it = drafts.find(key);
    return it == drafts.end() ? nullptr : &it->second;
}

std::string App::draftBody() const {
    const Draft* kept = findDraft(currentDraftKey());
    return kept ? kept->Body : std::string();
}

// Starts from the kept draft and overwrites only the fields the current mode can vouch for. In
// Title mode the body therefore still comes from the kept draft, because bodyInput may hold text
// of another target.
Draft App::openDraft() const {
    Draft draft;
    if (const Draft* kept = findDraft(currentDraftKey())) draft = *kept;
    if (mode == Mode::Title) draft.Title = titleInput.Value();
    else if (composer.Kind == composeNewTopic || (composer.Kind == composeMessage && mode != Mode::Recipients))
        draft.Title = composer.Title;  // while the recipients are typed, a restored title stays as it was
    // Confirm reads the editor too: it is blurred by then but still holds the text.
    if (mode == Mode::Body || mode == Mode::Confirm) draft.Body = bodyInput.Value();
    if (composer.Kind == composeMessage)
        draft.Recipients = mode == Mode::Recipients ? recipientsInput.Value() : composer.Recipients;
    return draft;
}

// Writes to memory only; files change in SaveDrafts and forgetDraft. After a successful send it
// does nothing, otherwise the sent text would return as a draft. A draft counts as blank only when
// title, body and recipients all are.
void App::keepDraft() {
    if (composerSent) return;
    Draft draft = openDraft();
    if (TrimSpace(draft.Title).empty() && TrimSpace(draft.Body).empty() && TrimSpace(draft.Recipients).empty())
        drafts.erase(currentDraftKey());
    else drafts[currentDraftKey()] = std::move(draft);
}

// Drops the target's text everywhere: in memory, in the file it was restored from and in the
// further files found for the same key. Without the last step an older text would turn up again at
// a later start.
void App::forgetDraft(const DraftKey& key) {
    drafts.erase(key);
    if (auto disk = draftsOnDisk.find(key); disk != draftsOnDisk.end()) {
        if (removeDraftFile) removeDraftFile(disk->second.Path);
        draftsOnDisk.erase(disk);
    }
    if (auto older = olderDraftFiles.find(key); older != olderDraftFiles.end()) {
        for (const auto& path : older->second)
            if (removeDraftFile) removeDraftFile(path);
        olderDraftFiles.erase(older);
    }
}

// Covers just the text open in the composer, not the other drafts, and leaves out the recipients.
// Title "A" with body "B" gives "A\n\nB\n".
std::string App::unsentText() const {
    if (!composing() || composerSent) return {};
    const Draft draft = openDraft();
    const std::string title(TrimSpace(draft.Title));
    const std::string body(TrimSpace(draft.Body));
    if (title.empty()) return body;
    if (body.empty()) return title + "\n";
    return title + "\n\n" + body + "\n";
}

std::vector<std::pair<DraftKey, Draft>> App::unsentDrafts() const {
    std::map<DraftKey, Draft> all = drafts;
    // The open text replaces its kept version even when it is now blank; the loop then drops it,
    // which is how SaveDrafts learns that the user emptied it.
    if (composing() && !composerSent) all[currentDraftKey()] = openDraft();
    std::vector<std::pair<DraftKey, Draft>> out;
    for (auto& [k, d] : all) {
        d.Title = std::string(TrimSpace(d.Title));
        d.Body = std::string(TrimSpace(d.Body));
        d.Recipients = std::string(TrimSpace(d.Recipients));
        if (d.Title.empty() && d.Body.empty() && d.Recipients.empty()) continue;
        out.emplace_back(k, std::move(d));
    }
    return out;
}

// The first entry for a key wins and becomes the draft, so the order of stored decides which text
// the user sees. Later ones only have their paths noted. Keys pass through draftKey again so that
// they match what currentDraftKey builds.
void App::RestoreDrafts(const std::vector<StoredDraft>& stored, std::function<void(const std::string&)> remove) {
    removeDraftFile = std::move(remove);
    for (const auto& d : stored) {
        const DraftKey key = draftKey(d.Key.Kind, d.Key.TopicID, d.Key.PostNumber);
        if (draftsOnDisk.count(key)) {
            olderDraftFiles[key].push_back(d.Path);  // stays on disk until the target's text is sent
            continue;
        }
        draftsOnDisk[key] = StoredDraft{key, d.Text, d.Path};
        drafts[key] = d.Text;
    }
}

std::vector<std::string> App::SaveDrafts(const std::function<Result<std::string>(const DraftKey&, const Draft&)>& save) {
    std::vector<std::string> lines;
    // Starts with every restored file and ends with those to delete. An entry is taken out when
    // its file must stay: the text is unchanged, or saving the new one failed. Deleting waits
    // until after the loop, so an old file goes only after its replacement was written.
    std::map<DraftKey, StoredDraft> left = draftsOnDisk;
    for (const auto& [key, draft] : unsentDrafts()) {
        const auto disk = left.find(key);
        // unsentDrafts returns trimmed fields, so spaces or newlines added around the text do not
        // count as a change.
        if (disk != left.end() && disk->second.Text == draft) {
            lines.push_back(fmt::format("草稿已保存: {}", disk->second.Path));
            left.erase(disk);
            continue;
        }
        if (!save) continue;
        auto saved = save(key, draft);
        if (!saved) {
            lines.push_back(fmt::format("草稿未能保存: {}", saved.error().message));
            if (disk != left.end()) left.erase(disk);  // the older text stays rather than nothing
            continue;
        }
        lines.push_back(fmt::format("草稿已保存: {}", *saved));
    }
    // Changed since (now in a new file) or emptied by the user.
    for (const auto& [key, old] : left)
        if (removeDraftFile) removeDraftFile(old.Path);
    return lines;
}

// Not a pure check: on refusal it also sets err, so callers can simply return.
bool App::canCompose() {
    if (client && !client->LoggedInUsername().empty()) return true;
    err = kLoginNeeded;
    return false;
}

// Speaks up only when the target had a draft file and its title or body still holds text. It looks
// up the current key, so composer has to be set first.
void App::announceRestored() {
    const auto disk = draftsOnDisk.find(currentDraftKey());
    if (disk == draftsOnDisk.end()) return;
    const Draft* kept = findDraft(currentDraftKey());
    if (kept && (!TrimSpace(kept->Body).empty() || !TrimSpace(kept->Title).empty())) status = kDraftRestored;
}

Cmd App::startTitle(const model::Category& cat) {
    // Asked before anything is touched, so a refusal leaves the screen and the composer as they
    // were.
    if (!canCompose()) return {};
    mode = Mode::Title;
    err.clear();
    composer = ComposerState{};
    composerSent = false;
    sendLoad.loading = false;  // this text is not being sent; a send still out for another one no longer blocks "s"
    composer.Kind = composeNewTopic;
    composer.Category = cat;
    // Only valid after composer.Kind is set, since the key is derived from it.
    const Draft* kept = findDraft(currentDraftKey());
    titleInput.SetValue(kept ? kept->Title : std::string());
    announceRestored();
    return titleInput.Focus();
}

// Sets the target but leaves mode and the editor alone; startBody does that part. The topic ID is
// copied, so the draft key stays the same even if topic changes later.
void App::prepareReply(ComposeKind kind, std::int64_t number) {
    composer = ComposerState{};
    composerSent = false;
    sendLoad.loading = false;  // as in startTitle
    composer.Kind = kind;
    composer.TopicID = topic.ID;
    composer.ReplyToPostNumber = number;
    err.clear();
}

// Shared by the step from the title and the "e" key of the confirmation. It replaces whatever the
// editor held, so the caller passes the full text to continue with.
Cmd App::startBody(const std::string& text) {
    mode = Mode::Body;
    err.clear();
    bodyInput.SetValue(text);
    resizeInputs();
    return bodyInput.Focus();
}

void App::cancelCompose() {
    // Must come before mode changes: openDraft uses mode to decide which input holds the current
    // text, and in List or Reader mode it would miss what was just typed.
    keepDraft();
    titleInput.Blur();
    bodyInput.Blur();
    recipientsInput.Blur();
    mode = composer.Kind == composeNewTopic || composer.Kind == composeMessage ? Mode::List : Mode::Reader;
}

void App::resizeInputs() {
    const int w = std::max(width - 4, 20);
    // The title line also carries "标题：" and the prompt; the input is narrowed so that the
    // line fits the terminal and keeps its cursor instead of being cut.
    titleInput.SetWidth(std::max(1, std::min({w, 80, width - kTitleLead})));
    bodyInput.SetWidth(w);
    bodyInput.SetHeight(std::max(height - 10, 3));
}

Cmd App::handleTitleKey(const KeyMsg& key) {
    if (key.Name == "esc") {
        cancelCompose();
        return {};
    }
    if (key.Name == "enter") {
        const std::string title(TrimSpace(titleInput.Value()));
        if (title.empty()) {
            err = "标题不能为空";
            return {};
        }
        // Stored before startBody switches to Body mode, because from then on openDraft takes the
        // title from composer and no longer from titleInput.
        composer.Title = title;
        titleInput.Blur();
        return startBody(draftBody());
    }
    return titleInput.Update(key);
}

Cmd App::handleBodyKey(const KeyMsg& key) {
    if (key.Name == "esc") {
        cancelCompose();
        return {};
    }
    if (key.Name == "ctrl+o" || key.Name == "ctrl+s") {
        const std::string body(TrimSpace(bodyInput.Value()));
        if (body.empty()) {
            err = "正文不能为空";
            return {};
        }
        // An edit that changes nothing is not sent. Its draft is forgotten too, files included,
        // and the user returns to the reader without a confirmation.
        if (unchangedEdit(body)) {
            bodyInput.Blur();
            forgetDraft(currentDraftKey());
            mode = Mode::Reader;
            status = "内容没有变化，已取消";
            return {};
        }
        bodyInput.Blur();
        // The trimmed text is what gets previewed and sent, and also what "e" puts back into the
        // editor.
        composer.Body = body;
        mode = Mode::Confirm;
        confirmOffset = 0;
        err.clear();
        return {};
    }
    return bodyInput.Update(key);
}

Cmd App::handleConfirmKey(const std::string& key) {
    if (key == "e") return startBody(composer.Body);
    const int screenful = std::max(height - 10, 1);
    if (key == "j" || key == "down") confirmOffset += 1;
    else if (key == "k" || key == "up") confirmOffset = std::max(confirmOffset - 1, 0);
    else if (key == " " || key == "pgdown") confirmOffset += screenful;
    else if (key == "pgup") confirmOffset = std::max(confirmOffset - screenful, 0);
    // Held where the last screenful of the preview shows, as renderConfirm draws it.
    const int head = composer.Kind == composeNewTopic ? 4 : 3;
    // For a reply at height 30 this is 27 - 3 - 3 = 21 rows. A preview of 50 lines then scrolls to
    // offset 29 at most, the same limit renderConfirm reaches with h = 27.
    const int room = std::max(std::max(height - 3, 1) - head - 3, 1);
    const int total = static_cast<int>(SplitLines(screens::bodyLines(composer.Body, std::max(width - 2, 20))).size());
    // Clamping the stored offset, not just the drawn one, keeps extra presses past the end from
    // piling up, so the next "k" moves the view at once.
    confirmOffset = std::clamp(confirmOffset, 0, std::max(total - room, 0));
    if (key == "s") {
        // One send at a time: a second "s" before the first result would post twice.
        if (sendLoad.loading) return {};
        // A copy, because startTitle or prepareReply may replace composer while this send is still
        // out.
        sent = composer;
        return sendComposer(sendLoad.start(requests));
    }
    if (key == "esc") cancelCompose();
    return {};
}

std::string App::renderTitle(int w, int h) const {
    // New topics and messages share this screen; only the heading and the second line differ.
    const bool message = composer.Kind == composeMessage;
    const std::vector<std::string> lines = {
        titleStyle().Render(PadRightDisplay(message ? "私信" : "新主题", w)),
        PadRightDisplay(message ? "收件人：" + SafeLine(composer.Recipients) : "分类：" + SafeLine(composer.Category.Name), w),
        "",
        PadRightDisplay("标题：" + titleInput.View(), w),
        "",
        mutedStyle().Render(PadRightDisplay("Enter 编辑正文  Esc 取消", w)),
    };
    return padLines(lines, w, h);
}

std::string App::renderBodyEditor(int w, int h) const {
    auto lines = composerHead(*this, "回复楼层", "新主题正文", "回复主题", w);
    lines.emplace_back();
    for (auto& line : SplitLines(bodyInput.View())) lines.push_back(std::move(line));
    lines.emplace_back();
    lines.push_back(mutedStyle().Render(PadRightDisplay("Enter 换行   Ctrl+O 预览发送   Esc 取消", w)));
    return padLines(lines, w, h);
}

// The head, then as much of the preview as fits from confirmOffset, and the hint line always last.
std::string App::renderConfirm(int w, int h) const {
    auto lines = composerHead(*this, "发送确认：回复楼层", "发送确认：新主题", "发送确认：回复主题", w, true);
    lines.emplace_back();
    const std::vector<std::string> body = SplitLines(screens::bodyLines(composer.Body, std::max(w - 2, 20)));
    const int room = std::max(h - static_cast<int>(lines.size()) - 3, 1);  // "正文预览：", the empty line, the hint
    const int total = static_cast<int>(body.size());
    // Clamped again here because the window may have been resized since the last key, and a const
    // method cannot correct confirmOffset itself.
    const int first = std::clamp(confirmOffset, 0, std::max(total - room, 0));
    const bool more = first + room < total;
    // The range appears only when part of the body is hidden. With 50 lines, 21 rows and offset 29
    // it reads 30-50/50.
    lines.emplace_back(first > 0 || more ? fmt::format("正文预览：（{}-{}/{} 行，j/k 滚动）", first + 1,
                                                       std::min(first + room, total), total)
                                         : std::string("正文预览："));
    for (int i = first; i < total && i < first + room; ++i) lines.push_back(body[static_cast<std::size_t>(i)]);
    while (static_cast<int>(lines.size()) < h - 1) lines.emplace_back();
    // In a very low window the head alone can fill the screen. Cutting to h - 1 gives up preview
    // lines first, then head lines, so that the row with the send and cancel keys stays visible.
    if (static_cast<int>(lines.size()) > h - 1) lines.resize(static_cast<std::size_t>(std::max(h - 1, 0)));
    lines.push_back(mutedStyle().Render(PadRightDisplay("s 发送   e 重新编辑   esc 取消", w)));
    return padLines(lines, w, h);
}

}  // namespace lm::tui
