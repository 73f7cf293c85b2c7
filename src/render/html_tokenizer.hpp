#pragma once
// A streaming HTML5 tokenizer: the tokenization state machine of the HTML standard over a
// UTF-8 byte string, without the tree builder.
//
// Bytes are processed as they are: the machine's special characters are all ASCII, so a
// non-ASCII byte (valid UTF-8 or not) is copied like any other "anything else" character.
// Before tokenizing, CR LF and lone CR become LF. Tag, attribute and doctype names come
// lower-cased (ASCII), character references come decoded, NUL is handled per state.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lm::render {

enum class HtmlTokenType : std::uint8_t {
    Text,     // a maximal run of characters between two other tokens
    StartTag,
    EndTag,
    Comment,
    Doctype,
    EndOfInput,
};

struct HtmlAttribute {
    std::string name;   // lower-cased
    std::string value;  // references decoded
};

// A token is valid until the next call of HtmlTokenizer::Next.
struct HtmlToken {
    HtmlTokenType type = HtmlTokenType::EndOfInput;
    // Text: the characters. Start and end tag: the name. Comment: its text. Doctype: the name.
    std::string_view data;
    bool selfClosing = false;  // a start tag closed by "/>"
    // Start and end tags: in source order; of duplicates only the first is kept.
    std::span<const HtmlAttribute> attributes;
    // Doctype only.
    bool hasName = false;
    bool hasPublicId = false;
    bool hasSystemId = false;
    std::string_view publicId;
    std::string_view systemId;
    bool forceQuirks = false;
};

// The states a caller may start in, or switch to between tokens.
enum class HtmlTokenizerState : std::uint8_t {
    Data,
    RCDATA,
    RAWTEXT,
    ScriptData,
    PLAINTEXT,
    CDATASection,
};

struct HtmlTokenizerOptions {
    // After emitting the start tag of script, style, xmp, iframe, noembed, noframes,
    // noscript, textarea, title or plaintext, switch to that element's text state as a
    // browser's tree builder does. Off: the caller switches with SetState.
    bool switchRawText = true;
};

class HtmlTokenizer {
public:
    // input must outlive the tokenizer; text tokens may point into it.
    explicit HtmlTokenizer(std::string_view input, HtmlTokenizerOptions options = {});

    // The next token; after the end of input, EndOfInput on every call.
    const HtmlToken& Next();

    void SetState(HtmlTokenizerState state);
    // The name of "the last start tag emitted", against which end tags in RCDATA, RAWTEXT
    // and script data are matched.
    void SetLastStartTag(std::string_view name);

    // Every state of the machine; defined in the .cpp file.
    enum class State : std::uint8_t;

private:
    enum class Ready : std::uint8_t { None, Tag, Comment, Doctype };

    Ready run();
    void emitRaw(std::size_t from, std::size_t to);
    void emitBytes(std::string_view bytes);
    void startTag(bool end);
    void startAttribute();
    void finishAttributeName();
    Ready finishTag();
    bool appropriateEndTag() const;
    // Decodes the reference whose "&" is at pos_; returns the bytes consumed after "&"
    // (0: not decoded, the "&" stands for itself) and sets ref_.
    std::size_t characterReference(bool inAttribute);
    bool startsWithFolded(std::string_view word) const;
    void buildToken(Ready ready);

    std::string normalized_;  // the input with line breaks normalised, if it had a CR
    const char* s_ = nullptr;
    std::size_t n_ = 0;
    std::size_t pos_ = 0;
    HtmlTokenizerOptions options_;
    State state_{};
    State rawState_{};  // the text state an end tag in raw text falls back to
    Ready ready_ = Ready::None;
    bool ended_ = false;

    // Pending text: either the input bytes [textBegin_, textEnd_) or textBuffer_.
    bool hasText_ = false;
    bool textInBuffer_ = false;
    std::size_t textBegin_ = 0;
    std::size_t textEnd_ = 0;
    std::string textBuffer_;

    // The tag being built.
    bool endTag_ = false;
    bool selfClosing_ = false;
    std::string tagName_;
    std::vector<HtmlAttribute> attributes_;  // slots are reused; attributeCount_ are in use
    std::size_t attributeCount_ = 0;
    bool dropAttribute_ = false;  // the current attribute duplicates an earlier one
    std::string lastStartTag_;
    bool hasLastStartTag_ = false;
    std::size_t lessThan_ = 0;  // where the "<" of a possible end tag in raw text was
    std::string temp_;          // the standard's temporary buffer (double escape detection)

    // Comment and doctype being built.
    std::string comment_;
    std::string doctypeName_;
    std::string publicId_;
    std::string systemId_;
    bool hasDoctypeName_ = false;
    bool hasPublicId_ = false;
    bool hasSystemId_ = false;
    bool forceQuirks_ = false;

    char ref_[8] = {};  // UTF-8 of a decoded numeric reference
    std::string_view refValue_;

    HtmlToken token_;
};

}  // namespace lm::render
