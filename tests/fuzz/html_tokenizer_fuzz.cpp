// Tokenizes arbitrary bytes from any initial state and checks the token stream's
// promises: text runs are maximal and non-empty, names are non-empty and lower-case,
// attributes unique, and the end of input comes within a bounded number of tokens and
// stays. Input: byte 0 picks the initial state and the raw-text switch, the rest is HTML.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "render/html_tokenizer.hpp"

namespace {

using namespace lm::render;

void check(bool ok) {
    if (!ok) std::abort();
}

bool lowerCase(std::string_view name) {
    for (const char c : name) {
        if (c >= 'A' && c <= 'Z') return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto state = static_cast<HtmlTokenizerState>(data[0] % 6);
    const bool switchRawText = (data[0] & 0x80) != 0;
    const std::string_view html(reinterpret_cast<const char*>(data + 1), size - 1);
    HtmlTokenizer tokenizer(html, HtmlTokenizerOptions{.switchRawText = switchRawText});
    tokenizer.SetState(state);
    if (data[0] & 0x40) tokenizer.SetLastStartTag("script");

    bool previousText = false;
    std::size_t tokens = 0;
    for (;; ++tokens) {
        check(tokens <= html.size() + 1);
        const HtmlToken& t = tokenizer.Next();
        if (t.type == HtmlTokenType::EndOfInput) break;
        const bool text = t.type == HtmlTokenType::Text;
        check(!(text && previousText));
        previousText = text;
        if (text) check(!t.data.empty());
        if (t.type == HtmlTokenType::StartTag || t.type == HtmlTokenType::EndTag) {
            check(!t.data.empty() && lowerCase(t.data));
            for (std::size_t i = 0; i < t.attributes.size(); ++i) {
                check(!t.attributes[i].name.empty() && lowerCase(t.attributes[i].name));
                for (std::size_t j = 0; j < i; ++j) check(t.attributes[i].name != t.attributes[j].name);
            }
        }
        if (t.type == HtmlTokenType::Doctype) check(lowerCase(t.data));
    }
    check(tokenizer.Next().type == HtmlTokenType::EndOfInput);
    return 0;
}
