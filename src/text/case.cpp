/*
 * Matching decodes both texts to folded code points and compares those, while display casing maps
 * each code point and re-encodes it as UTF-8.
 */
#include "text/case.hpp"

#include <utf8proc.h>

#include "base/strings.hpp"

namespace lm::text {
namespace {

// Lowering alone would keep "ς" apart from "σ"; going through upper case turns both into "Σ", then
// "σ".
utf8proc_int32_t fold(utf8proc_int32_t cp) { return utf8proc_tolower(utf8proc_toupper(cp)); }

// The text with `map` applied to every code point.
std::string mapCase(std::string_view text, utf8proc_int32_t (*map)(utf8proc_int32_t)) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp;
        i += DecodeUTF8(text, i, cp);
        // Four bytes hold the longest UTF-8 sequence.
        utf8proc_uint8_t buf[4];
        const auto n = utf8proc_encode_char(map(static_cast<utf8proc_int32_t>(cp)), buf);
        out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace

std::u32string FoldCase(std::string_view text) {
    std::u32string out;
    // Enough for any text, since a code point takes at least one byte.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp;
        i += DecodeUTF8(text, i, cp);
        out.push_back(static_cast<char32_t>(fold(static_cast<utf8proc_int32_t>(cp))));
    }
    return out;
}

bool EqualFold(std::string_view a, std::string_view b) { return FoldCase(a) == FoldCase(b); }

// An empty needle is found at position 0, so it matches every haystack, even an empty one.
bool ContainsFold(std::string_view haystack, std::string_view needle) {
    return FoldCase(haystack).find(FoldCase(needle)) != std::u32string::npos;
}

std::string ToUpper(std::string_view text) { return mapCase(text, utf8proc_toupper); }
std::string ToLower(std::string_view text) { return mapCase(text, utf8proc_tolower); }

}  // namespace lm::text
