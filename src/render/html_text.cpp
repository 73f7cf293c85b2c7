#include "render/html_text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

namespace lm::render {
namespace {

// ASCII white space, and the lead bytes of the multi-byte white space characters.
enum : std::uint8_t { kOther = 0, kAsciiSpace = 1, kMaybeSpace = 2 };

constexpr std::array<std::uint8_t, 256> makeClasses() {
    std::array<std::uint8_t, 256> classes{};
    for (unsigned char c : {'\t', '\n', '\v', '\f', '\r', ' '}) classes[c] = kAsciiSpace;
    for (unsigned char c : {0xC2, 0xE1, 0xE2, 0xE3}) classes[c] = kMaybeSpace;
    return classes;
}
constexpr std::array<std::uint8_t, 256> kClasses = makeClasses();

// Bytes of the white space character that starts at p, or 0.
std::size_t spaceAt(const char* p, const char* end) {
    const auto c = static_cast<unsigned char>(*p);
    const std::uint8_t cls = kClasses[c];
    if (cls != kMaybeSpace) return cls;
    const std::ptrdiff_t left = end - p;
    const auto b1 = left > 1 ? static_cast<unsigned char>(p[1]) : 0;
    if (c == 0xC2) return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;  // U+0085, U+00A0
    if (left < 3) return 0;
    const auto b2 = static_cast<unsigned char>(p[2]);
    switch (c) {
        case 0xE1:  // U+1680
            return (b1 == 0x9A && b2 == 0x80) ? 3 : 0;
        case 0xE2:  // U+2000..U+200A, U+2028, U+2029, U+202F; U+205F
            if (b1 == 0x80) return (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) && b2 >= 0x80 ? 3 : 0;
            return (b1 == 0x81 && b2 == 0x9F) ? 3 : 0;
        default:  // 0xE3: U+3000
            return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;
    }
}

// Bytes of the white space character that ends at end, or 0.
std::size_t spaceBefore(const char* begin, const char* end) {
    const std::ptrdiff_t len = end - begin;
    if (len == 0) return 0;
    const auto last = static_cast<unsigned char>(end[-1]);
    if (last < 0x80) return kClasses[last] == kAsciiSpace ? 1 : 0;
    if (len >= 2 && spaceAt(end - 2, end) == 2) return 2;
    if (len >= 3 && spaceAt(end - 3, end) == 3) return 3;
    return 0;
}

const char* skipSpace(const char* p, const char* end) {
    while (p < end) {
        const std::size_t n = spaceAt(p, end);
        if (n == 0) break;
        p += n;
    }
    return p;
}

const char* trimEnd(const char* begin, const char* end) {
    while (end > begin) {
        const std::size_t n = spaceBefore(begin, end);
        if (n == 0) break;
        end -= n;
    }
    return end;
}

// Appends text with white space collapsed; text starts and ends with characters that
// are not white space. Stretches that are already collapsed (words with single ASCII
// spaces between them) are copied in one piece.
void appendCollapsed(std::string& out, const char* p, const char* end) {
    const char* chunk = p;
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        const std::uint8_t cls = kClasses[c];
        if (cls == kOther) {
            ++p;
            continue;
        }
        // A space between words is already collapsed (p + 1 < end: the text ends with a
        // character that is not white space).
        if (c == ' ' && kClasses[static_cast<unsigned char>(p[1])] == kOther) {
            p += 2;
            continue;
        }
        const std::size_t n = cls == kAsciiSpace ? 1 : spaceAt(p, end);
        if (n == 0) {
            ++p;
            continue;
        }
        if (c == ' ' && spaceAt(p + 1, end) == 0) {
            p += 2;
            continue;
        }
        out.append(chunk, static_cast<std::size_t>(p - chunk));
        p = skipSpace(p + n, end);
        out.push_back(' ');
        chunk = p;
    }
    out.append(chunk, static_cast<std::size_t>(p - chunk));
}

// cleanupText over out, in place: lines only ever shrink, so the write position never
// passes the read position.
void cleanupInPlace(std::string& out) {
    char* const base = out.data();
    const char* const end = base + out.size();
    char* w = base;
    const char* line = base;
    bool first = true;
    bool previousBlank = false;
    for (;;) {
        const auto* nl = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
        const char* lineEnd = nl == nullptr ? end : nl;
        const char* kept = trimEnd(line, lineEnd);
        const bool blank = kept == line;
        if (!(blank && previousBlank)) {
            if (!first) *w++ = '\n';
            const auto len = static_cast<std::size_t>(kept - line);
            if (w != line && len != 0) std::memmove(w, line, len);
            w += len;
            first = false;
        }
        previousBlank = blank;
        if (nl == nullptr) break;
        line = nl + 1;
    }
    out.resize(static_cast<std::size_t>(w - base));
}

// Rough frequency rank of bytes in post text: higher is more common. A search looks for
// the needle's least common byte with memchr and compares only around its hits.
constexpr std::array<std::uint8_t, 256> makeByteRanks() {
    std::array<std::uint8_t, 256> rank{};
    for (auto& r : rank) r = 20;  // punctuation, controls
    for (int c = 0x80; c < 0x100; ++c) rank[static_cast<std::size_t>(c)] = 60;
    for (int c = '0'; c <= '9'; ++c) rank[static_cast<std::size_t>(c)] = 80;
    for (int c = 'A'; c <= 'Z'; ++c) rank[static_cast<std::size_t>(c)] = 70;
    const char* byFrequency = "etaoinsrhldcumfpgwybvkxjqz";
    for (int i = 0; byFrequency[i] != '\0'; ++i) rank[static_cast<unsigned char>(byFrequency[i])] = static_cast<std::uint8_t>(200 - 3 * i);
    rank[' '] = 255;
    rank['\n'] = 150;
    rank['/'] = 110;
    rank['.'] = 100;
    return rank;
}
constexpr std::array<std::uint8_t, 256> kByteRanks = makeByteRanks();

bool contains(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return true;
    if (needle.size() > haystack.size()) return false;
    std::size_t pivot = 0;
    for (std::size_t i = 1; i < needle.size(); ++i) {
        if (kByteRanks[static_cast<unsigned char>(needle[i])] < kByteRanks[static_cast<unsigned char>(needle[pivot])]) pivot = i;
    }
    // A match starts at most at haystack.size() - needle.size(), so its pivot byte lies in
    // [pivot, last].
    const char* p = haystack.data() + pivot;
    const char* const last = haystack.data() + (haystack.size() - needle.size()) + pivot;
    while (p <= last) {
        const auto* hit = static_cast<const char*>(std::memchr(p, needle[pivot], static_cast<std::size_t>(last - p) + 1));
        if (hit == nullptr) return false;
        if (std::memcmp(hit - pivot, needle.data(), needle.size()) == 0) return true;
        p = hit + 1;
    }
    return false;
}

// Which 8-byte sequences start at the multiples of 4 in a growing text, as a Bloom filter
// of one hash. An occurrence of a needle of kMinNeedle bytes or more covers such a
// sequence at every offset of one residue class mod 4 within the needle; a needle for
// which every residue class has an offset whose sequence the filter lacks cannot occur.
// Sampling every fourth position keeps indexing cheap next to one scan of the text.
class GramFilter {
public:
    static constexpr std::size_t kGram = 8;
    static constexpr std::size_t kStride = 4;
    static constexpr std::size_t kMinNeedle = kGram + kStride - 1;

