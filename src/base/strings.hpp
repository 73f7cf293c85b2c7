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

// Number of Unicode code points; a byte that starts no valid sequence counts as one.
std::size_t CountCodePoints(std::string_view text);

// At most `limit` code points; a longer text keeps limit-1 of them and gains "…".
std::string TruncateCodePoints(std::string_view text, std::size_t limit);

// Writes the UTF-8 bytes of `cp` (at most 0x10FFFF) to `out`, which has room for four; returns how
// many. Surrogates are encoded as they are: callers that must not pass them on check first.
inline std::size_t EncodeUTF8(char32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

inline void AppendUTF8(std::string& out, char32_t cp) {
    char bytes[4];
    out.append(bytes, EncodeUTF8(cp, bytes));
}

// Decodes the UTF-8 sequence at text[pos]; returns its length (1 for an invalid byte, with U+FFFD).
// Inline: it sits in the inner loop of width measuring and sanitising.
inline std::size_t DecodeUTF8(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, min = 0x80, cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, min = 0x800, cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, min = 0x10000, cp = b0 & 0x07;
    } else {
        cp = 0xFFFD;
        return 1;
    }
    if (i + len > s.size()) {
        cp = 0xFFFD;
        return 1;
    }
    char32_t v = cp;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            cp = 0xFFFD;
            return 1;
        }
        v = (v << 6) | (b & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
        cp = 0xFFFD;
        return 1;
    }
    cp = v;
    return len;
}

}  // namespace lm
