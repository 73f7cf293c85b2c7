/*
 * Turns the HTML of a post into wrapped terminal text with optional SGR styling; smaller functions
 * build a plain title, word an action code and read the styling choice from the environment. The
 * renderer pulls tokens one at a time and acts on each tag at once, tracking open elements with
 * counters and stacks instead of a tree. Running text gathers as glyphs until a block boundary
 * flushes it as lines behind the prefix of the open quotes and items. Preformatted text and table
 * cells are held back until their element or the input ends. Blank lines are requested by a flag
 * and settled later, so adjoining blocks share one.
 */
#include "render/post_render.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/strings.hpp"
#include "base/terminal_text.hpp"
#include "render/emoji_names.hpp"
#include "render/html_text.hpp"
#include "render/html_tokenizer.hpp"

namespace lm::render {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kReset = "\x1b[0m";

// Only this many nested quotes and list items indent; deeper ones are drawn at that depth, so a
// post of thousands of nested quotes cannot make every line thousands of columns wide.
constexpr std::size_t kMaxIndentLevels = 8;
// Levels kept at all: past this, nested quotes and items are drawn as their outer ones, so closing
// tags never search a long stack.
constexpr std::size_t kMaxLevels = 256;

// Bit flags, combined in one byte per glyph. kMuted is not derived from an open element in
// style(); callers pass it for text the renderer adds or restyles itself, such as addresses and
// quote authors.
enum Style : std::uint8_t {
    kBold = 1,
    kItalic = 2,
    kStrike = 4,
    kCode = 8,
    kMuted = 16,
    kLink = 32,
};

// Space marks a place where a line may break and is dropped at either end of a line. Break is a
// forced line end and has neither bytes nor width.
enum class Kind : std::uint8_t { Char, Space, Break };

// One character of the pending paragraph. It carries its own style and width so that wrapping can
// cut the paragraph at any glyph and still measure and restyle each line correctly.
struct Glyph {
    std::uint32_t off;  // into the paragraph's text
    char32_t cp;
    std::uint8_t len;
    std::uint8_t width;
    std::uint8_t style;
    Kind kind;
};

// The SGR sequence that switches from no attributes to `style`.
void appendSGR(std::string& out, std::uint8_t style) {
    // The sequence only adds attributes, so the caller must reset first when another style is
    // active. For kBold with kLink the result is ESC [ 1;4 m; a style of 0 would give an empty
    // parameter list, which callers avoid by testing for 0.
    out += "\x1b[";
    bool first = true;
    auto add = [&](std::string_view p) {
        if (!first) out += ';';
        out += p;
        first = false;
    };
    if (style & kBold) add("1");
    if (style & kItalic) add("3");
    if (style & kLink) add("4");
    if (style & kStrike) add("9");
    // Code and muted both set the foreground colour from the 256-colour palette, so only one can
    // apply, and code wins.
    if (style & kCode) add("38;5;173");
    else if (style & kMuted) add("38;5;244");
    out += 'm';
}

// Characters that may not begin a line.
bool isClosing(char32_t c) {
    switch (c) {
        case U'，': case U'。': case U'、': case U'；': case U'：': case U'？': case U'！': case U'）':
        case U'」': case U'』': case U'〉': case U'》': case U'】': case U'〕': case U'〗': case U'〙':
        case U'〛': case U'｝': case U'］': case U'．': case U'％': case U'”': case U'’': case U'…':
        case U'‥': case U'・': case U'〜': case U'ー': case U'〟': case U'‼': case U'⁇': case U'⁈':
        case U'⁉': case U'ぁ': case U'ぃ': case U'ぅ': case U'ぇ': case U'ぉ': case U'っ': case U'ゃ':
        case U'ゅ': case U'ょ': case U'ァ': case U'ィ': case U'ゥ': case U'ェ': case U'ォ': case U'ッ':
        case U'ャ': case U'ュ': case U'ョ': case U'｡': case U'､':
        case ',': case '.': case ';': case ':': case '?': case '!': case ')': case ']': case '}':
        case '%': case '\'': case '"':
            return true;
        default:
            return false;
    }
}

// Characters that may not end a line.
bool isOpening(char32_t c) {
    switch (c) {
        case U'（': case U'「': case U'『': case U'〈': case U'《': case U'【': case U'〔': case U'〖':
        case U'〘': case U'〚': case U'｛': case U'［': case U'“': case U'‘': case U'〝':
        case '(': case '[': case '{':
            return true;
        default:
            return false;
    }
}

// Matches whole words of the class list, with the space as the only separator. Thus "quote" is not
// found in "quote-controls", and the comparison is case-sensitive.
bool hasClass(const HtmlToken& tag, std::string_view name) {
    const std::string_view classes = attr(tag, "class");
    std::size_t i = 0;
    while (i < classes.size()) {
        while (i < classes.size() && classes[i] == ' ') ++i;
        std::size_t j = i;
        while (j < classes.size() && classes[j] != ' ') ++j;
        if (classes.substr(i, j - i) == name) return true;
        i = j;
    }
    return false;
}

// The digit test keeps "hr" out, which has the same length and first letter.
bool isHeading(std::string_view name) {
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

// One indentation level of the block being written.
struct Level {
    enum class Type : std::uint8_t { Quote, Item } type;
    std::string marker;  // an item's "• " or "3. "
    int width = 0;       // of the marker
    // Once set, later lines of the item are indented by spaces as wide as the marker.
    bool started = false;  // an item's first line is written
    // While this still equals the line count, nothing has been written inside the level;
    // settleBlank uses that to keep a blank line from opening it.
    int firstLine = 0;     // the renderer's line count when the level began
};

// An open ul or ol. next is the number the following item takes, and is used for ordered lists
// only.
struct List {
    bool ordered = false;
    std::int64_t next = 1;
};

// Holds the state of one rendering. Run moves the output away and does not reset the counters and
// stacks, so each post needs a new object.
class Renderer {
public:
    // The width is raised to at least 10. As prefixes take at most half of it, at least 5 columns
    // are left for text, which is also enough for the four-column indent of code and one
    // character.
    explicit Renderer(const PostRenderOptions& options)
        : width_(std::max(options.width, 10)), styled_(options.styled), ambiguous_(options.ambiguous) {
        out_.reserve(256);
    }

    std::string Run(std::string_view html) {
        out_.reserve(html.size() + html.size() / 4);
        HtmlTokenizer tokenizer(html);
        for (;;) {
            const HtmlToken& token = tokenizer.Next();
            switch (token.type) {
                case HtmlTokenType::Text:
                    if (skipName_.empty()) text(token.data);
                    break;
                case HtmlTokenType::StartTag:
                    // While an element is being skipped, only tags of the same name matter. Nested
                    // ones are counted so that an inner div does not end the skipping of an outer
                    // div; self-closing ones are not counted, as no end tag follows them.
                    if (!skipName_.empty()) {
                        if (token.data == skipName_ && !token.selfClosing) ++skipDepth_;
                        break;
                    }
                    startTag(token);
                    break;
                case HtmlTokenType::EndTag:
                    if (!skipName_.empty()) {
                        if (token.data == skipName_ && --skipDepth_ == 0) skipName_.clear();
                        break;
                    }
                    endTag(token.data);
                    break;
                case HtmlTokenType::Comment:
                case HtmlTokenType::Doctype:
                    break;
                case HtmlTokenType::EndOfInput:
                    // Input may end inside open elements. The table and the preformatted text are
                    // held outside the glyph list, so they have to be written here or their
                    // content would be lost.
                    if (inTable_) endTable();
                    if (inPre_) endPre();
                    flush();
                    return std::move(out_);
            }
        }
    }

private:
    // ---- glyphs of the paragraph being built

    std::uint8_t style() const {
        // The counters, rather than flags, keep text bold in nested b and strong until both are
        // closed.
        std::uint8_t s = 0;
        if (bold_ > 0) s |= kBold;
        if (italic_ > 0) s |= kItalic;
        if (strike_ > 0) s |= kStrike;
        if (code_ > 0) s |= kCode;
        if (link_ > 0) s |= kLink;
        return s;
    }

    void pushGlyph(std::string_view bytes, char32_t cp, int width, std::uint8_t style, Kind kind) {
        // off is taken before the bytes are appended, so it is where they will start. glyphs_ and
        // para_ must be cleared together, or the offsets would point at the wrong text.
        glyphs_.push_back(Glyph{static_cast<std::uint32_t>(para_.size()), cp, static_cast<std::uint8_t>(bytes.size()),
                                static_cast<std::uint8_t>(width), style, kind});
        para_.append(bytes);
    }

    void pushSpace(std::uint8_t style) {
        // The test looks at the pending glyphs rather than the current string, so white space
        // collapses across tags too: "a <b> b</b>" keeps one space, in the style of the first. A
        // space after a br is dropped as well.
        if (glyphs_.empty() || glyphs_.back().kind != Kind::Char) return;
        pushGlyph(" ", ' ', 1, style, Kind::Space);
    }

    // Text with HTML's white space collapsing: every run of ASCII white space is one space, none
    // at the start of a line.
    void appendText(std::string_view s, std::uint8_t style) {
        std::size_t i = 0;
        const std::size_t n = s.size();
        while (i < n) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c < 0x80) {
                if (c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r') {
                    pushSpace(style);
                    ++i;
                    while (i < n && (s[i] == ' ' || s[i] == '\n' || s[i] == '\t' || s[i] == '\f' || s[i] == '\r')) ++i;
                    continue;
                }
                // Control characters are replaced, so an ESC in a post cannot start a terminal
                // sequence of its own.
                if (c < 0x20 || c == 0x7F) pushGlyph(kReplacement, 0xFFFD, 1, style, Kind::Char);
                else pushGlyph(s.substr(i, 1), c, 1, style, Kind::Char);
                ++i;
                continue;
            }
            char32_t cp;
            const std::size_t len = DecodeUTF8(s, i, cp);
            // A valid sequence for a non-ASCII character has at least two bytes, so a length of 1
            // means malformed input. C1 controls and format controls are valid UTF-8 but act on
            // the terminal, so they are replaced too.
            const bool bad = (len == 1) || (cp >= 0x80 && cp <= 0x9F) || IsFormatControl(cp);
            if (bad) pushGlyph(kReplacement, 0xFFFD, CodePointWidth(0xFFFD, ambiguous_), style, Kind::Char);
            else pushGlyph(s.substr(i, len), cp, CodePointWidth(cp, ambiguous_), style, Kind::Char);
            i += len;
        }
    }

