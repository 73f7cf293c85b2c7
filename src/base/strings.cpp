/*
 * Trims, lower-cases, counts and shortens UTF-8 text. All but the ASCII lower-casing step through
 * the bytes with DecodeUTF8, which moves at least one byte even on invalid input, so the loops end
 * on any text.
 */
#include "base/strings.hpp"

namespace lm {

bool IsSpace(char32_t cp) {
    switch (cp) {
        case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view TrimSpace(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        char32_t cp;
        const std::size_t len = DecodeUTF8(text, start, cp);
        if (!IsSpace(cp)) break;
        start += len;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Step back to the start of the last sequence.
        std::size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80 && end - begin < 4) --begin;
        char32_t cp;
        const std::size_t len = DecodeUTF8(text, begin, cp);
        // A stray continuation byte after "a" makes begin step back to the "a", whose length of 1
        // does not reach end. Trimming stops there, so invalid bytes are kept.
        if (begin + len != end) {  // not a whole sequence: a stray byte, not space
            break;
        }
        if (!IsSpace(cp)) break;
        end = begin;
    }
    return text.substr(start, end - start);
}

std::string ToLowerASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::size_t CountCodePoints(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++n) {
        char32_t cp;
        i += DecodeUTF8(text, i, cp);
    }
    return n;
}

std::string TruncateCodePoints(std::string_view text, std::size_t limit) {
    if (limit == 0) return {};
    std::size_t i = 0, n = 0;
    std::size_t keep = 0;  // byte length of the first limit-1 code points
    while (i < text.size()) {
        // The cut is noted before it is known to be needed. With limit 3, "abcd" sets keep to 2
        // and, finding a fourth character, returns "ab…"; "abc" leaves the loop first and comes
        // back whole.
        if (n == limit - 1) keep = i;
        if (n == limit) return std::string(text.substr(0, keep)) + "…";
        char32_t cp;
        i += DecodeUTF8(text, i, cp);
        ++n;
    }
    return std::string(text);
}

}  // namespace lm
