/*
 * Walks JSON text with one forward position and a stack of open containers instead of recursion,
 * handing over a single value at a time. The caller enters a container, asks for the next member
 * or element until the answer is false, and must read or skip the value that follows a true
 * answer. Syntax faults go through fail(), which keeps the first message and turns its offset into
 * a line and column. The beforeValue_ flag records whether a value is due, so messages can tell a
 * key from a value and finish() knows where to resume. Between members and elements, text already
 * passed may be given back to the system once its newlines are counted.
 */
#include "model/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "base/platform.hpp"
#include "base/strings.hpp"
#include "model/json_writer.hpp"

namespace lm::model::detail {
namespace {

// Longest piece of the text an error message quotes, in bytes.
constexpr std::size_t kMaxQuoted = 300;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Value of a hex digit in either letter case, or -1 for another byte, which hex4 in scanString
// turns into an error.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}


// A piece of the text for a message: at most kMaxQuoted bytes, control bytes as <U+XXXX>.
std::string quoted(std::string_view piece) {
    std::string out;
    const bool cut = piece.size() > kMaxQuoted;
    if (cut) piece = piece.substr(0, kMaxQuoted);
    for (const char c : piece) {
        // Where char is signed, a byte from 0x80 up would be negative and pass the < 0x20 test, so
        // UTF-8 text would come out as control codes.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            out += fmt::format("<U+{:04X}>", b);
        } else {
            out += c;
        }
    }
    if (cut) out += "…";
    return out;
}

// Whether a number literal whose conversion left the double range is too large (rather than too small):
// its decimal exponent, counted from the first significant digit, is positive.
bool tooLarge(std::string_view literal) {
    // Expects a literal that readNumber has already checked, so it is not empty and digits follow
    // an 'e'. The sign of the number plays no part in its size.
    std::size_t i = literal[0] == '-' ? 1 : 0;
    long long magnitude = 0;  // digits before the point, without leading zeros
    long long leading = 0;    // zeros after the point before the first significant digit
    bool significant = false;
    for (; i < literal.size() && isDigit(literal[i]); ++i) {
        if (literal[i] != '0') significant = true;
        if (significant) ++magnitude;
    }
    if (i < literal.size() && literal[i] == '.') {
        for (++i; i < literal.size() && isDigit(literal[i]); ++i) {
            // Zeros after the point count only while no significant digit has been seen: 0.001
            // gives 2, 12.003 gives 0.
            if (!significant && literal[i] == '0' && magnitude == 0) ++leading;
            if (literal[i] != '0') significant = true;
        }
    }
    long long exponent = 0;
    if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
        ++i;
        const bool negative = literal[i] == '-';
        if (literal[i] == '+' || literal[i] == '-') ++i;
        for (; i < literal.size(); ++i) {
            // The cap keeps a very long exponent from overflowing long long; past it only the sign
            // of the sum still matters.
            exponent = std::min<long long>(exponent * 10 + (literal[i] - '0'), 1'000'000'000);
        }
        if (negative) exponent = -exponent;
    }
    // 1e400 gives 1 + 400, so it is too large. 0.001e-400 gives -2 - 400, so it is too small. The
    // estimate is rough, but a value outside the double range lies hundreds of powers of ten away
    // from zero.
    return (magnitude > 0 ? magnitude : -leading) + exponent > 0;
}

}  // namespace

// `at` is one past the offending byte (the end of the text counts as one more byte), so the column is
// that byte's, counted from 1, as the earlier parser counted it.
std::string JsonReader::where(std::size_t at) const {
    // An `at` past the end is clamped for counting newlines, while the column below still uses the
    // full value. The lower bound keeps the scan out of pages already given back.
    const std::size_t end = std::max(released_, std::min(at, text_.size()));
    const std::string_view kept = text_.substr(released_, end - released_);
    const std::size_t line = 1 + releasedLines_ + static_cast<std::size_t>(std::count(kept.begin(), kept.end(), '\n'));
    std::size_t newline = kept.rfind('\n');
    // With no newline in the kept text, the line began in the released part, so its remembered
    // position is used; npos means the text is still on its first line.
    newline = newline == std::string_view::npos ? lastNewline_ : released_ + newline;
    // With a newline at offset 1 and the bad byte at offset 3, `at` is 4 and the column is 4 - 1 -
    // 1 = 2.
    const std::size_t column = newline == std::string_view::npos ? at : at - newline - 1;
    return fmt::format("parse error at line {}, column {}", line, column);
}

