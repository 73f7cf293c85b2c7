/*
 * Splits HTML into tokens with a state machine over bytes: Next() calls run(), which works until a
 * tag, comment or doctype is complete or the input ends, gathering characters on the way as
 * pending text. Pending text is handed out first, while the finished token waits in ready_ for the
 * following call. Text stays a view of the input while it is one unbroken stretch and moves to
 * textBuffer_ once a decoded character or a gap comes between. Names, attributes, comments and
 * doctype fields live in members that later tokens reuse, so a token should be read before Next()
 * is called again. SetState() and SetLastStartTag() serve to begin inside an element's text and
 * belong before the first Next().
 */
#include "render/html_tokenizer.hpp"

#include <array>
#include <cstring>

#include "base/strings.hpp"
#include "render/html_entities.hpp"

namespace lm::render {

// What run() makes of the byte at pos_. The state outlives a call of run(), so the next token
// continues where the last one stopped. A case that changes the state without moving pos_ hands
// the same byte on to the new state; many transitions below rely on this, so adding or removing a
// ++pos_ changes what the next state sees.
enum class HtmlTokenizer::State : std::uint8_t {
    Data,
    RCDATA,
    RAWTEXT,
    ScriptData,
    PLAINTEXT,
    TagOpen,
    EndTagOpen,
    TagName,
    RCDATALessThan,
    RAWTEXTLessThan,
    ScriptLessThan,
    // End tags inside RCDATA, RAWTEXT and script data (escaped or not) share these two
    // states; rawState_ names the text state to fall back to.
    RawEndTagOpen,
    RawEndTagName,
    ScriptEscapeStart,
    ScriptEscapeStartDash,
    ScriptEscaped,
    ScriptEscapedDash,
    ScriptEscapedDashDash,
    ScriptEscapedLessThan,
    ScriptDoubleEscapeStart,
    // In script data, "<!--" leads to the escaped states and a "<script" tag within them to the
    // double escaped ones. There "</script>" closes just that inner tag and is still text; the
    // element ends at a later "</script>".
    ScriptDoubleEscaped,
    ScriptDoubleEscapedDash,
    ScriptDoubleEscapedDashDash,
    ScriptDoubleEscapedLessThan,
    ScriptDoubleEscapeEnd,
    BeforeAttributeName,
    AttributeName,
    AfterAttributeName,
    BeforeAttributeValue,
    AttributeValueDoubleQuoted,
    AttributeValueSingleQuoted,
    AttributeValueUnquoted,
    AfterAttributeValueQuoted,
    SelfClosingStartTag,
    BogusComment,
    MarkupDeclarationOpen,
    CommentStart,
    CommentStartDash,
    Comment,
    CommentLessThan,
    CommentLessThanBang,
    CommentLessThanBangDash,
    CommentLessThanBangDashDash,
    CommentEndDash,
    CommentEnd,
    CommentEndBang,
    Doctype,
    BeforeDoctypeName,
    DoctypeName,
    AfterDoctypeName,
    AfterDoctypePublicKeyword,
    BeforeDoctypePublicId,
    DoctypePublicIdDoubleQuoted,
    DoctypePublicIdSingleQuoted,
    AfterDoctypePublicId,
    BetweenDoctypeIds,
    AfterDoctypeSystemKeyword,
    BeforeDoctypeSystemId,
    DoctypeSystemIdDoubleQuoted,
    DoctypeSystemIdSingleQuoted,
    AfterDoctypeSystemId,
    BogusDoctype,
    // Entered through SetState(); "<![CDATA[" met in ordinary data becomes a bogus comment
    // instead.
    CDATASection,
    CDATASectionBracket,
    CDATASectionEnd,
};

namespace {

using State = HtmlTokenizer::State;

// Takes the place of a NUL byte in names, attribute values, comments, doctype ids and the raw text
// states. Ordinary data and CDATA sections keep the NUL itself.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// A set of bytes at which a scanning loop stops.
struct ByteSet {
    std::array<bool, 256> in{};
    // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative
    // indices.
    constexpr bool operator[](char c) const { return in[static_cast<unsigned char>(c)]; }
};

// Every set but the CDATA one also holds NUL, which most states replace.
constexpr ByteSet stopAt(std::string_view chars, bool upper = false, bool space = false, bool nul = true) {
    ByteSet set;
    set.in[0] = nul;
    for (char c : chars) set.in[static_cast<unsigned char>(c)] = true;
    // Upper-case letters stop a scan so that the state can fold them one by one, while runs that
    // need no change are appended in one piece. For "DIV" the scan stops at each of the three
    // letters; for "div" it runs straight through to what follows the name.
    if (upper) {
        for (int c = 'A'; c <= 'Z'; ++c) set.in[static_cast<std::size_t>(c)] = true;
    }
    if (space) {
        for (char c : std::string_view("\t\n\f ")) set.in[static_cast<unsigned char>(c)] = true;
    }
    return set;
}

constexpr ByteSet kDataStop = stopAt("<&");
constexpr ByteSet kRcdataStop = stopAt("<&");
constexpr ByteSet kRawStop = stopAt("<");
constexpr ByteSet kNulStop = stopAt("");
constexpr ByteSet kTagNameStop = stopAt("/>", true, true);
constexpr ByteSet kAttributeNameStop = stopAt("/>=", true, true);
constexpr ByteSet kDoubleQuotedStop = stopAt("\"&");
constexpr ByteSet kSingleQuotedStop = stopAt("'&");
// Quotes and "/" are not in this set, so both belong to an unquoted value: <a href=x/y> has the
// value "x/y", and <br a=b/> has the value "b/" and is not self-closing.
constexpr ByteSet kUnquotedStop = stopAt("&>", false, true);
constexpr ByteSet kBogusCommentStop = stopAt(">");
constexpr ByteSet kCommentStop = stopAt("<-");
constexpr ByteSet kScriptEscapedStop = stopAt("<-");
constexpr ByteSet kDoctypeNameStop = stopAt(">", true, true);
// ">" stops a quoted doctype id although the quote is still open, because it ends the whole
// doctype there.
constexpr ByteSet kDoubleQuotedIdStop = stopAt("\">");
constexpr ByteSet kSingleQuotedIdStop = stopAt("'>");
constexpr ByteSet kCdataStop = stopAt("]", false, false, false);  // NUL is kept there

// CR is left out because the constructor has already turned it into LF.
bool isSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == ' '; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isAlpha(char c) { return isUpper(c) || isLower(c); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }
// Folds ASCII letters only. Bytes from 0x80 up pass unchanged, so UTF-8 sequences in names stay
// intact.
char lower(char c) { return isUpper(c) ? static_cast<char>(c + ('a' - 'A')) : c; }

// Returns -1 for a byte that is no hex digit, which ends the digit loop in characterReference().
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Code points that numeric references in 0x80..0x9F stand for (windows-1252); 0 keeps the number.
constexpr char32_t kC1Replacements[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};


// The state a raw-text element's start tag switches to, or Data for other elements.
State rawTextState(std::string_view name) {
    // Names arrive here complete and lower-cased. The length picks the few candidates, so most
    // element names are turned down without a string comparison.
    switch (name.size()) {
        case 5:
            if (name == "style") return State::RAWTEXT;
            if (name == "title") return State::RCDATA;
            break;
        case 6:
            if (name == "script") return State::ScriptData;
            if (name == "iframe") return State::RAWTEXT;
            break;
        case 3:
            if (name == "xmp") return State::RAWTEXT;
            break;
        case 7:
            if (name == "noembed") return State::RAWTEXT;
            break;
        case 8:
            // The content of noscript is taken as raw text, as in a browser with scripting on:
            // markup inside it comes out as a Text token, not as tags.
            if (name == "noframes" || name == "noscript") return State::RAWTEXT;
            if (name == "textarea") return State::RCDATA;
            break;
        case 9:
            // No end tag leads out of PLAINTEXT: its case in run() has no way to another state, so
            // the rest of the input is text.
            if (name == "plaintext") return State::PLAINTEXT;
            break;
        default:
            break;
    }
    return State::Data;
}

}  // namespace

// Brings line ends to LF, then sets s_ and n_, which everything else reads. Without a CR in the
// input no copy is made and s_ points into the caller's buffer, which must then outlive the
// tokenizer and its text tokens. With a CR, s_ points into normalized_, which must not change
// afterwards.
HtmlTokenizer::HtmlTokenizer(std::string_view input, HtmlTokenizerOptions options)
    : options_(options) {
    if (std::memchr(input.data(), '\r', input.size()) != nullptr) {
        normalized_.reserve(input.size());
        for (std::size_t i = 0; i < input.size(); ++i) {
            if (input[i] != '\r') {
                normalized_.push_back(input[i]);
            } else {
                normalized_.push_back('\n');
                // The LF of a CR LF pair is skipped, so the pair gives one line end: "a\r\nb"
                // becomes "a\nb", while "\r\r\n" becomes two LFs. The result is at most as long as
                // the input, which is why the reserve above suffices.
                if (i + 1 < input.size() && input[i + 1] == '\n') ++i;
            }
        }
        input = normalized_;
    }
    s_ = input.data();
    n_ = input.size();
}

// Maps the public start states to the internal ones. It changes nothing but the state, so starting
// in RCDATA, RAWTEXT or ScriptData also needs SetLastStartTag() if an end tag is to be recognised
// before a start tag has been seen.
void HtmlTokenizer::SetState(HtmlTokenizerState state) {
    switch (state) {
        case HtmlTokenizerState::Data: state_ = State::Data; break;
        case HtmlTokenizerState::RCDATA: state_ = State::RCDATA; break;
        case HtmlTokenizerState::RAWTEXT: state_ = State::RAWTEXT; break;
        case HtmlTokenizerState::ScriptData: state_ = State::ScriptData; break;
        case HtmlTokenizerState::PLAINTEXT: state_ = State::PLAINTEXT; break;
        case HtmlTokenizerState::CDATASection: state_ = State::CDATASection; break;
    }
}

// Names the element whose text the input starts in, since appropriateEndTag() accepts no end tag
// until a last start tag is known. The name is compared exactly with lower-cased tag names, so it
// has to be given in lower case.
void HtmlTokenizer::SetLastStartTag(std::string_view name) {
    lastStartTag_.assign(name);
    hasLastStartTag_ = true;
}

// One run() can yield two tokens, handed out by two calls. For "a<b>" the first call runs the
// machine and returns the text "a"; the second finds the tag waiting in ready_ and returns it
// without running; the third runs to the end and returns EndOfInput. Calls after that skip run()
// because ended_ is set, and give EndOfInput again.
const HtmlToken& HtmlTokenizer::Next() {
    if (ready_ == Ready::None && !ended_) {
        hasText_ = false;
        // Needed before a run: emitRaw() records a new stretch of text without touching this flag,
        // so a value left over from the last text would make the view come from the emptied
        // buffer.
        textInBuffer_ = false;
        textBuffer_.clear();
        ready_ = run();
    }
    if (hasText_) {
        // Text before a tag, comment or doctype comes first; the other token waits in ready_.
        hasText_ = false;
        // Clears the fields that do not apply to text; the type it sets, EndOfInput, is
        // overwritten on the next line.
        buildToken(Ready::None);
        token_.type = HtmlTokenType::Text;
        token_.data = textInBuffer_ ? std::string_view(textBuffer_)
                                    : std::string_view(s_ + textBegin_, textEnd_ - textBegin_);
        return token_;
    }
    // When run() returned None the input has ended, as its None returns all set ended_ first, and
    // None builds an EndOfInput token.
    buildToken(ready_);
    ready_ = Ready::None;
    return token_;
}

// Sets every field of token_ (assigning a fresh HtmlToken costs more on this path).
void HtmlTokenizer::buildToken(Ready ready) {
    token_.type = HtmlTokenType::EndOfInput;
    token_.data = {};
    token_.selfClosing = false;
    token_.attributes = {};
    token_.hasName = token_.hasPublicId = token_.hasSystemId = token_.forceQuirks = false;
    token_.publicId = token_.systemId = {};
    switch (ready) {
        case Ready::Tag:
            token_.type = endTag_ ? HtmlTokenType::EndTag : HtmlTokenType::StartTag;
            token_.data = tagName_;
            // An end tag such as "</br/>" is reported as not self-closing, though its attributes
            // are passed on below.
            token_.selfClosing = !endTag_ && selfClosing_;
            // attributes_ can hold more slots than this tag uses, with names and values left from
            // earlier tags; attributeCount_ marks where the current ones end.
            token_.attributes = std::span<const HtmlAttribute>(attributes_.data(), attributeCount_);
            break;
        case Ready::Comment:
            token_.type = HtmlTokenType::Comment;
            token_.data = comment_;
            break;
        case Ready::Doctype:
            token_.type = HtmlTokenType::Doctype;
            token_.data = doctypeName_;
            token_.hasName = hasDoctypeName_;
            token_.hasPublicId = hasPublicId_;
            token_.hasSystemId = hasSystemId_;
            token_.publicId = publicId_;
            token_.systemId = systemId_;
            token_.forceQuirks = forceQuirks_;
            break;
        case Ready::None:
            break;
    }
}

// Adds the input bytes [from, to) to the pending text, copying only when it must. In "a<3" the "a"
// is [0, 1) and the "<" that opens no tag is [1, 2), so the stretch just grows and stays a view.
// In "a</>b" the "</>" yields nothing, "b" starts at 4 rather than 1, and the pieces have to be
// joined in textBuffer_. Once the text is in the buffer, later pieces are appended there.
void HtmlTokenizer::emitRaw(std::size_t from, std::size_t to) {
    // Keeps empty stretches from setting hasText_, which would produce empty Text tokens between
    // adjacent tags.
    if (from == to) return;
    if (!hasText_) {
        hasText_ = true;
        textBegin_ = from;
        textEnd_ = to;
    } else if (!textInBuffer_ && textEnd_ == from) {
        textEnd_ = to;
    } else {
        if (!textInBuffer_) {
            textBuffer_.assign(s_ + textBegin_, textEnd_ - textBegin_);
            textInBuffer_ = true;
        }
        textBuffer_.append(s_ + from, to - from);
    }
}

// Adds characters that do not stand in the input as such: decoded references and U+FFFD. They
// force the text into the buffer, with the view gathered so far copied in first to keep the order:
// for "a&amp;b" the buffer holds "a", then "a&", and emitRaw() adds "b".
void HtmlTokenizer::emitBytes(std::string_view bytes) {
    if (!hasText_) {
        hasText_ = true;
        textInBuffer_ = true;
        textBuffer_.clear();
    } else if (!textInBuffer_) {
        textBuffer_.assign(s_ + textBegin_, textEnd_ - textBegin_);
        textInBuffer_ = true;
    }
    textBuffer_.append(bytes);
}

// Prepares the tag fields for a new name, whose first letter is still at pos_ for the name state
// to read. The attribute slots are not cleared here; startAttribute() empties them one at a time
// and so keeps their memory. lastStartTag_ stays as it is, because a raw text end tag is still to
// be compared with it.
void HtmlTokenizer::startTag(bool end) {
    endTag_ = end;
    selfClosing_ = false;
    tagName_.clear();
    attributeCount_ = 0;
    dropAttribute_ = false;
}

// Makes the last counted slot ready for a new name and value. A duplicate is dropped late: its
// value is still read into its slot, and the next attribute overwrites it. In <p a=1 a=2 b=3> the
// second "a" fills slot 1 and sets dropAttribute_, "b" takes slot 1 over, and the tag ends with
// a=1 and b=3.
void HtmlTokenizer::startAttribute() {
    if (dropAttribute_) {
        dropAttribute_ = false;  // reuse the dropped attribute's slot
    } else {
        ++attributeCount_;
        // Growing the vector can move its elements, so references to attributes must be fetched
        // again after this call; run() does so through its attribute() helper.
        if (attributes_.size() < attributeCount_) attributes_.emplace_back();
    }
    HtmlAttribute& attribute = attributes_[attributeCount_ - 1];
    attribute.name.clear();
    attribute.value.clear();
}

// Marks the current attribute for dropping if an earlier one of the same tag has its name, so the
// first one wins. It has to run once the name is complete; letters are folded by then, so "ID" and
// "id" count as the same.
void HtmlTokenizer::finishAttributeName() {
    const std::string& name = attributes_[attributeCount_ - 1].name;
    for (std::size_t i = 0; i + 1 < attributeCount_; ++i) {
        if (attributes_[i].name == name) {
            dropAttribute_ = true;
            return;
        }
    }
}

// Completes the tag. Callers set state_ to Data before the call, not after it, since a start tag
// such as <title> switches the state here and a later assignment would undo that. The switch also
// happens for self-closing start tags; for end tags the state stays Data.
HtmlTokenizer::Ready HtmlTokenizer::finishTag() {
    // A duplicate that was the tag's last attribute has no successor to take its slot, so it is
    // removed here.
    if (dropAttribute_) {
        --attributeCount_;
        dropAttribute_ = false;
    }
    if (!endTag_) {
        lastStartTag_ = tagName_;
        hasLastStartTag_ = true;
        if (options_.switchRawText) state_ = rawTextState(tagName_);
    }
    return Ready::Tag;
}

// Inside raw text an end tag counts only if it closes the element that opened the text: in
// <title>a</b>c</title> the "</b>" is part of the title.
bool HtmlTokenizer::appropriateEndTag() const { return hasLastStartTag_ && tagName_ == lastStartTag_; }

// Compares the input at pos_ with word, ignoring ASCII case. word must be in lower case, as the
// input side alone is folded. pos_ is at most n_, so the subtraction cannot wrap.
bool HtmlTokenizer::startsWithFolded(std::string_view word) const {
    if (n_ - pos_ < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (lower(s_[pos_ + i]) != word[i]) return false;
    }
    return true;
}

// Decodes the reference whose "&" is at pos_ and leaves the result in refValue_. Returns the
// number of bytes used after the "&", or 0 if the "&" stands for itself; pos_ is not moved, so
// callers advance by 1 plus the result. For "&#65;" it returns 4 and refValue_ is "A".
std::size_t HtmlTokenizer::characterReference(bool inAttribute) {
    const std::size_t start = pos_ + 1;
    if (start >= n_) return 0;
    const char first = s_[start];
    if (isAlnum(first)) {
        const NamedReference match = MatchNamedReference(std::string_view(s_ + start, n_ - start));
        if (match.length == 0) return 0;
        const std::size_t after = start + match.length;
        // In attribute values a legacy name followed by "=" or an alphanumeric is left
        // alone, so that query strings such as "?a=1&copy=2" survive.
        if (inAttribute && s_[after - 1] != ';' && after < n_ && (s_[after] == '=' || isAlnum(s_[after]))) {
            return 0;
        }
        refValue_ = match.value;
        return match.length;
    }
    if (first != '#') return 0;
    std::size_t p = start + 1;
    const bool hex = p < n_ && (s_[p] == 'x' || s_[p] == 'X');
    if (hex) ++p;
    const std::size_t digits = p;
    char32_t code = 0;
    for (; p < n_; ++p) {
        const int value = hex ? hexValue(s_[p]) : (isDigit(s_[p]) ? s_[p] - '0' : -1);
        if (value < 0) break;
        // code is at most 0x110000 before this step, so the largest result is 0x110000 * 16 + 15 =
        // 0x110000F, which fits in 32 bits. Digits beyond the limit are still read, so that they
        // do not turn up as text.
        code = code * (hex ? 16 : 10) + static_cast<char32_t>(value);
        if (code > 0x10FFFF) code = 0x110000;  // saturate: stays out of range, never overflows
    }
    if (p == digits) return 0;  // "&#" or "&#x" without digits stands for itself
    // The semicolon is optional: "&#65 " also gives "A", with 3 bytes used and the space left as
    // text.
    if (p < n_ && s_[p] == ';') ++p;
    // Zero, numbers past the last code point and surrogates have no valid character of their own
    // and become U+FFFD.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        code = 0xFFFD;
    } else if (code >= 0x80 && code <= 0x9F && kC1Replacements[code - 0x80] != 0) {
        code = kC1Replacements[code - 0x80];
    }
    // refValue_ now points into ref_, which the next numeric reference overwrites, so the caller
    // has to copy it before decoding another one.
    refValue_ = std::string_view(ref_, EncodeUTF8(code, ref_));
    return p - start;
}