    // ---- lines

    void newLine() {
        // The line break is written before each line but the first, so the output does not end in
        // one. lines_ counts the lines begun, including the current one.
        if (lines_ > 0) out_ += '\n';
        ++lines_;
    }

    // The prefix of the next line of the current block; `blank` for an empty line between blocks
    // (items keep their marker for their first line of text).
    // How many of the levels are drawn: at most kMaxIndentLevels, and no more than fit in half the width.
    std::size_t shownLevels() const {
        std::size_t shown = 0;
        int w = 0;
        for (const Level& level : levels_) {
            const int add = level.type == Level::Type::Quote ? barWidth_ : level.width;
            // Levels are taken from the outermost inwards and the first that does not fit ends the
            // count. With a width of 20 and bars of 2 columns, five quotes take 10 columns and are
            // drawn, while a sixth would need 12.
            if (shown == kMaxIndentLevels || w + add > width_ / 2) break;
            w += add;
            ++shown;
        }
        return shown;
    }

    // Appends the bars, markers and indents of the shown levels and returns their width in
    // columns. A marker is drawn just once, on the first non-blank line, and only by the innermost
    // shown level; the other item levels give spaces of the same width so that text lines up.
    // Writing a non-blank line marks the shown levels as started.
    int appendPrefix(std::string& line, bool blank) {
        int w = 0;
        const std::size_t shown = shownLevels();
        for (std::size_t k = 0; k < shown; ++k) {
            Level& level = levels_[k];
            if (level.type == Level::Type::Quote) {
                if (styled_) appendSGR(line, kMuted);
                line += "│ ";
                if (styled_) line += kReset;
                w += barWidth_;
            } else if (!level.started && !blank && k + 1 == shown) {
                line += level.marker;
                w += level.width;
            } else {
                line.append(static_cast<std::size_t>(level.width), ' ');
                w += level.width;
            }
        }
        // A blank line must not use up the marker, which belongs to the item's first line of text.
        if (!blank) {
            for (std::size_t k = 0; k < shown; ++k) levels_[k].started = true;
        }
        return w;
    }

