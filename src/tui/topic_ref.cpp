/*
 * Reduces user text to a topic id and a post number, 0 when none is given. A bare id returns at
 * once; a URL loses its base address first, then is split like a typed path.
 */
#include "tui/topic_ref.hpp"

#include <charconv>
#include <vector>

#include "base/strings.hpp"

namespace lm::tui {
namespace {

std::optional<std::int64_t> number(std::string_view s) {
    // Eighteen digits always fit in int64; the checks below also refuse "12a", "0" and "-5".
    if (s.empty() || s.size() > 18) return std::nullopt;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v <= 0) return std::nullopt;
    return v;
}

std::string_view withoutSlashes(std::string_view s) {
    while (s.ends_with('/')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<StartAt> ParseTopicRef(std::string_view text, std::string_view baseURL) {
    text = TrimSpace(text);
    if (auto id = number(text)) return StartAt{*id, 0};
    if (text.find("://") != std::string_view::npos) {
        // The forum's own address, whatever follows it, and nothing else.
        const std::string_view base = withoutSlashes(baseURL);
        if (base.empty() || !text.starts_with(base)) return std::nullopt;
        text.remove_prefix(base.size());
        // The prefix alone would also match a longer host name that begins with the base.
        if (!text.starts_with('/')) return std::nullopt;
    }
    if (const auto cut = text.find_first_of("?#"); cut != std::string_view::npos) text = text.substr(0, cut);
    if (!text.starts_with("/t/")) return std::nullopt;
    text.remove_prefix(3);
    std::vector<std::string_view> parts;
    while (!text.empty() && parts.size() < 4) {
        const auto slash = text.find('/');
        // Empty segments are skipped, so "/t//5/" still gives 5.
        if (slash != 0) parts.push_back(text.substr(0, slash));
        if (slash == std::string_view::npos) break;
        text.remove_prefix(slash + 1);
    }
    if (parts.empty()) return std::nullopt;
    // "/t/ID[/N]" or "/t/slug/ID[/N]".
    std::size_t at = number(parts[0]) ? 0 : 1;
    // "/t/12/7" reads from part 0, "/t/slug/12/7" from part 1; a lone slug ends here.
    if (at >= parts.size()) return std::nullopt;
    auto id = number(parts[at]);
    if (!id) return std::nullopt;
    StartAt out{*id, 0};
    if (at + 1 < parts.size()) {
        auto post = number(parts[at + 1]);
        // A bad post number rejects the whole reference.
        if (!post) return std::nullopt;
        out.PostNumber = *post;
    }
    return out;
}

}  // namespace lm::tui
