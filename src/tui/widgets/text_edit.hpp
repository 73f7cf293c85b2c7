#pragma once
// Editing helpers shared by TextInput and TextArea: positions are byte offsets into
// UTF-8 text that sit on grapheme-cluster boundaries.
#include <cstddef>
#include <string>
#include <string_view>

#include "tui/runtime/style.hpp"

namespace lm::tui::widgets::edit {

// The dim grey both inputs draw their placeholder in.
const Style& PlaceholderStyle();

// Typed or pasted text made fit for one line: line breaks and tabs become spaces, other
// control characters are dropped, invalid UTF-8 and C1 controls become U+FFFD.
std::string CleanLine(std::string_view text);
// The same for many lines: CR LF and CR become LF, a tab four spaces.
std::string CleanLines(std::string_view text);

int CodePoints(std::string_view text);
// The first `n` code points of the text (all of it when shorter).
std::string_view FirstCodePoints(std::string_view text, int n);

// The cluster boundary after `pos` (text.size() at the end) and before it (0 at the start).
std::size_t Next(std::string_view text, std::size_t pos);
std::size_t Prev(std::string_view text, std::size_t pos);
// The first cluster boundary at or after `pos`.
std::size_t Snap(std::string_view text, std::size_t pos);
// Number of clusters before `pos`, and the boundary after `n` clusters.
int ClusterIndex(std::string_view text, std::size_t pos);
std::size_t ClusterOffset(std::string_view text, int n);

// Start of the word before `pos` (spaces, then non-spaces) and end of the word after it.
std::size_t WordLeft(std::string_view text, std::size_t pos);
std::size_t WordRight(std::string_view text, std::size_t pos);

// Display width of text[from, to).
int Width(std::string_view text, std::size_t from, std::size_t to);

// The editing keys of both inputs, by what they do. Each has a plain key and an Emacs-style
// one: left/ctrl+b, right/ctrl+f, alt+left/ctrl+left/alt+b, alt+right/ctrl+right/alt+f,
// up/ctrl+p, down/ctrl+n, pgup, pgdown, home/ctrl+a, end/ctrl+e, backspace/ctrl+h,
// delete/ctrl+d, ctrl+w/alt+backspace (the word before), ctrl+u (to the start of the line)
// and ctrl+k (to its end). A one-line input has no use for the vertical moves.
enum class Action {
    None,
    Left,
    Right,
    WordLeft,
    WordRight,
    Up,
    Down,
    PageUp,
    PageDown,
    Home,
    End,
    DeleteBack,
    DeleteForward,
    DeleteWordBack,
    DeleteToStart,
    DeleteToEnd,
};
// The action of a key name; None for a key that is no editing key.
Action KeyAction(std::string_view name);
// True for the actions that delete text.
bool Deletes(Action action);

}  // namespace lm::tui::widgets::edit