    // Indexes the text added since the last call; text only grows.
    void Update(std::string_view text) {
        if (text.size() > bits_.size() * 64) {  // keep at least four bits per indexed position
            std::size_t words = bits_.empty() ? 64 : bits_.size();
            while (text.size() > words * 64) words *= 2;
            bits_.assign(words, 0);
            shift_ = 64;
            for (std::size_t n = words * 64; n > 1; n >>= 1) --shift_;
            next_ = 0;
        }
        for (; next_ + kGram <= text.size(); next_ += kStride) {
            const std::uint64_t h = hash(text.data() + next_);
            bits_[h >> 6] |= std::uint64_t{1} << (h & 63);
        }
    }

    // False only if needle (kMinNeedle bytes or longer) certainly does not occur in the text.
    bool MayContain(std::string_view needle) const {
        for (std::size_t residue = 0; residue < kStride; ++residue) {
            bool all = true;
            for (std::size_t j = residue; j + kGram <= needle.size() && all; j += kStride) {
                const std::uint64_t h = hash(needle.data() + j);
                all = (bits_[h >> 6] & (std::uint64_t{1} << (h & 63))) != 0;
            }
            if (all) return true;
        }
        return false;
    }

private:
    std::uint64_t hash(const char* p) const {
        std::uint64_t v;
        std::memcpy(&v, p, kGram);
        return (v * 0x9E3779B97F4A7C15u) >> shift_;
    }