    // Must add up the same widths as appendPrefix, since lines are cut to what remains beside the
    // prefix before the prefix is written.
    int prefixWidth() const {
        int w = 0;
        const std::size_t shown = shownLevels();
        for (std::size_t k = 0; k < shown; ++k) w += levels_[k].type == Level::Type::Quote ? barWidth_ : levels_[k].width;
        return w;
    }

    int available() const { return std::max(width_ - prefixWidth(), 4); }

    // An empty line between two blocks, if one is due and something came before.
    void settleBlank() {
        if (!blankDue_) return;
        // Cleared before the tests below, so a request that is refused at the start of the output
        // or of a level is dropped, not kept for a later line.
        blankDue_ = false;
        if (lines_ == 0) return;
        // A quote or an item begins with its text, never an empty line.
        if (!levels_.empty() && levels_.back().firstLine == lines_) return;
        // The blank line gets a prefix as well, so the bar of a quote runs on between its
        // paragraphs.
        newLine();
        std::string line;
        appendPrefix(line, true);
        // without trailing spaces (a quote bar keeps its own)
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out_ += line;
    }

    // A line of text already cut to fit, with the block's prefix.
    void emitText(std::string_view text, std::uint8_t style) {
        // The blank has to come first, because newLine starts the line this text goes on.
        settleBlank();
        newLine();
        appendPrefix(out_, false);
        if (styled_ && style != 0 && !text.empty()) {
            appendSGR(out_, style);
            out_ += text;
            out_ += kReset;
        } else {
            out_ += text;
        }
    }

    // Writes glyphs [from, to) as one line; an empty range gives a line with the prefix alone. It
    // does not settle a blank line, which flush does once for the whole paragraph.
    void emitGlyphs(std::size_t from, std::size_t to) {
        while (to > from && glyphs_[to - 1].kind == Kind::Space) --to;
        newLine();
        appendPrefix(out_, false);
        std::uint8_t current = 0;
        for (std::size_t i = from; i < to; ++i) {
            const Glyph& g = glyphs_[i];
            // Since an SGR sequence only adds attributes, a change from bold italic to bold needs
            // the reset first. Runs of equal style share one sequence, and the reset after the
            // loop keeps the style from reaching the next line's prefix.
            if (styled_ && g.style != current) {
                if (current != 0) out_ += kReset;
                if (g.style != 0) appendSGR(out_, g.style);
                current = g.style;
            }
            out_.append(para_, g.off, g.len);
        }
        if (current != 0) out_ += kReset;
    }

    // Tells whether a line may break between two adjacent characters without a space. Two narrow
    // ones form a word and stay together; a break needs a wide character on at least one side. A
    // zero-width character, such as a combining mark, stays with its base.
    bool breakBetween(const Glyph& a, const Glyph& b) const {
        if (a.kind != Kind::Char || b.kind != Kind::Char || b.width == 0) return false;
        if (a.width < 2 && b.width < 2) return false;
        return !isClosing(b.cp) && !isOpening(a.cp);
    }

