#pragma once
// Drafts kept on disk: one file per text that could not be sent or was left unsent when the UI
// ended. What a draft was written for is part of its file name, so that the text in the file is
// the body as it would be sent (a new topic's file has its title on the first line):
//   draft-XXXXXX.md          no known target (a failed `lm new`)
//   draft-tT-XXXXXX.md       a reply to topic T
//   draft-tT-pN-XXXXXX.md    a reply to post N of topic T
//   draft-new-XXXXXX.md      a new topic: the title, an empty line, the body
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace lm::editor {

struct DraftTarget {
    enum class Kind { None, Topic, Post, NewTopic, Edit, Message };
    Kind kind = Kind::None;
    std::int64_t topic = 0;
    std::int64_t post = 0;
    bool operator==(const DraftTarget&) const = default;
};

struct DraftFile {
    std::string path;
    DraftTarget target;
    std::int64_t modified = 0;  // seconds since the epoch
    std::string text;           // the file's text, at most kMaxDraftBytes
};

// A draft file larger than this is listed without its text and never restored.
inline constexpr std::size_t kMaxDraftBytes = 256 * 1024;
// At most this many drafts are read from the folder (the newest first).
inline constexpr std::size_t kMaxDrafts = 500;

// The file name's target part ("t5-p2"), empty for Kind::None; and back from a whole file name
// (nullopt: not a draft's name).
std::string TargetPart(const DraftTarget& target);
std::optional<DraftTarget> TargetOfName(const std::string& name);
// How `lm drafts` names a target: "回复主题 5", "回复 5#2", "新主题", "-".
std::string DescribeTarget(const DraftTarget& target);

// As SaveDraft, with the target in the file's name.
Result<std::string> SaveDraftFor(const std::string& dir, const DraftTarget& target, const std::string& text);
// The drafts in `dir`, newest first; a missing folder has none.
Result<std::vector<DraftFile>> ListDrafts(const std::string& dir);
// Removes one draft: `path` must name a draft file directly inside `dir`.
Result<void> DeleteDraft(const std::string& dir, const std::string& path);

// A new topic's draft text: the title line, an empty line, the body; and back.
std::string NewTopicText(const std::string& title, const std::string& body);
void SplitNewTopicText(const std::string& text, std::string& title, std::string& body);
// A private message's draft: a first line "收件人: a,b" before its title and body as a new topic's.
std::string MessageText(const std::string& recipients, const std::string& title, const std::string& body);
void SplitMessageText(const std::string& text, std::string& recipients, std::string& title, std::string& body);

}  // namespace lm::editor
