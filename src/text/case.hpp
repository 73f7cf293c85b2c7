#pragma once
// Letter case of user-typed names, symbols and slugs.
//
// The one matching rule: Unicode simple case folding, code point by code point. Every code point is
// mapped to the lower case of its upper case (utf8proc's simple mappings), so folding never changes
// the number of code points: "ß" stays "ß", while "ς", "σ" and "Σ" agree, as do "K" (Kelvin), "K" and
// "k". A byte that starts no valid UTF-8 sequence stands for U+FFFD.
#include <string>
#include <string_view>

namespace lm::text {

std::u32string FoldCase(std::string_view text);

// Equal after folding.
bool EqualFold(std::string_view a, std::string_view b);

// `needle` occurs in `haystack` after folding both.
bool ContainsFold(std::string_view haystack, std::string_view needle);

// utf8proc's simple upper and lower case mappings, code point by code point, for display; an invalid
// byte becomes U+FFFD.
std::string ToUpper(std::string_view text);
std::string ToLower(std::string_view text);

}  // namespace lm::text