    // Writes the paragraph wrapped to the available width.
    void flush() {
        std::size_t n = glyphs_.size();
        while (n > 0 && glyphs_[n - 1].kind == Kind::Space) --n;
        // A paragraph of white space alone writes nothing and leaves a requested blank line
        // pending for the next real text.
        if (n == 0) {
            glyphs_.clear();
            para_.clear();
            return;
        }
        settleBlank();
        const int avail = available();
        std::size_t i = 0;
        while (i < n) {
            while (i < n && glyphs_[i].kind == Kind::Space) ++i;
            if (i == n) break;
            // Each pass of the outer loop writes one line, from start up to end. breakAt is the
            // last allowed break seen on it and col the columns used so far.
            const std::size_t start = i;
            std::size_t breakAt = 0;  // 0: none (a line never breaks before its first glyph)
            int col = 0;
            std::size_t j = start;
            std::size_t end = n;
            bool forced = false;
            for (; j < n; ++j) {
                const Glyph& g = glyphs_[j];
                if (g.kind == Kind::Break) {
                    end = j;
                    forced = true;
                    break;
                }
                // A space does not trigger wrapping even beyond the edge, because emitGlyphs trims
                // it at the end of a line.
                if (g.kind == Kind::Space) {
                    breakAt = j;
                    col += g.width;
                    continue;
                }
                if (j > start && breakBetween(glyphs_[j - 1], g)) breakAt = j;
                // With 10 columns, "hello world" reaches col 10 after "worl"; "d" overflows, so
                // the line ends at the space, glyph 5, and "world" moves down whole. With five
                // wide characters and a full stop "。", no break is allowed before the stop, so the
                // fifth character goes down with it. Without an earlier break the word is cut at
                // j. The test on j lets a line take at least one glyph, so the loop advances.
                if (col + g.width > avail && j > start) {
                    end = breakAt > start ? breakAt : j;
                    break;
                }
                col += g.width;
            }
            if (j == n) end = n;
            emitGlyphs(start, end);
            // A forced end steps over the Break glyph itself. In "a<br><br>b" the first Break ends
            // the line of "a" and the second gives the empty line; a Break that ends the paragraph
            // adds none.
            i = forced ? end + 1 : end;
            // A break at the very start of a line (after another break) is an empty line.
            while (forced && i < n && glyphs_[i].kind == Kind::Break) {
                emitGlyphs(i, i);
                ++i;
            }
        }
        glyphs_.clear();
        para_.clear();
    }

    // ---- blocks

    void block() {
        // The pending text belongs to the block before, so it is written before the blank line is
        // requested; the other way round, the blank would land above it.
        flush();
        blankDue_ = true;
    }

    void pushLevel(Level level) {
        // Text gathered so far belongs outside the new level and must be written under the old
        // prefix. A due blank is settled before firstLine is taken, so that it counts as outside
        // too.
        flush();
        settleBlank();
        if (level.type == Level::Type::Item) level.width = DisplayWidth(level.marker, ambiguous_);
        level.firstLine = lines_;
        if (levels_.size() < kMaxLevels) levels_.push_back(std::move(level));
    }

    void popLevel(Level::Type type) {
        // Flushed while the level is still on the stack, so its last paragraph gets its prefix. If
        // no level of this type is open, the flush is all that happens.
        flush();
        // Close up to the innermost level of this type (unclosed items inside a quote end with it).
        for (std::size_t k = levels_.size(); k > 0; --k) {
            if (levels_[k - 1].type != type) continue;
            if (type == Level::Type::Item && !levels_[k - 1].started && k == levels_.size()) {
                emitText("", 0);  // an empty item still shows its marker
            }
            blankDue_ = false;
            levels_.resize(k - 1);
            return;
        }
    }

    // Drops everything up to the matching end tag. Callers leave out self-closing tags, for which
    // no end tag would arrive.
    void skip(std::string_view name) {
        skipName_.assign(name);
        skipDepth_ = 1;
    }

    void text(std::string_view data) {
        // The order decides where text goes: preformatted text is kept raw with its line breaks, a
        // quote header is collected apart, and text in a table but outside its cells, such as the
        // white space between rows, is dropped.
        if (inPre_) {
            preText_.append(data);
            return;
        }
        if (quoteTitle_) {
            // Bounds the collected header to fewer than 512 bytes: at most 255 are present when up
            // to 256 more are added.
            if (titleText_.size() < 256) titleText_.append(data.substr(0, 256));
            return;
        }
        if (inTable_ && !inCell_) return;
        appendText(data, style());
    }