    std::vector<std::uint64_t> bits_;
    int shift_ = 64;
    std::size_t next_ = 0;  // the next position to index
};

class Converter {
public:
    explicit Converter(std::size_t size) { out_.reserve(size); }

    std::string Run(std::string_view html) {
        HtmlTokenizer tokenizer(html);
        for (;;) {
            const HtmlToken& token = tokenizer.Next();
            switch (token.type) {
                case HtmlTokenType::Text:
                    writeText(token.data);
                    break;
                case HtmlTokenType::StartTag:
                    startTag(token);
                    break;
                case HtmlTokenType::EndTag:
                    endTag(token.data);
                    break;
                case HtmlTokenType::Comment:
                case HtmlTokenType::Doctype:
                    break;
                case HtmlTokenType::EndOfInput:
                    return finish();
            }
        }
    }

private:
    bool endsWith(std::string_view suffix) const {
        return out_.size() >= suffix.size() && std::string_view(out_).substr(out_.size() - suffix.size()) == suffix;
    }

    void ensureNewline() {
        if (!out_.empty() && out_.back() == '\n') return;
        out_.push_back('\n');
        needSpace_ = false;
    }

    void ensureBlankLine() {
        if (out_.empty() || endsWith("\n\n")) return;
        if (out_.back() != '\n') out_.push_back('\n');
        out_.push_back('\n');
        needSpace_ = false;
    }

    void writeText(std::string_view text) {
        if (text.empty()) return;
        if (inPre_) {
            out_.append(text);
            return;
        }
        const char* end = text.data() + text.size();
        const char* p = skipSpace(text.data(), end);
        if (p == end) return;
        end = trimEnd(p, end);
        if (needSpace_ && !out_.empty() && out_.back() != '\n') out_.push_back(' ');
        if (inBlockquote_ && !out_.empty() && out_.back() == '\n') out_.append("> ");
        appendCollapsed(out_, p, end);
        needSpace_ = true;
    }

    // writeText of prefix + value + suffix, as one run of text.
    void writeWrapped(char prefix, std::string_view value, char suffix) {
        scratch_.clear();
        scratch_.push_back(prefix);
        scratch_.append(value);
        scratch_.push_back(suffix);
        writeText(scratch_);
    }

    enum class Tag { Other, Block, Br, Li, Blockquote, Pre, Code, A, Img };

    static Tag classify(std::string_view name) {
        switch (name.size()) {
            case 1:
                if (name[0] == 'p') return Tag::Block;
                if (name[0] == 'a') return Tag::A;
                return Tag::Other;
            case 2:
                if (name == "br") return Tag::Br;
                if (name == "li") return Tag::Li;
                return Tag::Other;
            case 3:
                if (name == "div") return Tag::Block;
                if (name == "pre") return Tag::Pre;
                if (name == "img") return Tag::Img;
                return Tag::Other;
            case 4:
                return name == "code" ? Tag::Code : Tag::Other;
            case 7:
                return (name == "article" || name == "section") ? Tag::Block : Tag::Other;
            case 10:
                return name == "blockquote" ? Tag::Blockquote : Tag::Other;
            default:
                return Tag::Other;
        }
    }

