#pragma once
// Post HTML to plain text for a terminal: paragraphs separated by one blank line, list
// items as "- " bullets, quotations marked with "> ", code blocks fenced with three
// backticks and kept verbatim, links followed by their address in angle brackets, images
// as "[alt]" and their address. Lines are never wrapped here.
//
// The result keeps whatever characters the HTML held, control characters included (a
// decoded "&#27;" is an ESC): callers pass it through lm::SafeText before a terminal.
//
// White space below is the Unicode space set: tab, LF, VT, FF, CR, space, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000. Bytes that are not
// valid UTF-8 are never white space and are kept as they are.
//
// All functions are pure and may be called from any thread.
#include <string>
#include <string_view>

#include "render/html_tokenizer.hpp"

namespace lm::render {

// The conversion; any input, however malformed, yields some text.
std::string HTMLToText(std::string_view html);

// Without leading and trailing white space, every inner run of white space one space.
std::string collapseWhitespace(std::string_view text);

// Every line (split at "\n") without trailing white space; of every run of blank lines
// only one empty line is kept; lines joined with "\n".
std::string cleanupText(std::string_view text);

// The value of the tag's first attribute with exactly this (lower-case) name, or "".
// The view lives as long as the token.
std::string_view attr(const HtmlToken& tag, std::string_view name);

}  // namespace lm::render