    void startTag(const HtmlToken& tag) {
        const std::string_view name = tag.data;
        if (quoteTitle_) {
            // The quote's own header (avatar, controls, name) is replaced by the author line; a quote
            // that names no author in data-username keeps the header's text ("name said:") instead.
            if (name != "blockquote") return;
            quoteTitle_ = false;
            if (!afterAuthor_) {
                const std::string author = collapseWhitespace(titleText_);
                if (!author.empty()) {
                    settleBlank();
                    appendText(author, kMuted | kBold);
                    flush();
                    afterAuthor_ = true;
                }
            }
        }
        // Tags inside preformatted text are ignored, and endTag ignores their end tags likewise,
        // so the style counters stay balanced and highlighting markup leaves only its text.
        if (inPre_) return;
        if (name == "p" || name == "div" || name == "section" || name == "article" || name == "header" ||
            name == "footer" || name == "details" || name == "summary" || name == "figure" || name == "figcaption" ||
            name == "dl" || name == "dt" || name == "dd") {
            if (name == "div" && (hasClass(tag, "meta") || hasClass(tag, "quote-controls"))) {
                if (!tag.selfClosing) skip(name);
                return;
            }
            block();
        } else if (isHeading(name)) {
            block();
            ++bold_;
        } else if (name == "br") {
            // A cell is drawn on a single line, so a line break in it becomes a space.
            if (inTable_) {
                pushSpace(style());
            } else {
                pushGlyph("", '\n', 0, 0, Kind::Break);
            }
        } else if (name == "strong" || name == "b") {
            ++bold_;
        } else if (name == "em" || name == "i") {
            ++italic_;
        } else if (name == "s" || name == "del" || name == "strike") {
            ++strike_;
        } else if (name == "code" || name == "kbd") {
            ++code_;
        } else if (name == "a") {
            startLink(tag);
        } else if (name == "img") {
            image(tag);
        } else if (name == "ul" || name == "ol") {
            flush();
            // Only a list outside an item gets a blank line before it. It is written at once
            // because each li clears blankDue_ and would cancel the request.
            if (levels_.empty() || levels_.back().type != Level::Type::Item) {
                blankDue_ = true;
                settleBlank();
            }
            List list;
            list.ordered = name == "ol";
            if (list.ordered) {
                const std::string_view start = attr(tag, "start");
                std::int64_t v = 0;
                // At most 9 digits are accepted, so the value cannot overflow. A start of "3"
                // numbers the items 3, 4 and so on; an empty, signed or otherwise non-numeric
                // value leaves the numbering at 1.
                bool ok = !start.empty() && start.size() < 10;
                for (char c : start) ok = ok && c >= '0' && c <= '9';
                if (ok) {
                    for (char c : start) v = v * 10 + (c - '0');
                    list.next = v;
                }
            }
            lists_.push_back(list);
        } else if (name == "li") {
            std::string marker = "• ";
            if (!lists_.empty() && lists_.back().ordered) marker = std::to_string(lists_.back().next++) + ". ";
            // Each open list can have one open item, so as many items as lists means the innermost
            // list already has one. In "<ul><li>a<li>b" both counts are 1 and "a" is closed first;
            // with an inner ul after "a" there are two lists and one item, so the new item nests.
            if (!levels_.empty() && levels_.back().type == Level::Type::Item && !lists_.empty() &&
                listItemDepth_ >= lists_.size()) {
                popLevel(Level::Type::Item);  // an item not closed before the next one
                --listItemDepth_;
            }
            blankDue_ = false;
            pushLevel(Level{Level::Type::Item, std::move(marker)});
            ++listItemDepth_;
        } else if (name == "blockquote") {
            // The quote follows its author's line directly.
            if (afterAuthor_) flush();
            else block();
            afterAuthor_ = false;
            pushLevel(Level{Level::Type::Quote, {}});
        } else if (name == "aside") {
            block();
            if (hasClass(tag, "quote")) {
                // The blank line goes above the author line. The blockquote that follows then only
                // flushes, which keeps the quote directly under its author.
                settleBlank();
                afterAuthor_ = false;
                const std::string_view user = attr(tag, "data-username");
                if (!user.empty()) {
                    appendText(user, kMuted | kBold);
                    pushGlyph(":", ':', 1, kMuted | kBold, Kind::Char);
                    flush();
                    afterAuthor_ = true;
                }
                quoteTitle_ = true;
                titleText_.clear();
            }
        } else if (name == "pre") {
            block();
            settleBlank();
            inPre_ = true;
            preText_.clear();
        } else if (name == "hr") {
            block();
            std::string rule;
            const int ruleWidth = std::min(available(), 40);
            // The dash may take two columns, depending on how ambiguous widths are counted. With
            // 70 columns available the rule is 40 wide: 40 dashes of one column or 20 of two.
            for (int w = 0; w + DisplayWidth("─", ambiguous_) <= ruleWidth; w += DisplayWidth("─", ambiguous_)) rule += "─";
            emitText(rule, kMuted);
            blankDue_ = true;
        } else if (name == "table") {
            block();
            settleBlank();
            inTable_ = true;
            rows_.clear();
            headerRows_ = 0;
        } else if (name == "tr") {
            if (inTable_) {
                // Ends a cell whose end tag was left out, so its text goes to the old row before
                // the new one is added.
                endCell();
                // endTable reads both vectors with the same row index, so a new row needs an entry
                // in each.
                rows_.emplace_back();
                rowIsHeader_.push_back(inHead_);
            }
        } else if (name == "td" || name == "th") {
            if (inTable_) {
                endCell();
                if (rows_.empty()) {
                    rows_.emplace_back();
                    rowIsHeader_.push_back(inHead_);
                }
                // A single th makes its whole row a header row, also outside thead.
                if (name == "th") rowIsHeader_.back() = true;
                inCell_ = true;
            }
        } else if (name == "thead") {
            inHead_ = true;
        } else if (name == "svg" || name == "script" || name == "style" || name == "template" || name == "noscript" ||
                   name == "iframe" || name == "video" || name == "audio") {
            if (!tag.selfClosing) skip(name);
        }
    }

    void endTag(std::string_view name) {
        // The header normally ends at the blockquote; the end of the aside ends it for a quote
        // that has none, or the text after it would go on being collected as a title.
        if (quoteTitle_) {
            if (name != "aside") return;
            quoteTitle_ = false;
        }
        if (inPre_) {
            if (name == "pre") endPre();
            return;
        }
        if (name == "p" || name == "div" || name == "section" || name == "article" || name == "header" ||
            name == "footer" || name == "details" || name == "summary" || name == "figure" || name == "figcaption" ||
            name == "dl" || name == "dt" || name == "dd" || name == "aside") {
            // In a table the glyphs are the text of a cell, and endCell must still find them
            // there; a flush would write them as a paragraph above the table.
            if (!inTable_) block();
        } else if (isHeading(name)) {
            block();
            if (bold_ > 0) --bold_;
        } else if (name == "strong" || name == "b") {
            if (bold_ > 0) --bold_;
        } else if (name == "em" || name == "i") {
            if (italic_ > 0) --italic_;
        } else if (name == "s" || name == "del" || name == "strike") {
            if (strike_ > 0) --strike_;
        } else if (name == "code" || name == "kbd") {
            if (code_ > 0) --code_;
        } else if (name == "a") {
            endLink();
        } else if (name == "li") {
            if (listItemDepth_ > 0) {
                popLevel(Level::Type::Item);
                --listItemDepth_;
            }
            blankDue_ = false;
        } else if (name == "ul" || name == "ol") {
            if (!lists_.empty()) {
                // Closes items left open in this list before the list is removed, so that the item
                // count drops below the list count again.
                while (listItemDepth_ >= lists_.size() && listItemDepth_ > 0) {
                    popLevel(Level::Type::Item);
                    --listItemDepth_;
                }
                lists_.pop_back();
            }
            flush();
            // The end of a nested list asks for no blank line, so the outer items stay together.
            blankDue_ = listItemDepth_ == 0;
        } else if (name == "blockquote") {
            popLevel(Level::Type::Quote);
            blankDue_ = true;
        } else if (name == "table") {
            if (inTable_) endTable();
        } else if (name == "td" || name == "th") {
            endCell();
        } else if (name == "thead") {
            inHead_ = false;
        }
    }

