/*
 * Copies text code point by code point, putting U+FFFD in place of invalid bytes and control
 * characters. SafeText and SafeLine share one loop and differ only in whether line feeds and tabs
 * survive.
 */
#include "base/terminal_text.hpp"

#include "base/strings.hpp"

namespace lm {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string clean(std::string_view text, bool keep_breaks) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        const std::size_t len = DecodeUTF8(text, i, cp);
        // The length tells an invalid byte from a real U+FFFD in the text, which decodes with
        // length 3 and is copied below.
        if (cp == 0xFFFD && len == 1) {
            out += kReplacement;
            ++i;
            continue;
        }
        const bool control = cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || IsFormatControl(cp);
        if (control && !(keep_breaks && (cp == '\n' || cp == '\t'))) {
            out += kReplacement;
        } else {
            out.append(text.substr(i, len));
        }
        i += len;
    }
    return out;
}

}  // namespace

bool IsFormatControl(char32_t cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x2028 && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

std::string SafeText(std::string_view text) { return clean(text, true); }
std::string SafeLine(std::string_view text) { return clean(text, false); }

}  // namespace lm
