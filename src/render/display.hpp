#pragma once
// Display width of text in terminal columns, and cutting, padding and wrapping by it.
//
// Widths, per code point: 0 for C0 and C1 controls and DEL, the soft hyphen, combining
// marks, format characters, zero-width joiners and spaces, variation selectors and
// conjoining Hangul vowels and finals; 2 for East Asian Wide and Fullwidth characters,
// emoji shown as emoji and regional indicators (a flag is two columns); for East Asian
// Ambiguous characters ("…", "─", Greek, Cyrillic, many Latin-1 symbols) 1, or 2 under
// the East Asian ambiguous-width setting; 1 for everything else.
//
// Measuring text (DisplayWidth) ignores CSI escape sequences (see stripANSI) and sums over
// extended grapheme clusters: a cluster is as wide as its first character of non-zero
// width, so "e" with a combining accent is one column and an emoji ZWJ sequence is as
// wide as its first emoji. Cutting and wrapping count every code point on its own.
//
// Invalid UTF-8: every byte that is not part of a valid sequence (overlong forms,
// surrogates and code points above U+10FFFF included) counts as one U+FFFD, the
// character SafeText puts in its place, for both width and segmentation: one column, or
// two under the ambiguous setting. Results keep such bytes unchanged. Nothing here makes
// text safe for a terminal; untrusted text still goes through lm::SafeText/SafeLine.
//
// All functions are pure and may be called from any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace lm::render {

// The East Asian ambiguous-width setting, decided once from the locale environment
// (the first non-empty of LC_ALL, LC_CTYPE, LANG) and never changed afterwards.
bool EastAsianAmbiguousWide();

// Width in columns of the text without its escape sequences; 0 for the empty string.
int DisplayWidth(std::string_view text);

// The text unchanged when it fits in `width` columns, else a prefix of it followed by
// "…", measured at its own width (one column, two under the East Asian setting): the
// result is never wider than `width`. A text that has to be cut loses all its CSI escape
// sequences. Empty for a width of 0 or less, and for a width narrower than "…" when the
// text does not fit; "…" alone when only the ellipsis fits.
std::string TruncateDisplay(std::string_view text, int width);

// TruncateDisplay, then spaces up to exactly `width` columns. Empty for a width of 0 or less.
std::string PadRightDisplay(std::string_view text, int width);

// Hard-wraps every line of the text (split at "\n"; empty lines are kept) at the last
// code point that fits in `width` columns, mid-word if need be, dropping the spaces at
// each cut; lines are joined with "\n". A line whose first character alone is wider
// than `width` is kept whole. Callers pass text without escape sequences: cutting counts
// their printable bytes. Empty for a width of 0 or less.
std::string WrapDisplay(std::string_view text, int width);

// Removes every CSI escape sequence, scanning left to right without overlaps. A CSI
// sequence is ESC "[", any of "0-9;?", any bytes 0x20-0x2F, one final byte 0x40-0x7E.
// Other escape forms, and CSI sequences with "<", "=", ">" or ":" parameters, stay.
std::string stripANSI(std::string_view text);

// ---- The same operations under an explicit ambiguous-width setting, for tests and for
// callers that must not depend on the locale. The forms above pass the decided setting.

enum class AmbiguousWidth { Narrow, Wide };

int DisplayWidth(std::string_view text, AmbiguousWidth ambiguous);
std::string TruncateDisplay(std::string_view text, int width, AmbiguousWidth ambiguous);
std::string PadRightDisplay(std::string_view text, int width, AmbiguousWidth ambiguous);
std::string WrapDisplay(std::string_view text, int width, AmbiguousWidth ambiguous);

// Width of one code point (0, 1 or 2); 1 for values that are not code points.
int CodePointWidth(char32_t cp, AmbiguousWidth ambiguous);

// The decision EastAsianAmbiguousWide makes, from the values of LC_ALL, LC_CTYPE and
// LANG (empty when unset): the first non-empty one decides. On for Chinese, Japanese and
// Korean locales (zh, ja, ko, any character set) and for East Asian multibyte character
// sets (GB2312, GBK, GB18030, Big5, Big5-HKSCS, EUC-CN/JP/KR/TW, Shift_JIS, CP932/936/
// 949/950, …), named after the "." of a locale or alone; off otherwise (C, POSIX,
// en_US.UTF-8, UTF-8, no locale at all).
bool AmbiguousWideForLocale(std::string_view lc_all, std::string_view lc_ctype, std::string_view lang);

// End (byte offset) of the extended grapheme cluster that begins at byte `start`, which
// must be a cluster boundary (0 or an end returned before); text.size() at the end.
std::size_t GraphemeClusterEnd(std::string_view text, std::size_t start);

}  // namespace lm::render
