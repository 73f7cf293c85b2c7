// Terminal input is outside input: arbitrary bytes, split anywhere, must decode to the
// same keys as in one read, never yield a typed character that carries a control
// character, and, fed to the text widgets, never break their exact view widths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/terminal_text.hpp"
#include "render/display.hpp"
#include "tui/runtime/keys.hpp"
#include "tui/widgets/text_area.hpp"
#include "tui/widgets/text_input.hpp"

namespace {

using namespace lm::tui;

// Reduces decoded messages to strings so that two decodings can be compared directly. The prefix
// keeps a typed character, a named key and a paste with the same text apart; other message types
// are left out. A key without a name, or a printable one that SafeLine would alter, aborts here.
std::vector<std::string> describe(const std::vector<Msg>& msgs) {
    std::vector<std::string> out;
    for (const auto& m : msgs) {
        if (const auto* k = m.As<KeyMsg>()) {
            if (k->Name.empty()) std::abort();
            if (k->Printable && lm::SafeLine(k->Name) != k->Name) std::abort();
            out.push_back((k->Printable ? "t:" : "k:") + k->Name);
        } else if (const auto* p = m.As<PasteMsg>()) {
            out.push_back("p:" + p->Text);
        }
    }
    return out;
}

// Counts newlines plus one: "ab\ncd" is two lines, and a trailing newline adds an empty line,
// which fails for a non-zero width.
void checkLines(const std::string& view, int width, int lines) {
    int n = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = view.find('\n', start);
        const std::string_view line = std::string_view(view).substr(start, nl == std::string::npos ? nl : nl - start);
        if (lm::render::DisplayWidth(line) != width) std::abort();
        ++n;
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    if (n != lines) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // With size 5 the cut is 0 to 4 within 4 bytes of input, so either half may be empty.
    const std::size_t cut = data[0] % size;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    KeyDecoder whole;
    std::vector<Msg> a;
    whole.Feed(bytes, a);
    whole.Flush(a);

    KeyDecoder split;
    std::vector<Msg> b;
    split.Feed(bytes.substr(0, cut), b);
    split.Feed(bytes.substr(std::min(cut, bytes.size())), b);
    // Flushed only after both halves: a sequence broken by the cut has to stay pending until the
    // second Feed completes it.
    split.Flush(b);
    if (describe(a) != describe(b)) std::abort();

    widgets::TextInput input;
    input.SetWidth(12);
    input.CharLimit = 40;
    widgets::TextArea area;
    area.SetWidth(14);
    area.SetHeight(4);
    area.CharLimit = 200;
    (void)input.Focus();
    (void)area.Focus();
    for (const auto& m : a) {
        input.Update(m);
        area.Update(m);
    }
    // SetWidth(12) on the input gives a 14-column view, while the area's 14 is already its full
    // view width.
    checkLines(input.View(), 14, 1);
    checkLines(area.View(), 14, 4);
    if (lm::SafeText(area.Value()) != area.Value()) std::abort();
    return 0;
}
