#pragma once
// Post HTML laid out for a person reading it on a terminal: lines no wider than the given width,
// with terminal attributes for emphasis (the pipe form is HTMLToText).
//
//   - bold, italic and strike-through as attributes, inline code in its own colour, all with the
//     text and spaces as written (HTML's white space collapsing, nothing added);
//   - paragraphs separated by an empty line; headings bold, their anchors dropped;
//   - lists with "• " or their numbers, nested lists indented, a paragraph in an item on the item's line;
//   - quotes with "│ " before every line, after the quoted author's line ("name:") when the quote
//     names one; nested quotes nested; the quote's avatar and controls dropped;
//   - code blocks indented by four columns, in the code colour, never re-wrapped: a long line is cut
//     with "…";
//   - tables as columns aligned by display width, cut to fit, with a rule under the header row;
//   - links as their text in the link style, their address after it in the muted style unless the
//     text already shows it; mentions, hashtags, anchors and image links as their text alone;
//   - emoji images as their character when the name is known, else ":name:"; other images as
//     "[图片: alt]"; avatars dropped;
//   - wrapping at spaces for Latin text (only a word longer than the line is split), between any two
//     characters next to CJK text, never before closing punctuation (，。、）」 …) or after opening
//     punctuation (（「 …).
//
// Every line is styled on its own (attributes opened at its start and reset at its end), so lines
// can be shown, scrolled or cut apart. The output is safe for a terminal: controls, format controls
// and invalid UTF-8 from the HTML become U+FFFD, and the only escape sequences are the renderer's own
// SGR attributes (none at all when `styled` is off). Lines are joined with "\n", without a final one.
//
// Pure; may be called from any thread.
#include <string>
#include <string_view>

#include "render/display.hpp"

namespace lm::render {

struct PostRenderOptions {
    int width = 80;       // columns; at least 10 are used
    bool styled = true;   // attributes and colours
    AmbiguousWidth ambiguous = AmbiguousWidth::Narrow;
};

std::string RenderPost(std::string_view html, const PostRenderOptions& options);

// The forum's fancy title as people read it: character references decoded, any markup dropped,
// white space collapsed. Not made safe for a terminal (callers pass it through SafeLine).
std::string DecodeTitle(std::string_view fancyTitle);

// The Chinese text of a small-action post ("demo 关闭了话题"): `who` is the post's author, `target`
// the action's object (the forum's action_code_who) where it has one. An unknown code reads as itself.
std::string SmallActionText(std::string_view actionCode, std::string_view who, std::string_view target);

// Whether colours and attributes are drawn, from the environment: off under NO_COLOR (set and
// not empty) or TERM=dumb.
bool StylesFromEnvironment();

}  // namespace lm::render
