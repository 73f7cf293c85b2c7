#pragma once
// A pull reader over JSON text: the caller asks for the next value of the kind it expects and the reader
// consumes exactly that, so a reply decodes straight into its records with no document tree in between.
// Values the caller does not want are skipped without building anything; a skip, like the reader itself,
// never recurses, so deep nesting costs one byte of stack per level (bounded by kMaxNesting).
//
// Syntax follows RFC 8259 strictly (no comments, no trailing commas, no leading zeros), with two
// allowances kept from the earlier tree parser: bytes that are not well-formed UTF-8 inside a string read
// as U+FFFD, and a number too small for a double reads as zero; a number too large for one fails.
//
// Errors: the first syntax error stops the reader; its message names line and column
// ("parse error at line 1, column 10: syntax error while parsing object key - unexpected '}'; expected
// string literal"). A caller that gives up on a value for its own reasons calls finish(), which checks the
// rest of the text, so a syntax error anywhere still wins over the caller's error, as it did when the
// whole document was parsed first.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lm::model::detail {

enum class JsonKind : std::uint8_t { Null, Bool, Number, String, Array, Object, End, Invalid };

// The kind of value a byte starts.
inline constexpr auto kKindOf = [] {
    std::array<JsonKind, 256> kinds{};
    kinds.fill(JsonKind::Invalid);
    kinds['n'] = JsonKind::Null;
    kinds['t'] = kinds['f'] = JsonKind::Bool;
    kinds['"'] = JsonKind::String;
    kinds['['] = JsonKind::Array;
    kinds['{'] = JsonKind::Object;
    kinds['-'] = JsonKind::Number;
    for (int c = '0'; c <= '9'; ++c) kinds[static_cast<std::size_t>(c)] = JsonKind::Number;
    return kinds;
}();

// A number literal as read: integers that fit stay exact, everything else is a double.
struct JsonNumber {
    enum class Form : std::uint8_t { Unsigned, Signed, Float };
    Form form = Form::Unsigned;
    std::uint64_t u = 0;  // Form::Unsigned
    std::int64_t i = 0;   // Form::Signed (negative integers)
    double d = 0;         // every form, converted

    bool integral() const { return form != Form::Float; }
};

class JsonReader {
public:
    // Nesting limit of the text as a whole; deeper text fails with "exceeded max depth".
    static constexpr std::size_t kMaxNesting = 10000;

    explicit JsonReader(std::string_view text) : text_(text) {}

    // Kind of the next value, after white space; End at the end of the text. Consumes nothing. A byte that
    // starts no value gives Invalid; reading it then fails with the syntax error.
    JsonKind peek() {
        skipSpace();
        if (pos_ >= text_.size()) return JsonKind::End;
        return kKindOf[static_cast<unsigned char>(text_[pos_])];
    }

    // Each reads one value of its kind, or fails (false) with the syntax error set.
    bool readNull();
    bool readBool(bool& out);
    bool readNumber(JsonNumber& out);
    bool readString(std::string& out);
    // The string as a view: into the text when it holds no escape and no bad byte, else into a scratch
    // buffer that the next read of a key or string view replaces.
    bool readStringView(std::string_view& out);

    // Objects: enterObject() consumes '{'; each nextMember() reads "key": and leaves the reader before its
    // value, until it returns false at '}' (or on an error: see ok()).
    bool enterObject();
    bool nextMember(std::string_view& key);
    // Arrays: enterArray() consumes '['; each nextElement() leaves the reader before the next element,
    // until it returns false at ']' (or on an error).
    bool enterArray();
    bool nextElement();

    // Skips the next value whatever it is.
    bool skipValue();

    // After the caller stopped early or read the whole value: skips what is left of every open value,
    // then requires the end of the text. Returns false with the syntax error set when the rest is not
    // well-formed; a nesting error while skipping is not reported (the caller's own error stands).
    bool finish();

    // The text is the caller's own buffer, handed over: as reading goes on, the whole pages of it that lie
    // more than kKeepBehind bytes behind the reader are given back to the system, so that a large reply and
    // the records made of it are not held at once. Nothing may read the text afterwards, nor hold a view
    // into it across a later read (the reader's own views of keys and strings included). Error positions
    // stay exact.
    void GiveBackText() { giveBack_ = true; }
    static constexpr std::size_t kKeepBehind = 16 * 1024;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // Whether the error is a limit of this reader rather than a fault of the text.
    bool limitError() const { return limit_; }

private:
    enum Frame : std::uint8_t { kArrayFirst, kArrayNext, kObjectFirst, kObjectNext };

    void skipSpace() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
            ++pos_;
        }
    }
    bool push(Frame f);
    void maybeGiveBack() {
        if (giveBack_ && pos_ >= giveBackAt_) giveBack();
    }
    void giveBack();
    bool literal(std::string_view word);
    bool scanString(std::string* out, std::string_view* view);
    std::string where(std::size_t at) const;
    bool fail(std::size_t at, std::string_view context, std::string_view detail, std::string_view expected);
    bool failUnexpected(std::string_view context, std::string_view expected);
    bool failToken(std::size_t begin, std::size_t at, std::string_view detail);
    std::string tokenName(std::size_t at) const;

    std::string_view text_;
    std::size_t pos_ = 0;
    std::vector<Frame> frames_;
    bool beforeValue_ = true;  // a value is due next (at the start, after a key or a comma)
    std::string scratch_;
    std::string error_;
    bool limit_ = false;
    // What GiveBackText has let go: text_[0, released_) is gone; it held releasedLines_ newlines, the last
    // at lastNewline_ (npos for none).
    bool giveBack_ = false;
    std::size_t giveBackAt_ = 0;
    std::size_t released_ = 0;
    std::size_t releasedLines_ = 0;
    std::size_t lastNewline_ = std::string_view::npos;
};

}  // namespace lm::model::detail
