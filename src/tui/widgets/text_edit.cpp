/*
 * Does the text arithmetic for the input widgets: it cleans incoming text, counts code points for
 * limits, finds cluster boundaries and maps key names to actions. Boundaries are found by walking
 * forward from a known one, so the functions that look backwards scan from the start of the text.
 * Nothing here keeps editing state; callers pass the text and a position and store the result.
 * After an edit they call Snap, because joined text can form new clusters.
 */
#include "tui/widgets/text_edit.hpp"

#include "base/terminal_text.hpp"
#include <vector>

#include "render/display.hpp"

namespace lm::tui::widgets::edit {

const Style& PlaceholderStyle() {
    static const Style style = Style().Foreground("240");
    return style;
}

namespace {

// Only the ASCII space separates words here; the cleaning functions have already turned tabs into
// spaces.
bool isSpace(std::string_view text, std::size_t pos) { return pos < text.size() && text[pos] == ' '; }

}  // namespace

std::string CleanLine(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the 0x20 test,
        // losing all non-ASCII text.
        const auto b = static_cast<unsigned char>(c);
        if (b == '\n' || b == '\t' || b == '\r') kept += ' ';
        else if (b >= 0x20 && b != 0x7F) kept += c;
    }
    return SafeText(kept);
}

std::string CleanLines(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '\r') {
            kept += '\n';
            // Skips the LF of a CR LF pair, so "a\r\nb" gives one line break and not two.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (b == '\n') {
            kept += '\n';
        } else if (b == '\t') {
            kept += "    ";
        } else if (b >= 0x20 && b != 0x7F) {
            kept += text[i];
        }
    }
    return SafeText(kept);
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte "é" counts
// once.
int CodePoints(std::string_view text) {
    int n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// Cuts at the first byte of code point n + 1, so no character is split, though a cluster may be.
// For "aéb" and n = 2 it stops at the "b" and returns 3 bytes. Zero or negative `n` gives an empty
// view.
std::string_view FirstCodePoints(std::string_view text, int n) {
    if (n <= 0) return {};
    int seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == n) return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

// `pos` has to be a boundary already, as the cluster is measured from there.
std::size_t Next(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return text.size();
    return render::GraphemeClusterEnd(text, pos);
}

// Walks from the start and remembers the last boundary passed, so the cost grows with `pos`.
std::size_t Prev(std::string_view text, std::size_t pos) {
    std::size_t prev = 0;
    for (std::size_t at = 0; at < pos && at < text.size();) {
        prev = at;
        at = render::GraphemeClusterEnd(text, at);
    }
    return prev;
}

// In "e", a two-byte combining accent and "x", position 1 lies inside the first cluster and
// becomes 3. A position past the end becomes the text's size.
std::size_t Snap(std::string_view text, std::size_t pos) {
    std::size_t at = 0;
    while (at < pos && at < text.size()) at = render::GraphemeClusterEnd(text, at);
    return at < text.size() ? at : text.size();
}

int ClusterIndex(std::string_view text, std::size_t pos) {
    int n = 0;
    for (std::size_t at = 0; at < pos && at < text.size(); at = render::GraphemeClusterEnd(text, at)) ++n;
    return n;
}

// Stops at the end of the text when it has fewer than `n` clusters.
std::size_t ClusterOffset(std::string_view text, int n) {
    std::size_t at = 0;
    for (int i = 0; i < n && at < text.size(); ++i) at = render::GraphemeClusterEnd(text, at);
    return at;
}

// One pass over the clusters before `pos`, then back over their starts: linear in the line,
// where stepping back with Prev would rescan from the start for every cluster.
std::size_t WordLeft(std::string_view text, std::size_t pos) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < pos && at < text.size(); at = render::GraphemeClusterEnd(text, at)) starts.push_back(at);
    // From the end of "ab cd ", k drops from 6 to 5 over the space and to 3 over "cd", so the
    // result is 3.
    std::size_t k = starts.size();
    while (k > 0 && isSpace(text, starts[k - 1])) --k;
    while (k > 0 && !isSpace(text, starts[k - 1])) --k;
    // k is unchanged only when no cluster lies before `pos`; `starts` is then empty and must not
    // be indexed.
    return k == starts.size() ? pos : starts[k];
}

// Lands on the end of a word, not the start of the next: from 2 in "ab cd" it passes the space and
// returns 5.
std::size_t WordRight(std::string_view text, std::size_t pos) {
    while (pos < text.size() && isSpace(text, pos)) pos = Next(text, pos);
    while (pos < text.size() && !isSpace(text, pos)) pos = Next(text, pos);
    return pos;
}

int Width(std::string_view text, std::size_t from, std::size_t to) {
    // The lengths are unsigned, so a reversed range would wrap around to a huge count.
    if (from >= to) return 0;
    return render::DisplayWidth(text.substr(from, to - from));
}

// Names must match exactly. Both inputs look their keys up here, so a binding added to the table
// reaches both of them.
Action KeyAction(std::string_view name) {
    struct Binding {
        std::string_view name;
        Action action;
    };
    static constexpr Binding kBindings[] = {
        {"left", Action::Left},           {"ctrl+b", Action::Left},
        {"right", Action::Right},         {"ctrl+f", Action::Right},
        {"alt+left", Action::WordLeft},   {"ctrl+left", Action::WordLeft},       {"alt+b", Action::WordLeft},
        {"alt+right", Action::WordRight}, {"ctrl+right", Action::WordRight},     {"alt+f", Action::WordRight},
        {"up", Action::Up},               {"ctrl+p", Action::Up},
        {"down", Action::Down},           {"ctrl+n", Action::Down},
        {"pgup", Action::PageUp},         {"pgdown", Action::PageDown},
        {"home", Action::Home},           {"ctrl+a", Action::Home},
        {"end", Action::End},             {"ctrl+e", Action::End},
        {"backspace", Action::DeleteBack}, {"ctrl+h", Action::DeleteBack},
        {"delete", Action::DeleteForward}, {"ctrl+d", Action::DeleteForward},
        {"ctrl+w", Action::DeleteWordBack}, {"alt+backspace", Action::DeleteWordBack},
        {"ctrl+u", Action::DeleteToStart}, {"ctrl+k", Action::DeleteToEnd},
    };
    for (const Binding& b : kBindings)
        if (b.name == name) return b.action;
    return Action::None;
}

// TextArea raises its text version by this answer, so a deleting action left out here would leave
// its wrapped rows stale.
bool Deletes(Action action) {
    switch (action) {
        case Action::DeleteBack:
        case Action::DeleteForward:
        case Action::DeleteWordBack:
        case Action::DeleteToStart:
        case Action::DeleteToEnd:
            return true;
        default:
            return false;
    }
}

}  // namespace lm::tui::widgets::edit
