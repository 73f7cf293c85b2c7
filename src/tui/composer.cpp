// The composer: title entry (new topics), body editor and confirmation before sending.
#include <algorithm>

#include <fmt/format.h>

#include "base/strings.hpp"
#include "base/terminal_text.hpp"
#include "render/display.hpp"
#include "tui/app.hpp"
#include "tui/runtime/lines.hpp"

namespace lm::tui {

using render::PadRightDisplay;

namespace {

// "标题：" and the input's prompt take this many columns before the text of the title.
constexpr int kTitleLead = 8;

std::vector<std::string> composerHead(const AppState& app, std::string_view replyPost, std::string_view newTopic,
                                      std::string_view replyTopic, int w, bool confirming = false) {
    const std::string lead = confirming ? "发送确认：" : "";
    std::vector<std::string> lines;
    const std::string topicTitle = SafeLine(app.topic.DisplayTitle());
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

DraftKey draftKey(ComposeKind kind, std::int64_t topicID, std::int64_t postNumber) {
    if (kind == composeNewTopic || kind == composeMessage) return DraftKey{kind, 0, 0};
    if (kind == composeReplyTopic) return DraftKey{composeReplyTopic, topicID, 0};
    return DraftKey{kind, topicID, postNumber};  // a reply to the post, or its edit
}

DraftKey App::currentDraftKey() const { return draftKey(composer.Kind, composer.TopicID, composer.ReplyToPostNumber); }

const Draft* App::findDraft(const DraftKey& key) const {
    const auto it = drafts.find(key);
    return it == drafts.end() ? nullptr : &it->second;
}

std::string App::draftBody() const {
    const Draft* kept = findDraft(currentDraftKey());
    return kept ? kept->Body : std::string();
}

Draft App::openDraft() const {
    Draft draft;
    if (const Draft* kept = findDraft(currentDraftKey())) draft = *kept;
    if (mode == Mode::Title) draft.Title = titleInput.Value();
    else if (composer.Kind == composeNewTopic || composer.Kind == composeMessage) draft.Title = composer.Title;
    if (mode == Mode::Body || mode == Mode::Confirm) draft.Body = bodyInput.Value();
    return draft;
}

void App::keepDraft() {
    if (composerSent) return;
    Draft draft = openDraft();
    if (TrimSpace(draft.Title).empty() && TrimSpace(draft.Body).empty()) drafts.erase(currentDraftKey());
    else drafts[currentDraftKey()] = std::move(draft);
}

void App::forgetDraft(const DraftKey& key) { drafts.erase(key); }

std::string App::unsentText() const {
    if (!composing() || composerSent) return {};
    const Draft draft = openDraft();
    const std::string title(TrimSpace(draft.Title));
    const std::string body(TrimSpace(draft.Body));
    if (title.empty()) return body;
    if (body.empty()) return title + "\n";
    return title + "\n\n" + body + "\n";
}

Cmd App::startTitle(const model::Category& cat) {
    mode = Mode::Title;
    err.clear();
    composer = ComposerState{};
    composerSent = false;
    sendLoad.loading = false;  // this text is not being sent; a send still out for another one no longer blocks "s"
    composer.Kind = composeNewTopic;
    composer.Category = cat;
    const Draft* kept = findDraft(currentDraftKey());
    titleInput.SetValue(kept ? kept->Title : std::string());
    return titleInput.Focus();
}

void App::prepareReply(ComposeKind kind, std::int64_t number) {
    composer = ComposerState{};
    composerSent = false;
    sendLoad.loading = false;  // as in startTitle
    composer.Kind = kind;
    composer.TopicID = topic.ID;
    composer.ReplyToPostNumber = number;
    err.clear();
}

Cmd App::startBody(const std::string& text) {
    mode = Mode::Body;
    err.clear();
    bodyInput.SetValue(text);
    resizeInputs();
    return bodyInput.Focus();
}

void App::cancelCompose() {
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
        if (unchangedEdit(body)) {
            bodyInput.Blur();
            forgetDraft(currentDraftKey());
            mode = Mode::Reader;
            status = "内容没有变化，已取消";
            return {};
        }
        bodyInput.Blur();
        composer.Body = body;
        mode = Mode::Confirm;
        err.clear();
        return {};
    }
    return bodyInput.Update(key);
}

Cmd App::handleConfirmKey(const std::string& key) {
    if (key == "e") return startBody(composer.Body);
    if (key == "s") {
        // One send at a time: a second "s" before the first result would post twice.
        if (sendLoad.loading) return {};
        sent = composer;
        return sendComposer(sendLoad.start(requests));
    }
    if (key == "esc") cancelCompose();
    return {};
}

std::string App::renderTitle(int w, int h) const {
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

std::string App::renderConfirm(int w, int h) const {
    auto lines = composerHead(*this, "发送确认：回复楼层", "发送确认：新主题", "发送确认：回复主题", w, true);
    lines.emplace_back();
    lines.emplace_back("正文预览：");
    for (auto& line : SplitLines(render::WrapDisplay(composer.Body, std::max(w - 2, 20)))) lines.push_back(std::move(line));
    lines.emplace_back();
    lines.push_back(mutedStyle().Render(PadRightDisplay("s 发送   e 重新编辑   esc 取消", w)));
    return padLines(lines, w, h);
}

}  // namespace lm::tui