// Called through maybeGiveBack() from nextMember() and nextElement(), that is between tokens, so
// the start of a string or number being read is still there when failToken() quotes it.
void JsonReader::giveBack() {
    // Checked again after every step of this size: a madvise per element would cost more than it saves.
    constexpr std::size_t kStep = 32 * 1024;
    giveBackAt_ = pos_ + kStep;
    // Less than kKeepBehind bytes have been read, so the subtraction below would point before the
    // text.
    if (pos_ < kKeepBehind) return;
    static const std::size_t page = PageSize();
    const auto base = reinterpret_cast<std::uintptr_t>(text_.data());
    // The start rounds up and the end rounds down, so only whole pages inside the buffer go and
    // memory sharing its first page is untouched. With 4096-byte pages, an aligned buffer, nothing
    // released and pos_ at 40000, the end is 40000 - 16384 = 23616, rounded down to 20480: five
    // pages.
    const std::uintptr_t from = (base + released_ + page - 1) / page * page;
    const std::uintptr_t to = (base + pos_ - kKeepBehind) / page * page;
    if (to <= from) return;
    const std::size_t upto = to - base;
    // The newlines must be counted before DiscardPages, as the bytes cannot be relied on
    // afterwards. If this stretch has none, lastNewline_ keeps its earlier value.
    const std::string_view gone = text_.substr(released_, upto - released_);
    releasedLines_ += static_cast<std::size_t>(std::count(gone.begin(), gone.end(), '\n'));
    if (const std::size_t newline = gone.rfind('\n'); newline != std::string_view::npos) {
        lastNewline_ = released_ + newline;
    }
    released_ = upto;
    DiscardPages(reinterpret_cast<void*>(from), to - from);
}

// Returns false in every case, so callers can return its result directly. A later error does not
// replace the first.
bool JsonReader::fail(std::size_t at, std::string_view context, std::string_view detail, std::string_view expected) {
    if (!error_.empty()) return false;
    error_ = fmt::format("{}: syntax error while parsing {} - {}", where(at), context, detail);
    if (!expected.empty()) fmt::format_to(std::back_inserter(error_), "; expected {}", expected);
    return false;
}

// Names the token at `at`, which must lie inside the text. An empty result means no token starts
// there, and failUnexpected() then reports an invalid literal.
std::string JsonReader::tokenName(std::size_t at) const {
    switch (text_[at]) {
        case '{': return "'{'";
        case '}': return "'}'";
        case '[': return "'['";
        case ']': return "']'";
        case ':': return "':'";
        case ',': return "','";
        case '"': return "string literal";
        default: break;
    }
    const std::string_view rest = text_.substr(at);
    for (const std::string_view word : {"true", "false", "null"}) {
        if (rest.substr(0, word.size()) == word) return fmt::format("{} literal", word);
    }
    return isDigit(text_[at]) || text_[at] == '-' ? "number literal" : "";
}

bool JsonReader::failUnexpected(std::string_view context, std::string_view expected) {
    skipSpace();
    // The missing byte counts as the one after the text, so in a one-line text of 9 bytes the
    // error is at column 10.
    if (pos_ >= text_.size()) return fail(text_.size() + 1, context, "unexpected end of input", expected);
    const std::string token = tokenName(pos_);
    if (token.empty()) {
        return fail(pos_ + 1, context, fmt::format("invalid literal; last read: '{}'", quoted(text_.substr(pos_, 1))),
                    expected);
    }
    return fail(pos_ + 1, context, "unexpected " + token, expected);
}

