#pragma once
// Terminal input bytes to key and paste messages.
//
// Feed bytes as they are read; complete keys come out at once. An escape sequence may
// arrive split over reads, so a trailing ESC (or an unfinished sequence) is held back:
// when no more input comes within the loop's short timeout, Flush() turns it into
// "esc" (or "alt+[" …). Unknown sequences are swallowed whole, never typed as text.
// Bracketed paste (ESC [200~ … ESC [201~) becomes one PasteMsg, up to 1 MiB kept.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tui/runtime/message.hpp"

namespace lm::tui {

class KeyDecoder {
public:
    // Appends the messages (KeyMsg or PasteMsg) completed by `bytes` to `out`.
    void Feed(std::string_view bytes, std::vector<Msg>& out);
    // True while bytes are held back waiting for the rest of a sequence.
    bool Pending() const { return !buf_.empty() && !inPaste_; }
    // True inside a bracketed paste whose end marker has not come yet.
    bool InPaste() const { return inPaste_; }
    // Ends the wait: held-back bytes become keys, and a paste whose end never came is
    // delivered as it stands, so a lost end marker cannot swallow all further keys.
    void Flush(std::vector<Msg>& out);

private:
    void decode(std::vector<Msg>& out, bool flushing);

    std::string buf_;
    bool inPaste_ = false;
    std::string paste_;
};

// The names of the keys in `bytes` decoded and flushed, for tests and tools.
std::vector<std::string> DecodeKeyNames(std::string_view bytes);

}  // namespace lm::tui
