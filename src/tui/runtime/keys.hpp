#pragma once
// Terminal input bytes to key and paste messages.
//
// Feed bytes as they are read; complete keys come out at once. An escape sequence may
// arrive split over reads, so a trailing ESC (or an unfinished sequence) is held back:
// when no more input comes within the loop's short timeout, Flush() turns it into
// "esc" (or "alt+[" …). Unknown sequences are swallowed whole, never typed as text.
// Bracketed paste (ESC [200~ … ESC [201~) becomes one PasteMsg, up to 1 MiB kept; pasted
// bytes never become keys: a paste whose end has not come when the loop gives up waiting is
// delivered as it stands, and what follows is dropped up to its end marker. A character
// split across reads waits for its last bytes; an escape sequence that runs on past any
// key's length is swallowed to its end.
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
    bool Pending() const;
    // True inside a bracketed paste whose end marker has not come yet.
    bool InPaste() const { return inPaste_; }
    // Ends the wait: held-back escape bytes become keys, and a paste whose end has not come
    // is delivered as it stands (the rest of it is then dropped up to the end marker).
    void Flush(std::vector<Msg>& out);

private:
    void decode(std::vector<Msg>& out, bool flushing);

    std::string buf_;
    bool inPaste_ = false;
    bool dropPaste_ = false;  // after a paste cut short: bytes up to its end marker are dropped
    bool skipCSI_ = false;    // inside an overlong CSI sequence: dropped to its final byte
    std::string paste_;
};

// The names of the keys in `bytes` decoded and flushed, for tests and tools.
std::vector<std::string> DecodeKeyNames(std::string_view bytes);

}  // namespace lm::tui
