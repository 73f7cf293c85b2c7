// Decodes arbitrary bytes as forum replies, and re-encodes what decodes: the decoder must fail
// cleanly on anything it cannot read, and what it accepts must encode and decode back to the
// same JSON text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/json.hpp"

namespace {

template <class T>
void roundTrip(std::string_view text) {
    auto decoded = lm::model::DecodeJSON<T>(text);
    if (!decoded) return;
    auto encoded = lm::model::EncodeJSON(*decoded);
    if (!encoded) return;  // e.g. a number the writer refuses (NaN cannot arrive; huge years can)
    auto again = lm::model::DecodeJSON<T>(*encoded);
    if (!again) std::abort();
    auto encoded_again = lm::model::EncodeJSON(*again);
    if (!encoded_again || *encoded_again != *encoded) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    roundTrip<lm::model::TopicListResponse>(text);
    roundTrip<lm::model::TopicDetail>(text);
    roundTrip<lm::model::NotificationsResponse>(text);
    roundTrip<lm::model::SearchResponse>(text);
    roundTrip<lm::ForumError>(text);
    return 0;
}