    // ---- links and images

    struct Link {
        std::string href;
        // Where the link's own text starts in glyphs_. A flush inside the link empties that
        // vector, so endLink must allow for an index beyond its end.
        std::size_t textStart = 0;  // glyph index
        bool plain = false;         // shown as its text alone
    };

    void startLink(const HtmlToken& tag) {
        if (links_.size() >= 64) {  // absurdly nested links: the inner ones are plain text
            ++ignoredLinks_;
            return;
        }
        Link link;
        link.href.assign(attr(tag, "href"));
        link.textStart = glyphs_.size();
        // Plain links are not underlined and get no address behind them. Links in a table are
        // among them, since the address would widen the cell.
        link.plain = link.href.empty() || link.href[0] == '#' || hasClass(tag, "mention") ||
                     hasClass(tag, "hashtag") || hasClass(tag, "hashtag-cooked") || hasClass(tag, "anchor") ||
                     hasClass(tag, "lightbox") || hasClass(tag, "mention-group") || inTable_;
        if (!link.plain) ++link_;
        // Plain links are pushed too, so that each end tag takes off the entry of its own start
        // tag.
        links_.push_back(std::move(link));
    }

    void endLink() {
        // Links beyond the limit are the innermost, so their end tags come first and must be used
        // up before the stack is touched.
        if (ignoredLinks_ > 0) {
            --ignoredLinks_;
            return;
        }
        if (links_.empty()) return;
        Link link = std::move(links_.back());
        links_.pop_back();
        if (link.plain) return;
        if (link_ > 0) --link_;
        // The text as written, to compare with the address.
        std::string shown;
        for (std::size_t k = std::min(link.textStart, glyphs_.size()); k < glyphs_.size(); ++k)
            shown.append(para_, glyphs_[k].off, glyphs_[k].len);
        std::string_view address = link.href;
        std::string_view bare = address;
        for (std::string_view scheme : {"https://", "http://", "mailto:"}) {
            if (bare.substr(0, scheme.size()) == scheme) bare.remove_prefix(scheme.size());
        }
        const std::string_view text = TrimSpace(shown);
        // Nothing was drawn for this link, for example because it held only an avatar, so the
        // address stands in for the text.
        if (text.empty() && link.textStart == glyphs_.size()) {
            appendText(address, kMuted);
            return;
        }
        // The address is left out when the text already shows it, with or without its scheme, and
        // also when only a final slash is missing: the text h/p matches a bare address of h/p/.
        if (text == address || text == bare || (!bare.empty() && bare.back() == '/' && text == bare.substr(0, bare.size() - 1)))
            return;
        // "…" cuts of long addresses that the forum shows as the text
        if (text.size() > 3 && text.substr(text.size() - 3) == "…" && bare.substr(0, text.size() - 3) == text.substr(0, text.size() - 3))
            return;
        // The space has no style, so the underline of the link text does not run on into it.
        pushGlyph(" ", ' ', 1, 0, Kind::Space);
        appendText(address, kMuted);
    }

    void image(const HtmlToken& tag) {
        if (hasClass(tag, "avatar")) return;
        if (hasClass(tag, "emoji")) {
            std::string_view name = attr(tag, "title");
            if (name.empty()) name = attr(tag, "alt");
            std::string_view bare = name;
            // Takes ":smile:" to "smile". The size test keeps a lone colon from being read as both
            // ends.
            if (bare.size() >= 2 && bare.front() == ':' && bare.back() == ':') bare = bare.substr(1, bare.size() - 2);
            const std::string_view emoji = EmojiForName(bare);
            if (!emoji.empty()) {
                // An emoji takes the surrounding style, as it is part of the sentence. A name
                // without a known emoji is written between colons instead.
                appendText(emoji, style());
            } else if (!bare.empty()) {
                std::string text = ":";
                text.append(bare);
                text += ':';
                appendText(text, style());
            }
            return;
        }
        const std::string_view alt = TrimSpace(attr(tag, "alt"));
        std::string text = alt.empty() ? "[图片]" : "[图片: ";
        if (!alt.empty()) {
            text.append(alt);
            text += ']';
        }
        appendText(text, kMuted);
    }

    // ---- code blocks