    void startTag(const HtmlToken& tag) {
        switch (classify(tag.data)) {
            case Tag::Block:
                ensureBlankLine();
                break;
            case Tag::Br:
                ensureNewline();
                break;
            case Tag::Li:
                ensureNewline();
                out_.append("- ");
                break;
            case Tag::Blockquote:
                ensureBlankLine();
                inBlockquote_ = true;
                out_.append("> ");
                break;
            case Tag::Pre:
                ensureBlankLine();
                out_.append("```\n");
                inPre_ = true;
                break;
            case Tag::Code:
                if (!inPre_) out_.push_back('`');
                break;
            case Tag::A:
                if (links_.size() == linkDepth_) links_.emplace_back();
                links_[linkDepth_++].assign(attr(tag, "href"));
                linkStart_ = out_.size();
                break;
            case Tag::Img: {
                const std::string_view alt = attr(tag, "alt");
                if (!alt.empty()) writeWrapped('[', alt, ']');
                writeText(attr(tag, "src"));
                break;
            }
            case Tag::Other:
                break;
        }
    }

    void endTag(std::string_view name) {
        switch (classify(name)) {
            case Tag::Block:
            case Tag::Li:
                ensureNewline();
                break;
            case Tag::Blockquote:
                inBlockquote_ = false;
                ensureBlankLine();
                break;
            case Tag::Pre:
                if (out_.empty() || out_.back() != '\n') out_.push_back('\n');
                out_.append("```");
                inPre_ = false;
                ensureBlankLine();
                break;
            case Tag::Code:
                if (!inPre_) out_.push_back('`');
                break;
            case Tag::A: {
                if (linkDepth_ == 0) break;
                const std::string& address = links_[--linkDepth_];
                if (address.empty() || written(address)) break;
                writeWrapped('<', address, '>');
                // Now in the output, unless white space in it was collapsed.
                if (contains(out_.size() - std::min(out_.size(), address.size() + 1), address)) known_.insert(address);
                break;
            }
            case Tag::Br:
            case Tag::Img:
            case Tag::Other:
                break;
        }
    }

    // Whether the address stands anywhere in the output so far. The output only grows
    // until the end, so an address once found stays found and is remembered. The link's
    // own text is searched first, where a link that shows its address has it; the rest of
    // the output only when the filter cannot rule the address out.
    bool written(const std::string& address) {
        if (known_.count(address) != 0) return true;
        const std::size_t tail = linkStart_ > address.size() ? linkStart_ - address.size() : 0;
        bool found = contains(tail, address);
        if (!found && tail > 0) {
            if (address.size() >= GramFilter::kMinNeedle) {
                grams_.Update(out_);
                if (!grams_.MayContain(address)) return false;
            }
            found = contains(0, address);
        }
        if (found) known_.insert(address);
        return found;
    }

    bool contains(std::size_t from, std::string_view text) const {
        return render::contains(std::string_view(out_).substr(from), text);
    }

    std::string finish() {
        const char* begin = out_.data();
        const char* first = skipSpace(begin, begin + out_.size());
        if (first != begin) out_.erase(0, static_cast<std::size_t>(first - begin));
        cleanupInPlace(out_);
        out_.resize(static_cast<std::size_t>(trimEnd(out_.data(), out_.data() + out_.size()) - out_.data()));
        return std::move(out_);
    }

    std::string out_;
    bool inPre_ = false;
    bool inBlockquote_ = false;
    bool needSpace_ = false;
    std::vector<std::string> links_;  // slots are reused; linkDepth_ are in use
    std::size_t linkDepth_ = 0;
    std::size_t linkStart_ = 0;  // output size at the last opening a
    std::string scratch_;
    std::unordered_set<std::string> known_;  // addresses found in the output
    GramFilter grams_;                        // of the output, brought up to date before a search
};

}  // namespace

std::string HTMLToText(std::string_view html) { return Converter(html.size()).Run(html); }

std::string collapseWhitespace(std::string_view text) {
    std::string out;
    const char* end = text.data() + text.size();
    const char* p = skipSpace(text.data(), end);
    appendCollapsed(out, p, trimEnd(p, end));
    return out;
}

std::string cleanupText(std::string_view text) {
    std::string out(text);
    cleanupInPlace(out);
    return out;
}

std::string_view attr(const HtmlToken& tag, std::string_view name) {
    for (const HtmlAttribute& attribute : tag.attributes) {
        if (attribute.name == name) return attribute.value;
    }
    return {};
}

}  // namespace lm::render
