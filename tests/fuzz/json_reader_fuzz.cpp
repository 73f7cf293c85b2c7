// The streaming decoder against a tree parser on arbitrary bytes: both must agree on what is JSON (after
// bad UTF-8 in strings becomes U+FFFD, which the decoder does by itself), except where the decoder stops
// at one of its limits or the text holds a NUL byte; what it accepts as a free-form value must encode and decode back to the same
// value; and decoding into records must fail cleanly on anything else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/codec.hpp"

namespace {

std::string repairedUtf8(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = lm::model::Utf8SequenceLength(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

bool isLimit(const std::string& message) {
    return message.find("exceeded max depth") != std::string::npos ||
           message.find("too many values") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = lm::model::DecodeJSON<lm::model::JsonValue>(text);
    // The tree parser takes a NUL byte outside a string for the end of the text; the decoder, like the
    // grammar, refuses it. Texts with NUL bytes are compared on nothing but clean failure.
    if (text.find('\0') == std::string_view::npos) {
        const bool accepted = nlohmann::json::accept(repairedUtf8(text));
        if (decoded && !accepted) std::abort();
        if (!decoded && accepted && !isLimit(decoded.error().message)) std::abort();
    }
    if (decoded) {
        auto encoded = lm::model::EncodeJSON(*decoded);
        if (encoded) {
            auto again = lm::model::DecodeJSON<lm::model::JsonValue>(*encoded);
            if (!again || !(*again == *decoded)) std::abort();
        }
    }
    (void)lm::model::DecodeJSON<lm::model::TopicDetail>(text);
    (void)lm::model::DecodeJSON<lm::model::NotificationsResponse>(text);
    return 0;
}
