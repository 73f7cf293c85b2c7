// Converts arbitrary bytes with HTMLToText and checks what the conversion promises: no
// more than one blank line in a row, no white space at either end or at the end of any
// line (the result is a fixed point of cleanupText), and collapseWhitespace idempotent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "render/html_text.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool startsWithSpace(const std::string& s) { return lm::render::collapseWhitespace("y" + s).substr(0, 2) == "y "; }

bool endsWithSpace(const std::string& s) {
    const std::string t = lm::render::collapseWhitespace(s + "y");
    return t.size() >= 2 && t.compare(t.size() - 2, 2, " y") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    const std::string text = lm::render::HTMLToText(html);
    check(text.find("\n\n\n") == std::string::npos);
    check(!startsWithSpace(text));
    check(!endsWithSpace(text));
    check(lm::render::cleanupText(text) == text);

    const std::string collapsed = lm::render::collapseWhitespace(html);
    check(lm::render::collapseWhitespace(collapsed) == collapsed);
    check(collapsed.find("  ") == std::string::npos);
    return 0;
}
