/*
 * Keeps unsent texts as files in a drafts directory and converts between a draft's target, its
 * file name and its editable text. The file name is the sole record of the target: SaveDraftFor
 * writes it through TargetPart, and ListDrafts and DeleteDraft read it back through TargetOfName,
 * which also decides whether a file counts as a draft at all. The text helpers work in pairs, one
 * joining title, body and recipients into a single text and the other taking it apart.
 */
#include "editor/drafts.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/strings.hpp"

namespace lm::editor {
namespace {

constexpr std::string_view kPrefix = "draft-";
constexpr std::string_view kSuffix = ".md";

std::optional<std::int64_t> positive(std::string_view digits) {
    // Any 18 digits fit in 64 bits, so the conversion can't overflow. from_chars accepts a minus
    // sign, hence the later test for a positive value.
    if (digits.empty() || digits.size() > 18) return std::nullopt;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || end != digits.data() + digits.size() || v <= 0) return std::nullopt;
    return v;
}

}  // namespace

// TargetOfName must understand every form produced here, so change the two together. The empty
// result for None makes SaveDraftFor leave out both the part and its dash.
std::string TargetPart(const DraftTarget& target) {
    switch (target.kind) {
        case DraftTarget::Kind::Topic:
            return fmt::format("t{}", target.topic);
        case DraftTarget::Kind::Post:
            return fmt::format("t{}-p{}", target.topic, target.post);
        case DraftTarget::Kind::NewTopic:
            return "new";
        case DraftTarget::Kind::Edit:
            return fmt::format("edit-t{}-p{}", target.topic, target.post);
        case DraftTarget::Kind::Message:
            return "msg";
        case DraftTarget::Kind::None:
            break;
    }
    return {};
}

// Takes "draft-edit-t12-p3-Ab3xY9.md" apart from the outside in: prefix and suffix go, the last
// dash splits off "Ab3xY9", "edit-" sets the flag, and "t12-p3" yields topic 12 and post 3. A name
// that departs from these forms gives nullopt, so foreign files in the directory are passed over.
std::optional<DraftTarget> TargetOfName(const std::string& name) {
    std::string_view n = name;
    if (!n.starts_with(kPrefix) || !n.ends_with(kSuffix)) return std::nullopt;
    n.remove_prefix(kPrefix.size());
    n.remove_suffix(kSuffix.size());
    // The last part is the random part mkstemps filled in.
    const auto dash = n.rfind('-');
    const std::string_view random = dash == std::string_view::npos ? n : n.substr(dash + 1);
    // Six is the number of X characters in SaveDraftFor's template.
    if (random.size() != 6) return std::nullopt;
    std::string_view target = dash == std::string_view::npos ? std::string_view() : n.substr(0, dash);
    DraftTarget out;
    // "draft-Ab3xY9.md" has no target part; it is still a draft, returned with the target as
    // constructed.
    if (target.empty()) return out;
    if (target == "new") {
        out.kind = DraftTarget::Kind::NewTopic;
        return out;
    }
    if (target == "msg") {
        out.kind = DraftTarget::Kind::Message;
        return out;
    }
    const bool edit = target.starts_with("edit-");
    if (edit) target.remove_prefix(5);
    if (!target.starts_with('t')) return std::nullopt;
    const auto p = target.find("-p");
    auto topic = positive(target.substr(1, p == std::string_view::npos ? std::string_view::npos : p - 1));
    if (!topic) return std::nullopt;
    out.topic = *topic;
    if (p == std::string_view::npos) {
        // An edit always concerns one post, so "edit-t12" without a post number is no valid name.
        if (edit) return std::nullopt;
        out.kind = DraftTarget::Kind::Topic;
        return out;
    }
    auto post = positive(target.substr(p + 2));
    if (!post) return std::nullopt;
    out.kind = edit ? DraftTarget::Kind::Edit : DraftTarget::Kind::Post;
    out.post = *post;
    return out;
}

std::string DescribeTarget(const DraftTarget& target) {
    switch (target.kind) {
        case DraftTarget::Kind::Topic:
            return fmt::format("回复主题 {}", target.topic);
        case DraftTarget::Kind::Post:
            return fmt::format("回复 {}#{}", target.topic, target.post);
        case DraftTarget::Kind::NewTopic:
            return "新主题";
        case DraftTarget::Kind::Edit:
            return fmt::format("修改 {}#{}", target.topic, target.post);
        case DraftTarget::Kind::Message:
            return "私信";
        case DraftTarget::Kind::None:
            break;
    }
    return "-";
}

Result<std::string> SaveDraftFor(const std::string& dir, const DraftTarget& target, const std::string& text) {
    if (dir.empty()) return fail("no cache directory for the draft");
    // Every missing directory on the way is made private to the user.
    if (auto made = MakePrivateDirs(dir, ErrnoText::AsIs); !made) return tl::unexpected(made.error());
    std::string path = dir;
    if (path.back() != '/') path += '/';
    path += kPrefix;
    if (const std::string part = TargetPart(target); !part.empty()) path += part + "-";
    path += "XXXXXX.md";
    // mkstemps replaces the X characters inside path itself, so path then holds the real name. The
    // 3 is the length of ".md", which must stay behind them.
    const int fd = mkstemps(path.data(), 3);  // O_EXCL, mode 0600
    if (fd < 0) return fail(fmt::format("open {}: {}", path, std::strerror(errno)));
    auto written = WriteAll(fd, text + "\n", path, ErrnoText::AsIs);
    // A delayed write error may show up only at close, so it counts as a failure too, but it
    // doesn't replace an earlier error. On either one the file is removed, so no partial draft
    // stays behind.
    if (close(fd) != 0 && written) written = fail(fmt::format("close {}: {}", path, std::strerror(errno)));
    if (!written) {
        unlink(path.c_str());
        return tl::unexpected(written.error());
    }
    return path;
}

