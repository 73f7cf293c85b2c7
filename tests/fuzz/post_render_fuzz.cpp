// Renders arbitrary bytes as a post for the reader and checks what the renderer promises: no line
// wider than the width, and no byte a terminal acts on but the renderer's own SGR sequences.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "render/display.hpp"
#include "render/post_render.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int width = 10 + data[0] % 100;
    const bool styled = (data[0] & 0x80) != 0;
    const std::string_view html(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string out = lm::render::RenderPost(html, {.width = width, .styled = styled,
                                                          .ambiguous = lm::render::AmbiguousWidth::Narrow});
    std::size_t start = 0;
    while (start <= out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = lm::render::stripANSI(std::string_view(out).substr(start, end - start));
        check(lm::render::DisplayWidth(line, lm::render::AmbiguousWidth::Narrow) <= width);
        for (unsigned char c : line) check(c >= 0x20 && c != 0x7F);
        start = end + 1;
    }
    check(styled || out.find('\x1b') == std::string::npos);
    (void)lm::render::DecodeTitle(html);
    return 0;
}