bool JsonReader::failToken(std::size_t begin, std::size_t at, std::string_view detail) {
    const std::string_view read = text_.substr(begin, std::min(at, text_.size()) - begin);
    // Inside an object with no value due, the token being read can only be a key. This relies on
    // nextMember() setting beforeValue_ after the colon and not before.
    const bool key = !beforeValue_ && !frames_.empty() && frames_.back() != kArrayFirst && frames_.back() != kArrayNext;
    return fail(at, key ? "object key" : "value", fmt::format("{}; last read: '{}'", detail, quoted(read)),
                key ? "string literal" : "");
}

// Opens a container whose bracket is at pos_. At the limit nothing is consumed, so pos_ + 1 still
// names the bracket, and limit_ marks the error as one of depth and not of syntax.
bool JsonReader::push(Frame f) {
    if (frames_.size() >= kMaxNesting) {
        if (error_.empty()) {
            error_ = fmt::format("{}: exceeded max depth of {}", where(pos_ + 1), kMaxNesting);
            limit_ = true;
        }
        return false;
    }
    frames_.push_back(f);
    ++pos_;
    beforeValue_ = false;  // nextElement() or nextMember() says whether a value follows
    return true;
}

bool JsonReader::literal(std::string_view word) {
    std::size_t n = 0;
    while (n < word.size() && pos_ + n < text_.size() && text_[pos_ + n] == word[n]) ++n;
    // The quoted text runs through the first byte that differs: for "nulx", n is 3 and the message
    // quotes all four bytes. What follows a complete word is left to the next step, so "truex"
    // fails there.
    if (n < word.size()) return failToken(pos_, pos_ + n + 1, "invalid literal");
    pos_ += n;
    beforeValue_ = false;
    return true;
}

bool JsonReader::readNull() {
    if (peek() != JsonKind::Null) return failUnexpected("value", "'[', '{', or a literal");
    return literal("null");
}

bool JsonReader::readBool(bool& out) {
    if (peek() != JsonKind::Bool) return failUnexpected("value", "'[', '{', or a literal");
    // The first letter picks the word to expect; `out` is therefore set even when the rest of the
    // word turns out wrong.
    out = text_[pos_] == 't';
    return literal(out ? "true" : "false");
}

// Checks the grammar by hand first, then converts the exact span, so the conversion routines
// cannot accept forms that JSON forbids.
bool JsonReader::readNumber(JsonNumber& out) {
    if (peek() != JsonKind::Number) return failUnexpected("value", "'[', '{', or a literal");
    const std::size_t begin = pos_;
    const std::size_t size = text_.size();
    if (text_[pos_] == '-') ++pos_;
    if (pos_ < size && text_[pos_] == '0') {
        // A leading zero stands alone: "01" reads as 0 and leaves the 1, which the next step
        // rejects.
        ++pos_;
    } else if (pos_ < size && isDigit(text_[pos_])) {
        while (pos_ < size && isDigit(text_[pos_])) ++pos_;
    } else {
        return failToken(begin, pos_ + 1, "invalid number; expected digit after '-'");
    }
    bool integral = true;
    if (pos_ < size && text_[pos_] == '.') {
        integral = false;
        ++pos_;
        if (pos_ >= size || !isDigit(text_[pos_]))
            return failToken(begin, pos_ + 1, "invalid number; expected digit after '.'");
        while (pos_ < size && isDigit(text_[pos_])) ++pos_;
    }
    if (pos_ < size && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        integral = false;
        ++pos_;
        if (pos_ < size && (text_[pos_] == '+' || text_[pos_] == '-')) {
            ++pos_;
            if (pos_ >= size || !isDigit(text_[pos_]))
                return failToken(begin, pos_ + 1, "invalid number; expected digit after exponent sign");
        } else if (pos_ >= size || !isDigit(text_[pos_])) {
            return failToken(begin, pos_ + 1, "invalid number; expected '+', '-', or digit after exponent");
        }
        while (pos_ < size && isDigit(text_[pos_])) ++pos_;
    }
    beforeValue_ = false;
    const char* first = text_.data() + begin;
    const char* last = text_.data() + pos_;
    // An integer too big for 64 bits falls through to the double form: 18446744073709551615 stays
    // exact, 18446744073709551616 becomes a Float.
    if (integral) {
        if (*first == '-') {
            if (std::from_chars(first, last, out.i).ec == std::errc{}) {
                out.form = JsonNumber::Form::Signed;
                out.d = static_cast<double>(out.i);
                return true;
            }
        } else if (std::from_chars(first, last, out.u).ec == std::errc{}) {
            out.form = JsonNumber::Form::Unsigned;
            out.d = static_cast<double>(out.u);
            return true;
        }
    }
    out.form = JsonNumber::Form::Float;
    const auto [end, ec] = ParseDouble(first, last, out.d);
    // Covers both ways a conversion can leave the range, an error code or an infinite result;
    // tooLarge() then decides between failing and reading zero.
    if (ec == std::errc::result_out_of_range || (ec == std::errc{} && !std::isfinite(out.d))) {
        const std::string_view literal_text(first, static_cast<std::size_t>(last - first));
        if (tooLarge(literal_text)) {
            // Sets the message directly, so this one carries no line or column.
            error_ = fmt::format("number overflow parsing '{}'", quoted(literal_text));
            return false;
        }
        // Too small for a double: 1e-400 reads as 0.0 and -1e-400 as -0.0.
        out.d = *first == '-' ? -0.0 : 0.0;
    } else if (ec != std::errc{} || end != last) {
        return failToken(begin, pos_, "invalid number");
    }
    return true;
}

