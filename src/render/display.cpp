#include "render/display.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "base/strings.hpp"
#include "render/east_asian_width.hpp"

namespace lm::render {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026
constexpr char kEscape = '\x1b';

struct Decoded {
    char32_t cp;
    std::size_t len;
};

// The code point at s[i]; an invalid byte decodes as U+FFFD of length 1, with the same
// validity rules as lm::SafeText so that widths agree with what the terminal will show.
inline Decoded decode(std::string_view s, std::size_t i) {
    char32_t cp;
    const std::size_t len = DecodeUTF8(s, i, cp);
    return {cp, len};
}

inline int widthOf(char32_t cp, AmbiguousWidth ambiguous) {
    if (cp < 0x7F) return cp >= 0x20 ? 1 : 0;
    return CodePointWidth(cp, ambiguous);
}

// Finds extended grapheme cluster boundaries in a stream of code points. Between two
// ASCII characters there is always a boundary except inside CR LF, which spares the
// library call for plain text; the library's state is reset there because the left
// character alone is all it needs to know afterwards.
class ClusterBreaker {
public:
    // True when a cluster boundary lies before cp; the first code point starts one.
    bool breakBefore(char32_t cp) {
        bool boundary;
        if (!started_) {
            started_ = true;
            boundary = true;
        } else if (prev_ < 0x80 && cp < 0x80) {
            boundary = !(prev_ == '\r' && cp == '\n');
            state_ = 0;
        } else {
            boundary = utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev_),
                                                        static_cast<utf8proc_int32_t>(cp), &state_);
        }
        prev_ = cp;
        return boundary;
    }

private:
    bool started_ = false;
    char32_t prev_ = 0;
    utf8proc_int32_t state_ = 0;
};

// Width of text that holds no escape sequences to skip. Stops early, returning some
// value above `cap`, once the width is known to exceed `cap`.
int measure(std::string_view s, AmbiguousWidth ambiguous, int cap) {
    int total = 0;
    int cluster = 0;  // width of the current cluster: its first non-zero character's
    ClusterBreaker breaker;
    std::size_t i = 0;
    while (i < s.size()) {
        const Decoded d = decode(s, i);
        i += d.len;
        if (breaker.breakBefore(d.cp)) {
            total += cluster;
            cluster = 0;
            if (total > cap) return total;
        }
        if (cluster == 0) cluster = widthOf(d.cp, ambiguous);
    }
    return total + cluster;
}

// Whether the text, escape sequences removed, fits in `width` columns.
bool fits(std::string_view text, int width, AmbiguousWidth ambiguous) {
    if (text.find(kEscape) != std::string_view::npos) return measure(stripANSI(text), ambiguous, width) <= width;
    return measure(text, ambiguous, width) <= width;
}

// Length in bytes of the longest prefix whose code points' own widths sum to at most
// `limit` columns.
std::size_t prefixWithin(std::string_view s, int limit, AmbiguousWidth ambiguous) {
    int sum = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        const Decoded d = decode(s, i);
        const int w = widthOf(d.cp, ambiguous);
        if (w > limit - sum) break;
        sum += w;
        i += d.len;
    }
    return i;
}

// Emits the output lines of one source line (without its "\n").
template <class Emit>
void wrapLine(std::string_view rest, int width, AmbiguousWidth ambiguous, const Emit& emit) {
    if (rest.empty()) {
        emit(rest);
        return;
    }
    // Every pass takes at least one code point. A rest left empty once its leading
    // spaces are dropped fits, and becomes one more, empty, line.
    while (true) {
        if (fits(rest, width, ambiguous)) {
            emit(rest);
            return;
        }
        const std::size_t taken = prefixWithin(rest, width, ambiguous);
        if (taken == 0) {  // a two-column character at width 1: the line stays whole
            emit(rest);
            return;
        }
        std::string_view line = rest.substr(0, taken);
        while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
        emit(line);
        rest.remove_prefix(taken);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    }
}

