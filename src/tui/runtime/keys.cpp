#include "tui/runtime/keys.hpp"

namespace lm::tui {

void KeyDecoder::Feed(std::string_view bytes, std::vector<Msg>& out) {
    buf_ += bytes;
    decode(out, false);
}
void KeyDecoder::Flush(std::vector<Msg>& out) { decode(out, true); }
void KeyDecoder::decode(std::vector<Msg>&, bool) { buf_.clear(); }

std::vector<std::string> DecodeKeyNames(std::string_view bytes) {
    KeyDecoder d;
    std::vector<Msg> msgs;
    d.Feed(bytes, msgs);
    d.Flush(msgs);
    std::vector<std::string> names;
    for (const auto& m : msgs)
        if (const auto* k = m.As<KeyMsg>()) names.push_back(k->Name);
    return names;
}

}  // namespace lm::tui
