#pragma once
#include <string>
#include <string_view>

namespace lm {

// True for the characters Unicode calls white space: tab, LF, VT, FF, CR, space, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool IsSpace(char32_t cp);

// Removes leading and trailing white space (the set above).
std::string_view TrimSpace(std::string_view text);

// ASCII letters only; other bytes are kept as they are.
std::string ToLowerASCII(std::string_view text);
bool EqualFoldASCII(std::string_view a, std::string_view b);

// Number of Unicode code points; a byte that starts no valid sequence counts as one.
std::size_t CountCodePoints(std::string_view text);

// Decodes the UTF-8 sequence at text[pos]; returns its length (1 for an invalid byte, with U+FFFD).
std::size_t DecodeUTF8(std::string_view text, std::size_t pos, char32_t& cp);

}  // namespace lm