// End of the CSI sequence that starts with the escape at s[i], or npos when none does.
// The three byte classes of the sequence are disjoint, so a greedy scan decides the
// match exactly as the pattern \x1b\[[0-9;?]*[ -/]*[@-~] would.
std::size_t csiEnd(std::string_view s, std::size_t i) {
    std::size_t j = i + 1;
    if (j >= s.size() || s[j] != '[') return std::string_view::npos;
    ++j;
    while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';' || s[j] == '?')) ++j;
    while (j < s.size() && s[j] >= 0x20 && s[j] <= 0x2F) ++j;
    if (j < s.size() && s[j] >= 0x40 && s[j] <= 0x7E) return j + 1;
    return std::string_view::npos;
}

AmbiguousWidth decidedSetting() {
    return EastAsianAmbiguousWide() ? AmbiguousWidth::Wide : AmbiguousWidth::Narrow;
}

std::string upperAlnum(std::string_view s) {
    std::string out;
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u)) out += static_cast<char>(std::toupper(u));
    }
    return out;
}

bool eastAsianCharset(std::string_view codeset) {
    // Compared with case and punctuation removed ("EUC-JP", "eucJP" and "euc_jp" agree).
    static constexpr std::array<std::string_view, 21> kCharsets = {
        "GB2312",  "GBK",        "GB18030", "EUCCN",       "BIG5",         "BIG5HKSCS", "EUCTW",
        "EUCJP",   "UJIS",       "EUCJISX0213", "SHIFTJIS", "SHIFTJISX0213", "SJIS",   "WINDOWS31J",
        "CP932",   "CP936",      "CP949",   "CP950",       "EUCKR",        "UHC",       "JOHAB",
    };
    const std::string key = upperAlnum(codeset);
    return std::find(kCharsets.begin(), kCharsets.end(), key) != kCharsets.end();
}

}  // namespace

int CodePointWidth(char32_t cp, AmbiguousWidth ambiguous) {
    if (cp < 0x7F) return cp >= 0x20 ? 1 : 0;
    if (cp <= 0x9F) return 0;    // DEL and the C1 controls
    if (cp == 0xAD) return 0;    // the soft hyphen shows only where a line is broken at it
    if (cp > 0x10FFFF) return 1;
    const utf8proc_property_t* p = utf8proc_get_property(static_cast<utf8proc_int32_t>(cp));
    const int w = p->charwidth;
    if (w == 0) return 0;
    // Conjoining Hangul vowels and finals are drawn inside the leading consonant's cell.
    if (p->boundclass == UTF8PROC_BOUNDCLASS_V || p->boundclass == UTF8PROC_BOUNDCLASS_T) return 0;
    // Regional indicators are emoji-presentation characters, and a flag (a pair of
    // them, measured as its first) takes two columns like other emoji.
    if (p->boundclass == UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR) return 2;
    if (w == 1) {
        if (ambiguous == AmbiguousWidth::Wide && IsEastAsianAmbiguous(cp)) return 2;
        // The library knows no width for unassigned code points; those of the ideograph
        // blocks are wide by default.
        if (p->category == UTF8PROC_CATEGORY_CN && IsEastAsianWide(cp)) return 2;
    }
    return w;
}

bool AmbiguousWideForLocale(std::string_view lc_all, std::string_view lc_ctype, std::string_view lang) {
    std::string_view locale = !lc_all.empty() ? lc_all : !lc_ctype.empty() ? lc_ctype : lang;
    // language[_territory][.codeset][@modifier]
    locale = locale.substr(0, locale.find('@'));
    const std::size_t dot = locale.find('.');
    const std::string_view name = locale.substr(0, dot);
    const std::string language = upperAlnum(name.substr(0, name.find_first_of("_-")));
    if (language == "ZH" || language == "JA" || language == "KO") return true;
    if (dot != std::string_view::npos) return eastAsianCharset(locale.substr(dot + 1));
    return eastAsianCharset(name);  // a character set named alone, as in LC_CTYPE=UTF-8
}