// Reads the string at pos_. With `out`, its decoded text goes there; with `view`, a view of it (into the
// text when nothing needed decoding); with neither, it is only checked.
bool JsonReader::scanString(std::string* out, std::string_view* view) {
    if (peek() != JsonKind::String) return failUnexpected("value", "'[', '{', or a literal");
    const std::size_t begin = pos_;
    const std::size_t size = text_.size();
    const char* data = text_.data();
    std::string* buf = nullptr;  // set once the text differs from the bytes in the input
    std::size_t run = ++pos_;    // start of the bytes not yet copied to buf
    // Moves the pending bytes from run up to pos_ into the buffer, choosing and clearing it on
    // first use. It must run before pos_ passes the byte being replaced. When the string is merely
    // checked, buf stays null and nothing is copied.
    auto startBuffer = [&] {
        if (buf == nullptr && (out != nullptr || view != nullptr)) {
            buf = out != nullptr ? out : &scratch_;
            buf->clear();
        }
        if (buf != nullptr) buf->append(data + run, pos_ - run);
    };
    for (;;) {
        // Fast path over plain ASCII; it stops at a byte that ends the string, needs decoding or
        // needs checking.
        while (pos_ < size) {
            const auto c = static_cast<unsigned char>(data[pos_]);
            if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
            ++pos_;
        }
        if (pos_ >= size) return failToken(begin, size + 1, "invalid string: missing closing quote");
        const auto c = static_cast<unsigned char>(data[pos_]);
        if (c == '"') break;
        if (c >= 0x80) {
            // A well-formed sequence stays in the pending run, so non-ASCII text alone does not
            // force a copy.
            if (const std::size_t n = Utf8SequenceLength(text_, pos_); n != 0) {
                pos_ += n;
                continue;
            }
            startBuffer();
            if (buf != nullptr) buf->append("\xEF\xBF\xBD");
            // Replaces one byte at a time: the bytes FF FE become two U+FFFD.
            run = ++pos_;
            continue;
        }
        if (c < 0x20) {
            return failToken(begin, pos_ + 1,
                             fmt::format("invalid string: control character U+{:04X} must be escaped", c));
        }
        // A backslash.
        startBuffer();
        ++pos_;
        if (pos_ >= size) return failToken(begin, size + 1, "invalid string: missing closing quote");
        char decoded = 0;
        switch (data[pos_]) {
            case '"': decoded = '"'; break;
            case '\\': decoded = '\\'; break;
            case '/': decoded = '/'; break;
            case 'b': decoded = '\b'; break;
            case 'f': decoded = '\f'; break;
            case 'n': decoded = '\n'; break;
            case 'r': decoded = '\r'; break;
            case 't': decoded = '\t'; break;
            case 'u': break;
            default: return failToken(begin, pos_ + 1, "invalid string: forbidden character after backslash");
        }
        // Simple escapes finish here; decoded is still 0 for 'u', which goes on to the hex digits
        // below.
        if (data[pos_] != 'u') {
            if (buf != nullptr) *buf += decoded;
            run = ++pos_;
            continue;
        }
        // \uXXXX, and a second one after a high surrogate.
        auto hex4 = [&](char32_t& cp) {
            // Starts with pos_ on the 'u' and ends with it on the last digit. It stops at the
            // first bad digit or at the end of the text, so pos_ does not go beyond size.
            cp = 0;
            for (int k = 0; k < 4; ++k) {
                ++pos_;
                const int v = pos_ < size ? hexValue(data[pos_]) : -1;
                if (v < 0) return failToken(begin, pos_ + 1, "invalid string: '\\u' must be followed by 4 hex digits");
                cp = cp * 16 + static_cast<char32_t>(v);
            }
            return true;
        };
        char32_t cp = 0;
        if (!hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return failToken(begin, pos_ + 1, "invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF");
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            constexpr std::string_view kPairMessage =
                "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF";
            // pos_ is on the last hex digit, so the byte that should be a backslash is at pos_ + 1
            // and its error position is pos_ + 2.
            if (pos_ + 2 >= size || data[pos_ + 1] != '\\' || data[pos_ + 2] != 'u')
                return failToken(begin, std::min(pos_ + 2, size + 1), kPairMessage);
            // Puts pos_ on the second 'u', where hex4 expects it.
            pos_ += 2;
            char32_t low = 0;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return failToken(begin, pos_ + 1, kPairMessage);
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (buf != nullptr) AppendUTF8(*buf, cp);
        run = ++pos_;
    }
    // pos_ is at the closing quote.
    if (buf != nullptr) {
        // Adds what follows the last decoded piece; when the string ended with an escape this is
        // empty.
        buf->append(data + run, pos_ - run);
        if (view != nullptr) *view = *buf;
    } else if (out != nullptr) {
        // Nothing was decoded, so the bytes between the quotes are the value: with quotes at
        // offsets 4 and 8, three bytes from offset 5.
        out->assign(data + begin + 1, pos_ - begin - 1);
    } else if (view != nullptr) {
        *view = text_.substr(begin + 1, pos_ - begin - 1);
    }
    ++pos_;
    beforeValue_ = false;
    return true;
}

// If this fails, `out` may hold its old content or a decoded beginning of the string.
bool JsonReader::readString(std::string& out) { return scanString(&out, nullptr); }

bool JsonReader::readStringView(std::string_view& out) { return scanString(nullptr, &out); }

bool JsonReader::enterObject() {
    if (peek() != JsonKind::Object) return failUnexpected("value", "'[', '{', or a literal");
    return push(kObjectFirst);
}

bool JsonReader::enterArray() {
    if (peek() != JsonKind::Array) return failUnexpected("value", "'[', '{', or a literal");
    return push(kArrayFirst);
}

// The value after a true answer must be read or skipped before the next call. Otherwise, in
// {"a":1}, the second call finds 1 where it wants a comma or '}' and fails. False means either a
// closed object or an error, which ok() tells apart.
bool JsonReader::nextMember(std::string_view& key) {
    if (!error_.empty() || frames_.empty()) return false;
    maybeGiveBack();
    Frame& frame = frames_.back();
    skipSpace();
    const char c = pos_ < text_.size() ? text_[pos_] : '\0';
    // Tested before the comma, so it closes both an empty object and one whose last member is
    // done.
    if (c == '}' && pos_ < text_.size()) {
        ++pos_;
        frames_.pop_back();
        beforeValue_ = false;
        return false;
    }
    // After a comma control reaches the key check below, where '}' is not a quote, so {"a":1,} is
    // rejected.
    if (frame == kObjectNext) {
        if (c != ',') return failUnexpected("object", "'}'");
        ++pos_;
        skipSpace();
    }
    if (pos_ >= text_.size() || text_[pos_] != '"') return failUnexpected("object key", "string literal");
    // The key is a view, possibly into scratch_, so a caller that needs it past the next string
    // view or key must copy it.
    if (!scanString(nullptr, &key)) return false;
    skipSpace();
    if (pos_ >= text_.size() || text_[pos_] != ':') return failUnexpected("object separator", "':'");
    ++pos_;
    frame = kObjectNext;
    beforeValue_ = true;
    return true;
}

bool JsonReader::nextElement() {
    if (!error_.empty() || frames_.empty()) return false;
    maybeGiveBack();
    Frame& frame = frames_.back();
    skipSpace();
    if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
        frames_.pop_back();
        beforeValue_ = false;
        return false;
    }
    if (frame == kArrayNext) {
        if (pos_ >= text_.size() || text_[pos_] != ',') return failUnexpected("array", "']'");
        ++pos_;
    }
    // The byte after the comma is not looked at here. In [1,] this returns true and the read that
    // follows fails, since ']' starts no value.
    frame = kArrayNext;
    beforeValue_ = true;
    return true;
}

