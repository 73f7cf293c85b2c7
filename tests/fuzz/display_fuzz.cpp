// Cuts, pads and wraps arbitrary bytes at arbitrary widths and checks what the display
// functions promise. Input: byte 0 picks the width (-2 to 61), bit 0 of byte 1 the
// ambiguous-width setting, the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "render/display.hpp"

namespace {

using lm::render::AmbiguousWidth;

void check(bool ok) {
    if (!ok) std::abort();
}

std::string withoutSpacesAndBreaks(std::string_view s) {
    std::string out;
    for (const char c : s) {
        if (c != ' ' && c != '\n') out += c;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int width = static_cast<int>(data[0] % 64) - 2;
    const auto setting = (data[1] & 1) ? AmbiguousWidth::Wide : AmbiguousWidth::Narrow;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    const bool narrow = setting == AmbiguousWidth::Narrow;
    const bool escapes = text.find('\x1b') != std::string_view::npos;
    const int ellipsis = lm::render::DisplayWidth("\xE2\x80\xA6", setting);

    const int measured = lm::render::DisplayWidth(text, setting);
    check(measured >= 0);
    check(measured <= 2 * static_cast<int>(text.size()));

    const std::string cut = lm::render::TruncateDisplay(text, width, setting);
    const std::string padded = lm::render::PadRightDisplay(text, width, setting);
    const std::string wrapped = lm::render::WrapDisplay(text, width, setting);
    if (width <= 0) {
        check(cut.empty() && padded.empty() && wrapped.empty());
        return 0;
    }

    if (measured <= width) {
        check(cut == text);
    } else if (ellipsis > width) {
        check(cut.empty());  // not even the ellipsis fits
    } else {
        check(cut.size() >= 3 && std::string_view(cut).substr(cut.size() - 3) == "\xE2\x80\xA6");
        check(lm::render::DisplayWidth(cut, setting) <= width - 1 + ellipsis);
    }

    // Spaces only ever follow the cut text.
    check(padded.compare(0, cut.size(), cut) == 0);
    check(padded.find_first_not_of(' ', cut.size()) == std::string::npos);
    if (narrow && !escapes) check(lm::render::DisplayWidth(padded, setting) <= width);

    // Wrapping drops spaces at the cuts and adds line breaks, nothing else.
    check(withoutSpacesAndBreaks(wrapped) == withoutSpacesAndBreaks(text));
    if (width >= 2) {
        std::string_view rest = wrapped;
        while (true) {
            const std::size_t newline = rest.find('\n');
            check(lm::render::DisplayWidth(rest.substr(0, newline), setting) <= width);
            if (newline == std::string_view::npos) break;
            rest.remove_prefix(newline + 1);
        }
    }

    std::size_t clusterEnd = 0;
    while (clusterEnd < text.size()) {
        const std::size_t next = lm::render::GraphemeClusterEnd(text, clusterEnd);
        check(next > clusterEnd && next <= text.size());
        clusterEnd = next;
    }
    return 0;
}