Result<std::vector<DraftFile>> ListDrafts(const std::string& dir) {
    std::vector<DraftFile> out;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        // No directory means that no draft has been saved yet, so the list is empty rather than an
        // error.
        if (errno == ENOENT) return out;
        return tl::unexpected(OSError("open", dir, errno, ErrnoText::AsIs));
    }
    std::string base = dir;
    if (base.empty() || base.back() != '/') base += '/';
    std::size_t seen = 0;
    while (const dirent* e = readdir(d)) {
        // Every entry counts, drafts or not, which bounds the scan; entries beyond the bound are
        // not looked at.
        if (++seen > 50 * kMaxDrafts) break;  // a folder filled with other files
        const std::string name = e->d_name;
        auto target = TargetOfName(name);
        if (!target) continue;
        DraftFile f;
        f.path = base + name;
        struct stat st {};
        // lstat doesn't follow links, so a symbolic link with a draft's name is skipped, as is a
        // directory.
        if (lstat(f.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        f.target = *target;
        f.modified = static_cast<std::int64_t>(st.st_mtime);
        out.push_back(std::move(f));
    }
    closedir(d);
    // Newest first, with the path breaking ties so that the order is stable between calls. Sorting
    // has to come before the cut, which then drops the oldest, and the texts are read after it so
    // that dropped files are never opened.
    std::sort(out.begin(), out.end(), [](const DraftFile& a, const DraftFile& b) {
        return a.modified != b.modified ? a.modified > b.modified : a.path < b.path;
    });
    if (out.size() > kMaxDrafts) out.resize(kMaxDrafts);
    for (auto& f : out) {
        bool tooLarge = false;
        auto text = ReadFileIfExists(f.path, kMaxDraftBytes, &tooLarge, ErrnoText::AsIs);
        // A draft whose text can't be read stays in the list, with its path and target but without
        // its text.
        if (text && *text) f.text = std::move(**text);
    }
    return out;
}

Result<void> DeleteDraft(const std::string& dir, const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string parent = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    if (!TargetOfName(name)) return fail(fmt::format("不是草稿文件: {}", path));
    // Comparing resolved paths accepts any spelling of the drafts directory, such as one with ".."
    // or through a link. realpath gives null for a directory that doesn't exist, and the deletion
    // is then refused.
    char* realDir = realpath(dir.c_str(), nullptr);
    char* realParent = realpath(parent.empty() ? "/" : parent.c_str(), nullptr);
    const bool inside = realDir != nullptr && realParent != nullptr && std::strcmp(realDir, realParent) == 0;
    std::free(realDir);
    std::free(realParent);
    if (!inside) return fail(fmt::format("不是草稿文件: {}", path));
    // The path is rebuilt from dir and the bare name, so the file removed lies directly in dir.
    const std::string full = dir + (dir.ends_with('/') ? "" : "/") + name;
    if (unlink(full.c_str()) != 0) return tl::unexpected(OSError("remove", path, errno, ErrnoText::AsIs));
    return {};
}

std::string NewTopicText(const std::string& title, const std::string& body) { return title + "\n\n" + body; }

// The first line is the title and the rest the body, both trimmed: "A\n\nB" gives "A" and "B".
// Trimming also removes the blank line NewTopicText puts between them and the line break
// SaveDraftFor appends. Without a line break everything is title.
void SplitNewTopicText(const std::string& text, std::string& title, std::string& body) {
    const auto nl = text.find('\n');
    title = std::string(TrimSpace(text.substr(0, nl)));
    body = nl == std::string::npos ? std::string() : std::string(TrimSpace(text.substr(nl + 1)));
}

constexpr std::string_view kRecipientsLine = "收件人: ";

std::string MessageText(const std::string& recipients, const std::string& title, const std::string& body) {
    std::string text = NewTopicText(title, body);
    // With no recipients the line is left out entirely, and SplitMessageText then reports them as
    // empty.
    if (recipients.empty()) return text;
    return std::string(kRecipientsLine) + recipients + "\n" + text;
}

void SplitMessageText(const std::string& text, std::string& recipients, std::string& title, std::string& body) {
    recipients.clear();
    std::string_view rest = text;
    if (rest.starts_with(kRecipientsLine)) {
        const auto nl = rest.find('\n');
        // The prefix contains no line break, so nl lies at or after its end and the subtraction
        // can't wrap around. The recipients are returned untrimmed.
        recipients = std::string(rest.substr(kRecipientsLine.size(), nl == std::string_view::npos ? std::string_view::npos
                                                                                              : nl - kRecipientsLine.size()));
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
    SplitNewTopicText(std::string(rest), title, body);
}

}  // namespace lm::editor