// Remembers the starting depth and loops until the stack is back to it. For {"a":[1]} the stack
// goes 0, 1, 2, then back to 0 as nextElement() and nextMember() close what they opened.
bool JsonReader::skipValue() {
    const std::size_t base = frames_.size();
    std::string_view key;
    for (;;) {
        switch (peek()) {
            case JsonKind::Null:
                if (!literal("null")) return false;
                break;
            case JsonKind::Bool:
                if (!literal(text_[pos_] == 't' ? "true" : "false")) return false;
                break;
            case JsonKind::Number: {
                JsonNumber n;
                if (!readNumber(n)) return false;
                break;
            }
            case JsonKind::String:
                if (!scanString(nullptr, nullptr)) return false;
                break;
            case JsonKind::Array:
                if (!push(kArrayFirst)) return false;
                break;
            case JsonKind::Object:
                if (!push(kObjectFirst)) return false;
                break;
            // Reached at the end of the text or at a byte that starts no value.
            default: return failUnexpected("value", "'[', '{', or a literal");
        }
        // Move on to the next value inside what is open, closing what ends.
        for (;;) {
            // A scalar at the starting depth ends the skip at once, leaving the caller's enclosing
            // container open.
            if (frames_.size() == base) return true;
            const bool object = frames_.back() == kObjectFirst || frames_.back() == kObjectNext;
            if (object ? nextMember(key) : nextElement()) break;
            // A false answer without an error means a container closed, so the loop goes round to
            // carry on in its parent.
            if (!error_.empty()) return false;
        }
    }
}

bool JsonReader::finish() {
    if (!error_.empty()) return false;
    // The caller may have stopped right before a value, for instance one of the wrong type, and it
    // has to be skipped before the containers around it can go on. Empty text also ends here, as a
    // value is due from the start.
    if (beforeValue_ && !skipValue()) return false;
    std::string_view key;
    // Closes the open containers from the innermost outwards, checking their remaining members and
    // elements.
    while (!frames_.empty()) {
        const bool object = frames_.back() == kObjectFirst || frames_.back() == kObjectNext;
        if (object ? nextMember(key) : nextElement()) {
            if (!skipValue()) return false;
        } else if (!error_.empty()) {
            return false;
        }
    }
    skipSpace();
    // Only white space may follow the outermost value, so "1 2" fails at the 2.
    if (pos_ < text_.size()) return failUnexpected("value", "end of input");
    return true;
}

}  // namespace lm::model::detail