    void endPre() {
        inPre_ = false;
        std::string_view body = preText_;
        if (!body.empty() && body.front() == '\n') body.remove_prefix(1);
        while (!body.empty() && body.back() == '\n') body.remove_suffix(1);
        // Four columns go to the indent that each code line starts with.
        const int avail = available() - 4;
        std::string line;
        std::size_t start = 0;
        // The comparison includes the size so that the last line, which has no line break after
        // it, is written. For "a", nl is 1 and start becomes 2, which ends the loop; an empty body
        // gives one line.
        while (start <= body.size()) {
            std::size_t nl = body.find('\n', start);
            if (nl == std::string_view::npos) nl = body.size();
            line.clear();
            line += "    ";
            std::string clean;
            const std::string_view raw = body.substr(start, nl - start);
            for (std::size_t i = 0; i < raw.size();) {
                char32_t cp;
                const std::size_t len = DecodeUTF8(raw, i, cp);
                // Tabs become four spaces, whatever the column, because the width of a real tab
                // could not be measured. The other control characters are replaced as in running
                // text. Cleaning comes before truncation, so the cut is measured on what is really
                // shown.
                if (raw[i] == '\t') clean += "    ";
                else if (len == 1 && static_cast<unsigned char>(raw[i]) >= 0x80) clean += kReplacement;
                else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || IsFormatControl(cp)) clean += kReplacement;
                else clean.append(raw.substr(i, len));
                i += len;
            }
            // Long code lines are cut, not wrapped.
            line += TruncateDisplay(clean, std::max(avail, 1), ambiguous_);
            emitText(line, kCode);
            start = nl + 1;
        }
        preText_.clear();
        blankDue_ = true;
    }

    // ---- tables

    void endCell() {
        // Called at each place where a cell may end, so it has to do nothing when none is open.
        if (!inCell_) return;
        inCell_ = false;
        std::string cell;
        std::size_t n = glyphs_.size();
        while (n > 0 && glyphs_[n - 1].kind != Kind::Char) --n;
        std::size_t i = 0;
        while (i < n && glyphs_[i].kind != Kind::Char) ++i;
        // Only the characters are kept; the styles of the glyphs are dropped, and endTable styles
        // whole rows.
        for (; i < n; ++i) cell.append(para_, glyphs_[i].off, glyphs_[i].len);
        glyphs_.clear();
        para_.clear();
        if (rows_.empty()) {
            rows_.emplace_back();
            rowIsHeader_.push_back(false);
        }
        // Cells beyond 256 in a row are dropped, which bounds the number of columns and the
        // padding added to each line.
        if (rows_.back().size() < 256) rows_.back().push_back(std::move(cell));
    }

    void endTable() {
        endCell();
        inTable_ = false;
        inHead_ = false;
        std::size_t columns = 0;
        for (const auto& row : rows_) columns = std::max(columns, row.size());
        // Without a single cell there is nothing to draw, and the code below relies on at least
        // one column.
        if (columns == 0) {
            rows_.clear();
            rowIsHeader_.clear();
            return;
        }
        std::vector<int> widths(columns, 0);
        for (const auto& row : rows_) {
            for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], DisplayWidth(row[c], ambiguous_));
        }
        const int avail = available();
        // Two spaces stand between neighbouring columns.
        const int gaps = 2 * static_cast<int>(columns - 1);
        auto total = [&] {
            int t = gaps;
            for (int w : widths) t += w;
            return t;
        };
        // Narrow the widest columns to one common cap, the largest that lets the table fit (not below 3).
        if (total() > avail) {
            const int widest = *std::max_element(widths.begin(), widths.end());
            auto fits = [&](int cap) {
                int t = gaps;
                for (int w : widths) t += std::min(w, cap);
                return t <= avail;
            };
            // With widths 30, 5 and 12 and 40 columns available, the gaps take 4 and the total is
            // 51. The search tries 17, 24, 20, 18 and 19 and ends at 19, since 19 + 5 + 12 + 4 is
            // 40; only the first column shrinks.
            int lo = 3, hi = widest;  // the answer lies in [lo, hi]; lo when nothing fits
            while (lo < hi) {
                // Rounded up, because lo = mid would otherwise repeat forever once hi is lo + 1.
                const int mid = lo + (hi - lo + 1) / 2;
                if (fits(mid)) lo = mid;
                else hi = mid - 1;
            }
            for (int& w : widths) w = std::min(w, lo);
        }
        std::string line;
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            const auto& row = rows_[r];
            line.clear();
            for (std::size_t c = 0; c < columns; ++c) {
                // Rows may be shorter than the widest one; their missing cells are drawn empty so
                // the columns stay aligned.
                const std::string_view cell = c < row.size() ? std::string_view(row[c]) : std::string_view();
                if (c + 1 < columns) {
                    line += PadRightDisplay(cell, widths[c], ambiguous_);
                    line += "  ";
                } else {
                    line += TruncateDisplay(cell, widths[c], ambiguous_);
                }
            }
            while (!line.empty() && line.back() == ' ') line.pop_back();
            // Needed when even the smallest cap is too wide: 40 columns of 3 plus the gaps take
            // 198, so the line itself is cut.
            if (DisplayWidth(line, ambiguous_) > avail) line = TruncateDisplay(line, avail, ambiguous_);
            const bool header = rowIsHeader_[r];
            emitText(line, header ? kBold : 0);
            // The rule goes under the last of several header rows in sequence, not under each.
            // total() reads the widths after narrowing, so the rule is as wide as the drawn table.
            if (header && (r + 1 == rows_.size() || !rowIsHeader_[r + 1])) {
                std::string rule;
                const int ruleWidth = std::min(total(), avail);
                const int dash = DisplayWidth("─", ambiguous_);
                for (int w = 0; w + dash <= ruleWidth; w += dash) rule += "─";
                emitText(rule, kMuted);
            }
        }
        rows_.clear();
        rowIsHeader_.clear();
        blankDue_ = true;
    }

    const int width_;
    const bool styled_;
    const AmbiguousWidth ambiguous_;
    // Must stay declared after ambiguous_: members are initialised in order of declaration and
    // this one reads it.
    const int barWidth_ = DisplayWidth("│ ", ambiguous_);

    std::string out_;
    int lines_ = 0;
    bool blankDue_ = false;

    std::string para_;
    std::vector<Glyph> glyphs_;

    int bold_ = 0, italic_ = 0, strike_ = 0, code_ = 0, link_ = 0;
    std::vector<Level> levels_;
    std::vector<List> lists_;
    // Open items over all lists; compared with the size of lists_ to tell whether the innermost
    // list has an open item.
    std::size_t listItemDepth_ = 0;
    std::vector<Link> links_;
    int ignoredLinks_ = 0;

    // Not empty while an element is being skipped. It holds a copy because the name in a token is
    // valid only until the next token is read.
    std::string skipName_;
    int skipDepth_ = 0;
    bool quoteTitle_ = false;
    bool afterAuthor_ = false;
    std::string titleText_;  // the text of a quote's header

    bool inPre_ = false;
    std::string preText_;

    bool inTable_ = false;
    bool inCell_ = false;
    bool inHead_ = false;
    std::vector<std::vector<std::string>> rows_;
    std::vector<bool> rowIsHeader_;
    std::size_t headerRows_ = 0;
};

}  // namespace