// Runs the state machine until a tag, comment or doctype is complete (returned) or the
// input ends (Ready::None); characters met on the way are collected as pending text.
HtmlTokenizer::Ready HtmlTokenizer::run() {
    // Returns the position of the first stop byte from p on, or n_ if there is none; users test
    // for the latter before they read s_ at the result.
    auto scan = [this](const ByteSet& stop, std::size_t p) {
        while (p < n_ && !stop[s_[p]]) ++p;
        return p;
    };
    // The attribute being read. It needs a preceding startAttribute() in the same tag, or the
    // index would wrap below zero.
    auto attribute = [this]() -> HtmlAttribute& { return attributes_[attributeCount_ - 1]; };
    auto newDoctype = [this]() {
        doctypeName_.clear();
        publicId_.clear();
        systemId_.clear();
        hasDoctypeName_ = hasPublicId_ = hasSystemId_ = forceQuirks_ = false;
    };
    // Ends a doctype that broke off or is malformed: it is still returned, with the name and ids
    // read so far. At the end of input the next run() starts in Data, finds nothing left and sets
    // ended_.
    auto quirksDoctype = [this]() {
        forceQuirks_ = true;
        state_ = State::Data;
        return Ready::Doctype;
    };

    for (;;) {
        // At the end c is NUL, which can also occur as an input byte, so states that must tell the
        // two apart test eof. Both are read once per round: after a scan has moved pos_, c is out
        // of date and the cases read the byte anew.
        const bool eof = pos_ >= n_;
        const char c = eof ? '\0' : s_[pos_];
        switch (state_) {
            case State::Data: {
                const std::size_t p = scan(kDataStop, pos_);
                emitRaw(pos_, p);
                pos_ = p;
                if (p >= n_) {
                    ended_ = true;
                    return Ready::None;
                }
                if (s_[p] == '<') {
                    // Remembers where the "<" stood. If no tag comes of it, the text from there on
                    // is emitted as it is, and as it follows directly on the text before it, the
                    // view just grows.
                    lessThan_ = p;
                    ++pos_;
                    state_ = State::TagOpen;
                } else if (s_[p] == '&') {
                    const std::size_t used = characterReference(false);
                    if (used == 0) {
                        emitRaw(p, p + 1);
                    } else {
                        emitBytes(refValue_);
                    }
                    pos_ = p + 1 + used;
                } else {  // NUL stays in data
                    emitRaw(p, p + 1);
                    ++pos_;
                }
                break;
            }
            case State::RCDATA:
            case State::RAWTEXT:
            case State::ScriptData:
            case State::PLAINTEXT: {
                // References are decoded in RCDATA alone: "&" is in no other of these sets, so
                // scripts and styles keep "&amp;" as written. PLAINTEXT stops at NUL only and
                // therefore does not see "<" at all.
                const ByteSet& stop = state_ == State::RCDATA      ? kRcdataStop
                                      : state_ == State::PLAINTEXT ? kNulStop
                                                                   : kRawStop;
                const std::size_t p = scan(stop, pos_);
                emitRaw(pos_, p);
                pos_ = p;
                if (p >= n_) {
                    ended_ = true;
                    return Ready::None;
                }
                if (s_[p] == '\0') {
                    emitBytes(kReplacement);
                    ++pos_;
                } else if (s_[p] == '&') {
                    const std::size_t used = characterReference(false);
                    if (used == 0) {
                        emitRaw(p, p + 1);
                    } else {
                        emitBytes(refValue_);
                    }
                    pos_ = p + 1 + used;
                } else {
                    lessThan_ = p;
                    ++pos_;
                    state_ = state_ == State::RCDATA    ? State::RCDATALessThan
                             : state_ == State::RAWTEXT ? State::RAWTEXTLessThan
                                                        : State::ScriptLessThan;
                }
                break;
            }
            // Decides from the byte after "<". Where nothing is consumed, the next state reads
            // this byte again: in "a < b" the "<" becomes text and the space goes back to Data.
            case State::TagOpen:
                if (eof) {
                    emitRaw(lessThan_, lessThan_ + 1);
                    state_ = State::Data;
                } else if (c == '!') {
                    ++pos_;
                    state_ = State::MarkupDeclarationOpen;
                } else if (c == '/') {
                    ++pos_;
                    state_ = State::EndTagOpen;
                } else if (isAlpha(c)) {
                    startTag(false);
                    state_ = State::TagName;
                } else if (c == '?') {
                    // The "?" is not skipped, so it becomes part of the comment: "<?xml?>" yields
                    // the comment "?xml?".
                    comment_.clear();
                    state_ = State::BogusComment;
                } else {
                    emitRaw(lessThan_, lessThan_ + 1);
                    state_ = State::Data;
                }
                break;
            case State::EndTagOpen:
                if (eof) {
                    emitRaw(lessThan_, pos_);
                    state_ = State::Data;
                } else if (isAlpha(c)) {
                    startTag(true);
                    state_ = State::TagName;
                } else if (c == '>') {
                    // "</>" yields no token and no text; the text after it is joined to the text
                    // before it.
                    ++pos_;
                    state_ = State::Data;
                } else {
                    comment_.clear();
                    state_ = State::BogusComment;
                }
                break;
            // Collects the name in lower case, starting with the letter that TagOpen or EndTagOpen
            // left in place. Upper-case letters and NUL come through one at a time and leave the
            // state unchanged, so the loop returns here for the rest of the name.
            case State::TagName: {
                const std::size_t p = scan(kTagNameStop, pos_);
                tagName_.append(s_ + pos_, p - pos_);
                pos_ = p;
                if (p >= n_) {
                    ended_ = true;  // a tag cut off by the end of input is dropped
                    return Ready::None;
                }
                const char d = s_[pos_++];
                if (isSpace(d)) {
                    state_ = State::BeforeAttributeName;
                } else if (d == '/') {
                    state_ = State::SelfClosingStartTag;
                } else if (d == '>') {
                    state_ = State::Data;
                    return finishTag();
                } else if (d == '\0') {
                    tagName_.append(kReplacement);
                } else {
                    tagName_.push_back(lower(d));
                }
                break;
            }
            case State::RCDATALessThan:
            case State::RAWTEXTLessThan: {
                const State text = state_ == State::RCDATALessThan ? State::RCDATA : State::RAWTEXT;
                if (!eof && c == '/') {
                    ++pos_;
                    rawState_ = text;
                    state_ = State::RawEndTagOpen;
                } else {
                    emitRaw(lessThan_, lessThan_ + 1);
                    state_ = text;
                }
                break;
            }
            // A letter after "</" may begin the closing tag, and its name is gathered next.
            // Anything else makes "</" text, and the byte is read again in the state named by
            // rawState_, which the less-than state before this one has set.
            case State::RawEndTagOpen:
                if (!eof && isAlpha(c)) {
                    startTag(true);
                    state_ = State::RawEndTagName;
                } else {
                    emitRaw(lessThan_, pos_);
                    state_ = rawState_;
                }
                break;
            // Reads the name of a possible closing tag without emitting it. Once the name fails to
            // match, or is followed by something a tag name cannot be, the stretch from "<" to
            // here becomes text: in <title>a</b>c</title> "</b" is emitted and the ">" read again
            // as title text, which gives the single text "a</b>c". A matching end tag may carry
            // attributes and then goes through the ordinary attribute states.
            case State::RawEndTagName:
                if (!eof && isAlpha(c)) {
                    tagName_.push_back(lower(c));
                    ++pos_;
                } else if (!eof && (isSpace(c) || c == '/' || c == '>') && appropriateEndTag()) {
                    ++pos_;
                    if (c == '>') {
                        state_ = State::Data;
                        return finishTag();
                    }
                    state_ = c == '/' ? State::SelfClosingStartTag : State::BeforeAttributeName;
                } else {
                    emitRaw(lessThan_, pos_);
                    state_ = rawState_;
                }
                break;
            case State::ScriptLessThan:
                if (!eof && c == '/') {
                    ++pos_;
                    rawState_ = State::ScriptData;
                    state_ = State::RawEndTagOpen;
                } else if (!eof && c == '!') {
                    ++pos_;
                    // Script markers are part of the script's text, so "<!" is emitted at once
                    // instead of being held back.
                    emitRaw(lessThan_, pos_);
                    state_ = State::ScriptEscapeStart;
                } else {
                    emitRaw(lessThan_, lessThan_ + 1);
                    state_ = State::ScriptData;
                }
                break;
            case State::ScriptEscapeStart:
            // Both dashes of "<!--" must follow directly, or the script simply goes on. The second
            // one leads to the dash-dash state rather than to ScriptEscaped, so that "<!-->"
            // closes again at once.
            case State::ScriptEscapeStartDash:
                if (!eof && c == '-') {
                    emitRaw(pos_, pos_ + 1);
                    ++pos_;
                    state_ = state_ == State::ScriptEscapeStart ? State::ScriptEscapeStartDash
                                                                : State::ScriptEscapedDashDash;
                } else {
                    state_ = State::ScriptData;
                }
                break;
            case State::ScriptEscaped:
            // The two states differ in how they treat "<". In escaped text it is held back, since
            // it may begin the end tag of the script. In double escaped text no end tag token can
            // begin, so it is emitted straight away and only watched.
            case State::ScriptDoubleEscaped: {
                const std::size_t p = scan(kScriptEscapedStop, pos_);
                emitRaw(pos_, p);
                pos_ = p;
                if (p >= n_) {
                    ended_ = true;
                    return Ready::None;
                }
                const bool escaped = state_ == State::ScriptEscaped;
                const char d = s_[pos_];
                if (d == '-') {
                    emitRaw(pos_, pos_ + 1);
                    state_ = escaped ? State::ScriptEscapedDash : State::ScriptDoubleEscapedDash;
                } else if (d == '<') {
                    if (escaped) {
                        lessThan_ = pos_;
                        state_ = State::ScriptEscapedLessThan;
                    } else {
                        emitRaw(pos_, pos_ + 1);
                        state_ = State::ScriptDoubleEscapedLessThan;
                    }
                } else {
                    emitBytes(kReplacement);
                }
                ++pos_;
                break;
            }
            case State::ScriptEscapedDash:
            case State::ScriptEscapedDashDash:
            case State::ScriptDoubleEscapedDash:
            // Counts dashes to find "-->", which leads back to plain script data from both levels.
            // Further dashes stay in the dash-dash state, so "--->" closes as well; other bytes
            // return to the escaped text they came from.
            case State::ScriptDoubleEscapedDashDash: {
                const bool escaped = state_ == State::ScriptEscapedDash || state_ == State::ScriptEscapedDashDash;
                const bool dashDash = state_ == State::ScriptEscapedDashDash || state_ == State::ScriptDoubleEscapedDashDash;
                const State text = escaped ? State::ScriptEscaped : State::ScriptDoubleEscaped;
                if (eof) {
                    ended_ = true;
                    return Ready::None;
                }
                // pos_ moves first here, so the byte in hand is [pos_ - 1, pos_) in the branches
                // below.
                ++pos_;
                if (c == '-') {
                    emitRaw(pos_ - 1, pos_);
                    state_ = escaped ? State::ScriptEscapedDashDash : State::ScriptDoubleEscapedDashDash;
                } else if (c == '<') {
                    if (escaped) {
                        lessThan_ = pos_ - 1;
                        state_ = State::ScriptEscapedLessThan;
                    } else {
                        emitRaw(pos_ - 1, pos_);
                        state_ = State::ScriptDoubleEscapedLessThan;
                    }
                } else if (c == '>' && dashDash) {
                    emitRaw(pos_ - 1, pos_);
                    state_ = State::ScriptData;
                } else if (c == '\0') {
                    emitBytes(kReplacement);
                    state_ = text;
                } else {
                    emitRaw(pos_ - 1, pos_);
                    state_ = text;
                }
                break;
            }
            case State::ScriptEscapedLessThan:
                if (!eof && c == '/') {
                    ++pos_;
                    rawState_ = State::ScriptEscaped;
                    state_ = State::RawEndTagOpen;
                } else if (!eof && isAlpha(c)) {
                    temp_.clear();
                    emitRaw(lessThan_, lessThan_ + 1);
                    state_ = State::ScriptDoubleEscapeStart;
                } else {
                    emitRaw(lessThan_, lessThan_ + 1);
                    state_ = State::ScriptEscaped;
                }
                break;
            case State::ScriptDoubleEscapeStart:
            // Reads a tag name inside escaped script text, emitting it while keeping a lower-cased
            // copy in temp_. If it is exactly "script", the level changes: <script> goes from
            // escaped to double escaped, </script> back again. Other names, such as "scripts",
            // leave the level as it was. So in "<!--<script></script>--></script>" the first
            // "</script>" is text and the second ends the element.
            case State::ScriptDoubleEscapeEnd: {
                const bool start = state_ == State::ScriptDoubleEscapeStart;
                const State inside = start ? State::ScriptEscaped : State::ScriptDoubleEscaped;
                if (!eof && (isSpace(c) || c == '/' || c == '>')) {
                    const bool script = temp_ == "script";
                    state_ = start ? (script ? State::ScriptDoubleEscaped : State::ScriptEscaped)
                                   : (script ? State::ScriptEscaped : State::ScriptDoubleEscaped);
                    emitRaw(pos_, pos_ + 1);
                    ++pos_;
                } else if (!eof && isAlpha(c)) {
                    temp_.push_back(lower(c));
                    emitRaw(pos_, pos_ + 1);
                    ++pos_;
                } else {
                    state_ = inside;
                }
                break;
            }
            case State::ScriptDoubleEscapedLessThan:
                if (!eof && c == '/') {
                    temp_.clear();
                    emitRaw(pos_, pos_ + 1);
                    ++pos_;
                    state_ = State::ScriptDoubleEscapeEnd;
                } else {
                    // The byte is not consumed, so a "-" or "<" right after this "<" still gets
                    // its meaning in double escaped text.
                    state_ = State::ScriptDoubleEscaped;
                }
                break;
            case State::BeforeAttributeName:
                while (pos_ < n_ && isSpace(s_[pos_])) ++pos_;
                // These cases, the end of input included, are left to AfterAttributeName, so they
                // are handled in one place and no empty attribute is started.
                if (pos_ >= n_ || s_[pos_] == '/' || s_[pos_] == '>') {
                    state_ = State::AfterAttributeName;
                } else {
                    startAttribute();
                    // A "=" where a name should start belongs to the name: <p =a> has an attribute
                    // named "=a". It has to be taken here, because AttributeName would read it as
                    // the end of an empty name.
                    if (s_[pos_] == '=') {
                        attribute().name.push_back('=');
                        ++pos_;
                    }
                    state_ = State::AttributeName;
                }
                break;
            case State::AttributeName: {
                const std::size_t p = scan(kAttributeNameStop, pos_);
                attribute().name.append(s_ + pos_, p - pos_);
                pos_ = p;
                if (p >= n_) {
                    // The ways out of this state all go through finishAttributeName(), since the
                    // duplicate check needs the whole name and must come before the value is read.
                    finishAttributeName();
                    state_ = State::AfterAttributeName;
                    break;
                }
                const char d = s_[pos_];
                if (isSpace(d) || d == '/' || d == '>') {
                    finishAttributeName();
                    state_ = State::AfterAttributeName;
                } else if (d == '=') {
                    finishAttributeName();
                    ++pos_;
                    state_ = State::BeforeAttributeValue;
                } else if (d == '\0') {
                    attribute().name.append(kReplacement);
                    ++pos_;
                } else {
                    attribute().name.push_back(lower(d));
                    ++pos_;
                }
                break;
            }
            // Allows white space between a name and its "=", as in <p a = 1>. If another name
            // follows instead, the attribute before it keeps its empty value.
            case State::AfterAttributeName:
                while (pos_ < n_ && isSpace(s_[pos_])) ++pos_;
                if (pos_ >= n_) {
                    ended_ = true;
                    return Ready::None;
                }
                if (s_[pos_] == '/') {
                    ++pos_;
                    state_ = State::SelfClosingStartTag;
                } else if (s_[pos_] == '=') {
                    ++pos_;
                    state_ = State::BeforeAttributeValue;
                } else if (s_[pos_] == '>') {
                    ++pos_;
                    state_ = State::Data;
                    return finishTag();
                } else {
                    startAttribute();
                    state_ = State::AttributeName;
                }
                break;
            case State::BeforeAttributeValue:
                while (pos_ < n_ && isSpace(s_[pos_])) ++pos_;
                if (pos_ < n_ && s_[pos_] == '"') {
                    ++pos_;
                    state_ = State::AttributeValueDoubleQuoted;
                } else if (pos_ < n_ && s_[pos_] == '\'') {
                    ++pos_;
                    state_ = State::AttributeValueSingleQuoted;
                } else if (pos_ < n_ && s_[pos_] == '>') {
                    ++pos_;
                    state_ = State::Data;
                    return finishTag();
                } else {
                    state_ = State::AttributeValueUnquoted;
                }
                break;
            case State::AttributeValueDoubleQuoted:
            case State::AttributeValueSingleQuoted:
            case State::AttributeValueUnquoted: {
                // The three kinds of value share one case and differ in the bytes that stop them.
                // The branches below rely on this: ">" and white space stop unquoted values only,
                // so inside quotes they are ordinary characters.
                const ByteSet& stop = state_ == State::AttributeValueDoubleQuoted   ? kDoubleQuotedStop
                                      : state_ == State::AttributeValueSingleQuoted ? kSingleQuotedStop
                                                                                    : kUnquotedStop;
                const std::size_t p = scan(stop, pos_);
                attribute().value.append(s_ + pos_, p - pos_);
                pos_ = p;
                if (p >= n_) {
                    ended_ = true;
                    return Ready::None;
                }
                const char d = s_[pos_];
                if (d == '&') {
                    // As part of an attribute value, the reference follows the stricter rule for
                    // names without a semicolon.
                    const std::size_t used = characterReference(true);
                    if (used == 0) {
                        attribute().value.push_back('&');
                    } else {
                        attribute().value.append(refValue_);
                    }
                    pos_ += 1 + used;
                } else if (d == '\0') {
                    attribute().value.append(kReplacement);
                    ++pos_;
                } else if (d == '>') {  // unquoted only
                    ++pos_;
                    state_ = State::Data;
                    return finishTag();
                } else if (isSpace(d)) {  // unquoted only
                    ++pos_;
                    state_ = State::BeforeAttributeName;
                } else {  // the closing quote
                    ++pos_;
                    state_ = State::AfterAttributeValueQuoted;
                }
                break;
            }
            case State::AfterAttributeValueQuoted:
                if (eof) {
                    ended_ = true;
                    return Ready::None;
                }
                if (isSpace(c)) {
                    ++pos_;
                    state_ = State::BeforeAttributeName;
                } else if (c == '/') {
                    ++pos_;
                    state_ = State::SelfClosingStartTag;
                } else if (c == '>') {
                    ++pos_;
                    state_ = State::Data;
                    return finishTag();
                } else {
                    state_ = State::BeforeAttributeName;
                }
                break;
            case State::SelfClosingStartTag:
                if (eof) {
                    ended_ = true;
                    return Ready::None;
                }
                if (c == '>') {
                    ++pos_;
                    selfClosing_ = true;
                    state_ = State::Data;
                    return finishTag();
                }
                // A "/" that is not followed by ">" counts as a separator: <br/x> has an attribute
                // "x" and is not self-closing.
                state_ = State::BeforeAttributeName;
                break;
            // Takes everything up to the first ">" as the comment; dashes have no meaning here.
            // Unlike a tag, a comment cut off by the end of input is still returned, and the next
            // run() sets ended_.
            case State::BogusComment: {
                const std::size_t p = scan(kBogusCommentStop, pos_);
                comment_.append(s_ + pos_, p - pos_);
                pos_ = p;
                if (p >= n_) {
                    state_ = State::Data;
                    return Ready::Comment;
                }
                ++pos_;
                if (s_[p] == '>') {
                    state_ = State::Data;
                    return Ready::Comment;
                }
                comment_.append(kReplacement);
                break;
            }
            case State::MarkupDeclarationOpen:
                // Cleared before the choice is made, since the comment branches below append to
                // comment_.
                comment_.clear();
                if (n_ - pos_ >= 2 && s_[pos_] == '-' && s_[pos_ + 1] == '-') {
                    pos_ += 2;
                    state_ = State::CommentStart;
                } else if (startsWithFolded("doctype")) {
                    pos_ += 7;
                    newDoctype();
                    state_ = State::Doctype;
                } else if (n_ - pos_ >= 7 && std::memcmp(s_ + pos_, "[CDATA[", 7) == 0) {
                    // There is no foreign content without a tree builder: CDATA is a bogus comment.
                    pos_ += 7;
                    comment_.assign("[CDATA[");
                    state_ = State::BogusComment;
                } else {
                    state_ = State::BogusComment;
                }
                break;
            // This state and the next catch comments that close before they have content: "<!-->"
            // and "<!--->" both give an empty comment.
            case State::CommentStart:
                if (!eof && c == '-') {
                    ++pos_;
                    state_ = State::CommentStartDash;
                } else if (!eof && c == '>') {
                    ++pos_;
                    state_ = State::Data;
                    return Ready::Comment;
                } else {
                    state_ = State::Comment;
                }
                break;
            case State::CommentStartDash:
                if (eof) {
                    state_ = State::Data;
                    return Ready::Comment;
                }
                if (c == '-') {
                    ++pos_;
                    state_ = State::CommentEnd;
                } else if (c == '>') {
                    ++pos_;
                    state_ = State::Data;
                    return Ready::Comment;
                } else {
                    comment_.push_back('-');
                    state_ = State::Comment;
                }
                break;
            // Dashes are consumed here but not yet stored, as they may belong to the closing
            // "-->". The following states add them once something else turns up: in "a-b" the dash
            // is appended when "b" is seen. At the end of input the dashes held back are dropped,
            // so "<!--a-" yields "a".
            case State::Comment: {
                const std::size_t p = scan(kCommentStop, pos_);
                comment_.append(s_ + pos_, p - pos_);
                pos_ = p;
                if (p >= n_) {
                    state_ = State::Data;
                    return Ready::Comment;
                }
                ++pos_;
                if (s_[p] == '<') {
                    comment_.push_back('<');
                    state_ = State::CommentLessThan;
                } else if (s_[p] == '-') {
                    state_ = State::CommentEndDash;
                } else {
                    comment_.append(kReplacement);
                }
                break;
            }
            case State::CommentLessThan:
                if (!eof && c == '!') {
                    ++pos_;
                    comment_.push_back('!');
                    state_ = State::CommentLessThanBang;
                } else if (!eof && c == '<') {
                    ++pos_;
                    comment_.push_back('<');
                } else {
                    state_ = State::Comment;
                }
                break;
            // "<" and "!" are already in the comment at this point, but the dashes that follow are
            // held back, because they can close it. So "<!--a<!-->b" gives the comment "a<!" and
            // the text "b".
            case State::CommentLessThanBang:
                if (!eof && c == '-') {
                    ++pos_;
                    state_ = State::CommentLessThanBangDash;
                } else {
                    state_ = State::Comment;
                }
                break;
            case State::CommentLessThanBangDash:
                if (!eof && c == '-') {
                    ++pos_;
                    state_ = State::CommentLessThanBangDashDash;
                } else {
                    // The one dash read so far counts as a possible first closing dash;
                    // CommentEndDash stores it if no second one follows.
                    state_ = State::CommentEndDash;
                }
                break;
            case State::CommentLessThanBangDashDash:
                state_ = State::CommentEnd;  // a nested "<!--" is only a parse error
                break;
            case State::CommentEndDash:
                if (eof) {
                    state_ = State::Data;
                    return Ready::Comment;
                }
                if (c == '-') {
                    ++pos_;
                    state_ = State::CommentEnd;
                } else {
                    comment_.push_back('-');
                    state_ = State::Comment;
                }
                break;
            // Two dashes are held back here. With a third, one is stored and two remain held, so
            // "<!--a--->" yields "a-". Any other byte that does not close the comment brings both
            // back as text.
            case State::CommentEnd:
                if (eof) {
                    state_ = State::Data;
                    return Ready::Comment;
                }
                if (c == '>') {
                    ++pos_;
                    state_ = State::Data;
                    return Ready::Comment;
                }
                if (c == '!') {
                    ++pos_;
                    state_ = State::CommentEndBang;
                } else if (c == '-') {
                    ++pos_;
                    comment_.push_back('-');
                } else {
                    comment_.append("--");
                    state_ = State::Comment;
                }
                break;
            case State::CommentEndBang:
                if (eof) {
                    state_ = State::Data;
                    return Ready::Comment;
                }
                if (c == '>') {
                    ++pos_;
                    state_ = State::Data;
                    return Ready::Comment;
                }
                // "--!" turned out not to be the end, so it is stored now. A dash right after it
                // is held back again as the possible start of a new closing sequence.
                comment_.append("--!");
                if (c == '-') {
                    ++pos_;
                    state_ = State::CommentEndDash;
                } else {
                    state_ = State::Comment;
                }
                break;
            case State::Doctype:
                if (eof) return quirksDoctype();
                // The space is optional: in "<!doctypehtml>" the "h" stays in place and begins the
                // name.
                if (isSpace(c)) ++pos_;
                state_ = State::BeforeDoctypeName;
                break;
            case State::BeforeDoctypeName:
                while (pos_ < n_ && isSpace(s_[pos_])) ++pos_;
                if (pos_ >= n_) return quirksDoctype();
                // "<!DOCTYPE>" is returned without a name: hasDoctypeName_ is still false and
                // force-quirks is set.
                if (s_[pos_] == '>') {
                    ++pos_;
                    return quirksDoctype();
                }
                hasDoctypeName_ = true;
                if (s_[pos_] == '\0') {
                    doctypeName_.append(kReplacement);
                } else {
                    doctypeName_.push_back(lower(s_[pos_]));
                }
                ++pos_;
                state_ = State::DoctypeName;
                break;
            case State::DoctypeName: {
                const std::size_t p = scan(kDoctypeNameStop, pos_);
                doctypeName_.append(s_ + pos_, p - pos_);
                pos_ = p;
                if (p >= n_) return quirksDoctype();
                const char d = s_[pos_++];
                if (isSpace(d)) {
                    state_ = State::AfterDoctypeName;
                } else if (d == '>') {
                    state_ = State::Data;
                    return Ready::Doctype;
                } else if (d == '\0') {
                    doctypeName_.append(kReplacement);
                } else {
                    doctypeName_.push_back(lower(d));
                }
                break;
            }
            case State::AfterDoctypeName:
                while (pos_ < n_ && isSpace(s_[pos_])) ++pos_;
                if (pos_ >= n_) return quirksDoctype();
                if (s_[pos_] == '>') {
                    ++pos_;
                    state_ = State::Data;
                    return Ready::Doctype;
                }
                if (startsWithFolded("public")) {
                    pos_ += 6;
                    state_ = State::AfterDoctypePublicKeyword;
                } else if (startsWithFolded("system")) {
                    pos_ += 6;
                    state_ = State::AfterDoctypeSystemKeyword;
                } else {
                    // Neither keyword follows: the doctype is marked and the rest is skipped up to
                    // ">", while the name already read is kept.
                    forceQuirks_ = true;
                    state_ = State::BogusDoctype;
                }
                break;
            case State::AfterDoctypePublicKeyword:
            case State::BeforeDoctypePublicId:
            case State::AfterDoctypeSystemKeyword:
            case State::BeforeDoctypeSystemId: {
                // The public and system variants run through the same steps, and the two flags
                // pick the side. White space after the keyword is optional, so PUBLIC"x" is read
                // like PUBLIC "x".
                const bool system = state_ == State::AfterDoctypeSystemKeyword || state_ == State::BeforeDoctypeSystemId;
                const bool keyword = state_ == State::AfterDoctypePublicKeyword || state_ == State::AfterDoctypeSystemKeyword;
                if (eof) return quirksDoctype();
                if (isSpace(c)) {
                    ++pos_;
                    if (keyword) {
                        state_ = system ? State::BeforeDoctypeSystemId : State::BeforeDoctypePublicId;
                    }
                } else if (c == '"' || c == '\'') {
                    // The has-flag is set at the opening quote, so an empty id can be told from a
                    // missing one.
                    ++pos_;
                    (system ? hasSystemId_ : hasPublicId_) = true;
                    if (system) {
                        state_ = c == '"' ? State::DoctypeSystemIdDoubleQuoted : State::DoctypeSystemIdSingleQuoted;
                    } else {
                        state_ = c == '"' ? State::DoctypePublicIdDoubleQuoted : State::DoctypePublicIdSingleQuoted;
                    }
                } else if (c == '>') {
                    ++pos_;
                    return quirksDoctype();
                } else {
                    forceQuirks_ = true;
                    state_ = State::BogusDoctype;
                }
                break;
            }
            case State::DoctypePublicIdDoubleQuoted:
            case State::DoctypePublicIdSingleQuoted:
            case State::DoctypeSystemIdDoubleQuoted:
            case State::DoctypeSystemIdSingleQuoted: {
                const bool system =
                    state_ == State::DoctypeSystemIdDoubleQuoted || state_ == State::DoctypeSystemIdSingleQuoted;
                const bool doubleQuoted =
                    state_ == State::DoctypePublicIdDoubleQuoted || state_ == State::DoctypeSystemIdDoubleQuoted;
                std::string& id = system ? systemId_ : publicId_;
                const std::size_t p = scan(doubleQuoted ? kDoubleQuotedIdStop : kSingleQuotedIdStop, pos_);
                id.append(s_ + pos_, p - pos_);
                pos_ = p;
                if (p >= n_) return quirksDoctype();
                const char d = s_[pos_++];
                // A ">" before the closing quote ends the doctype; the part of the id read so far
                // is kept.
                if (d == '>') return quirksDoctype();
                if (d == '\0') {
                    id.append(kReplacement);
                } else {
                    state_ = system ? State::AfterDoctypeSystemId : State::AfterDoctypePublicId;
                }
                break;
            }
            case State::AfterDoctypePublicId:
            // A system id may follow the public one with or without white space between them, and
            // may also be absent: the doctype then ends at ">" without force-quirks.
            case State::BetweenDoctypeIds:
                if (eof) return quirksDoctype();
                if (isSpace(c)) {
                    ++pos_;
                    state_ = State::BetweenDoctypeIds;
                } else if (c == '>') {
                    ++pos_;
                    state_ = State::Data;
                    return Ready::Doctype;
                } else if (c == '"' || c == '\'') {
                    ++pos_;
                    hasSystemId_ = true;
                    state_ = c == '"' ? State::DoctypeSystemIdDoubleQuoted : State::DoctypeSystemIdSingleQuoted;
                } else {
                    forceQuirks_ = true;
                    state_ = State::BogusDoctype;
                }
                break;
            case State::AfterDoctypeSystemId:
                while (pos_ < n_ && isSpace(s_[pos_])) ++pos_;
                if (pos_ >= n_) return quirksDoctype();
                if (s_[pos_] == '>') {
                    ++pos_;
                    state_ = State::Data;
                    return Ready::Doctype;
                }
                state_ = State::BogusDoctype;  // without setting force-quirks
                break;
            // Skips to just behind the next ">", or to the end of input. It leaves forceQuirks_
            // alone, so the doctype keeps what the state that led here decided.
            case State::BogusDoctype: {
                const char* end = static_cast<const char*>(std::memchr(s_ + pos_, '>', n_ - pos_));
                state_ = State::Data;
                if (end == nullptr) {
                    pos_ = n_;
                } else {
                    pos_ = static_cast<std::size_t>(end - s_) + 1;
                }
                return Ready::Doctype;
            }
            case State::CDATASection: {
                const std::size_t p = scan(kCdataStop, pos_);
                emitRaw(pos_, p);
                pos_ = p;
                if (p >= n_) {
                    ended_ = true;
                    return Ready::None;
                }
                // The "]" is consumed but not emitted, as it may begin "]]>". The next two states
                // find it again by its distance from pos_, so they depend on pos_ having moved
                // exactly one byte per bracket.
                ++pos_;
                state_ = State::CDATASectionBracket;
                break;
            }
            case State::CDATASectionBracket:
                if (!eof && c == ']') {
                    ++pos_;
                    state_ = State::CDATASectionEnd;
                } else {
                    // A lone "]" is ordinary text; the byte after it is read again in
                    // CDATASection.
                    emitRaw(pos_ - 1, pos_);
                    state_ = State::CDATASection;
                }
                break;
            case State::CDATASectionEnd:
                if (!eof && c == ']') {
                    // With three or more brackets in a row, the oldest one is text and the last
                    // two stay held back: "x]]]>" gives "x]".
                    emitRaw(pos_ - 2, pos_ - 1);
                    ++pos_;
                } else if (!eof && c == '>') {
                    ++pos_;
                    state_ = State::Data;
                } else {
                    // The two brackets were not followed by ">", so both are text. This also holds
                    // when the input ends here; CDATASection then sets ended_.
                    emitRaw(pos_ - 2, pos_);
                    state_ = State::CDATASection;
                }
                break;
        }
    }
}

}  // namespace lm::render