bool EastAsianAmbiguousWide() {
    static const bool wide = [] {
        const auto env = [](const char* name) {
            const char* value = std::getenv(name);
            return value ? std::string_view(value) : std::string_view();
        };
        return AmbiguousWideForLocale(env("LC_ALL"), env("LC_CTYPE"), env("LANG"));
    }();
    return wide;
}

std::string stripANSI(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (true) {
        const std::size_t esc = text.find(kEscape, i);
        if (esc == std::string_view::npos) break;
        const std::size_t end = csiEnd(text, esc);
        if (end == std::string_view::npos) {
            out.append(text.substr(i, esc + 1 - i));
            i = esc + 1;
        } else {
            out.append(text.substr(i, esc - i));
            i = end;
        }
    }
    out.append(text.substr(i));
    return out;
}

std::size_t GraphemeClusterEnd(std::string_view text, std::size_t start) {
    if (start >= text.size()) return text.size();
    ClusterBreaker breaker;
    Decoded d = decode(text, start);
    breaker.breakBefore(d.cp);
    std::size_t i = start + d.len;
    while (i < text.size()) {
        d = decode(text, i);
        if (breaker.breakBefore(d.cp)) break;
        i += d.len;
    }
    return i;
}

int DisplayWidth(std::string_view text, AmbiguousWidth ambiguous) {
    if (text.find(kEscape) != std::string_view::npos) return measure(stripANSI(text), ambiguous, INT_MAX);
    return measure(text, ambiguous, INT_MAX);
}

std::string TruncateDisplay(std::string_view text, int width, AmbiguousWidth ambiguous) {
    if (width <= 0) return {};
    if (fits(text, width, ambiguous)) return std::string(text);
    std::string stripped;
    if (text.find("\x1b[") != std::string_view::npos) {
        stripped = stripANSI(text);
        text = stripped;
    }
    // The ellipsis is measured at its real width: two columns under the East Asian setting.
    const int ellipsis = CodePointWidth(U'\u2026', ambiguous);
    if (width < ellipsis) return {};
    std::string out(text.substr(0, prefixWithin(text, width - ellipsis, ambiguous)));
    out += kEllipsis;
    return out;
}

std::string PadRightDisplay(std::string_view text, int width, AmbiguousWidth ambiguous) {
    if (width <= 0) return {};
    std::string out = TruncateDisplay(text, width, ambiguous);
    const int pad = width - DisplayWidth(out, ambiguous);
    if (pad > 0) out.append(static_cast<std::size_t>(pad), ' ');
    return out;
}

std::string WrapDisplay(std::string_view text, int width, AmbiguousWidth ambiguous) {
    if (width <= 0) return {};
    std::string out;
    out.reserve(text.size() + text.size() / static_cast<std::size_t>(width) + 1);
    bool first = true;
    const auto emit = [&](std::string_view line) {
        if (!first) out += '\n';
        first = false;
        out.append(line);
    };
    std::size_t start = 0;
    while (true) {
        const std::size_t newline = text.find('\n', start);
        wrapLine(text.substr(start, newline == std::string_view::npos ? text.npos : newline - start), width,
                 ambiguous, emit);
        if (newline == std::string_view::npos) break;
        start = newline + 1;
    }
    return out;
}

int DisplayWidth(std::string_view text) { return DisplayWidth(text, decidedSetting()); }

std::string TruncateDisplay(std::string_view text, int width) {
    return TruncateDisplay(text, width, decidedSetting());
}

std::string PadRightDisplay(std::string_view text, int width) {
    return PadRightDisplay(text, width, decidedSetting());
}

std::string WrapDisplay(std::string_view text, int width) {
    return WrapDisplay(text, width, decidedSetting());
}

}  // namespace lm::render