std::string RenderPost(std::string_view html, const PostRenderOptions& options) { return Renderer(options).Run(html); }

std::string DecodeTitle(std::string_view fancyTitle) {
    HtmlTokenizerOptions options;
    // With the switch on, a title that mentions a tag such as textarea would turn the tags after
    // it into text. Off, they are recognised and dropped, so "A &amp; <b>B</b>" gives "A & B".
    options.switchRawText = false;
    HtmlTokenizer tokenizer(fancyTitle, options);
    std::string text;
    for (;;) {
        const HtmlToken& token = tokenizer.Next();
        if (token.type == HtmlTokenType::EndOfInput) break;
        if (token.type == HtmlTokenType::Text) text.append(token.data);
    }
    return collapseWhitespace(text);
}

std::string SmallActionText(std::string_view actionCode, std::string_view who, std::string_view target) {
    struct Action {
        std::string_view code;
        std::string_view text;  // after the actor's name; "{}" is the target
    };
    // The number of entries is fixed in the type. More entries do not compile; fewer would leave
    // entries with an empty code, which an empty actionCode would match.
    static constexpr std::array<Action, 30> kActions{{
        {"closed.enabled", "关闭了话题"},
        {"closed.disabled", "重新打开了话题"},
        {"autoclosed.enabled", "话题已自动关闭"},
        {"autoclosed.disabled", "话题已自动打开"},
        {"archived.enabled", "归档了话题"},
        {"archived.disabled", "取消归档了话题"},
        {"pinned.enabled", "置顶了话题"},
        {"pinned.disabled", "取消置顶了话题"},
        {"pinned_globally.enabled", "全站置顶了话题"},
        {"pinned_globally.disabled", "取消全站置顶了话题"},
        {"banner.enabled", "将话题设为横幅"},
        {"banner.disabled", "取消了话题的横幅"},
        {"visible.enabled", "公开了话题"},
        {"visible.disabled", "隐藏了话题"},
        {"split_topic", "拆分了话题"},
        {"invited_user", "邀请了 {}"},
        {"invited_group", "邀请了群组 {}"},
        {"removed_user", "移除了 {}"},
        {"removed_group", "移除了群组 {}"},
        {"user_left", "离开了对话"},
        {"public_topic", "将话题转为公开话题"},
        {"private_topic", "将话题转为私信"},
        {"open_topic", "将话题转为公开话题"},
        {"forwarded", "转发了邮件"},
        {"tags_changed", "修改了标签"},
        {"category_changed", "修改了分类"},
        {"autobumped", "话题已自动顶起"},
        {"closed.enabled_after", "关闭了话题"},
        {"autoclosed.enabled_after", "话题已自动关闭"},
        {"unlisted.enabled", "隐藏了话题"},
    }};
    // A code missing from the table is shown as it stands, followed by the target if there is one,
    // so a new kind of action still leaves a readable line.
    std::string_view text = actionCode;
    bool known = false;
    for (const Action& a : kActions) {
        if (a.code == actionCode) {
            text = a.text;
            known = true;
            break;
        }
    }
    std::string out(who);
    if (!out.empty()) out += ' ';
    if (!known) {
        out.append(text);
        if (!target.empty()) {
            out += ' ';
            out.append(target);
        }
        return out;
    }
    const std::size_t hole = text.find("{}");
    if (hole == std::string_view::npos) {
        out.append(text);
        return out;
    }
    // For "invited_user" with the actor a and the target b, the result is "a 邀请了 b". With an empty
    // target the text would end in the space before the hole, which the trimming below removes.
    out.append(text.substr(0, hole));
    out.append(target);
    out.append(text.substr(hole + 2));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool StylesFromEnvironment() {
    const char* noColor = std::getenv("NO_COLOR");
    // An empty NO_COLOR counts as not set. A missing TERM leaves styles on; only the exact value
    // "dumb" turns them off.
    if (noColor != nullptr && *noColor != '\0') return false;
    const char* term = std::getenv("TERM");
    return !(term != nullptr && std::string_view(term) == "dumb");
}

}  // namespace lm::render
