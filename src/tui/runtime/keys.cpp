#include "tui/runtime/keys.hpp"

#include <cstdint>

#include "base/terminal_text.hpp"

namespace lm::tui {
namespace {

constexpr std::size_t kMaxPaste = 1 << 20;
// Parameter and intermediate bytes a CSI sequence may have before it counts as garbage: no
// key has more, and the held-back part of an unfinished one is rescanned on every read.
constexpr std::size_t kMaxSequence = 64;
constexpr std::string_view kPasteEnd = "\x1b[201~";

// Length of the UTF-8 sequence a lead byte announces; 0 for a byte that cannot lead.
std::size_t utf8Length(unsigned char b) {
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

KeyMsg named(std::string name) { return KeyMsg{std::move(name), false}; }

// The name of a C0 control byte or DEL.
std::string controlName(unsigned char b) {
    switch (b) {
        case 0x00: return "ctrl+@";
        case 0x08: return "ctrl+h";
        case 0x09: return "tab";
        case 0x0A:
        case 0x0D: return "enter";
        case 0x1B: return "esc";
        case 0x1C: return "ctrl+\\";
        case 0x1D: return "ctrl+]";
        case 0x1E: return "ctrl+^";
        case 0x1F: return "ctrl+_";
        case 0x7F: return "backspace";
        default: break;
    }
    if (b >= 0x01 && b <= 0x1A) return std::string("ctrl+") + static_cast<char>('a' + b - 1);
    return {};
}

// "ctrl+", "shift+", "alt+" … for the xterm modifier parameter (1 + bit mask).
std::string modifierPrefix(int mod) {
    if (mod <= 1) return {};
    const int bits = mod - 1;
    std::string p;
    if (bits & 4) p += "ctrl+";
    if (bits & 2) p += "alt+";
    if (bits & 1) p += "shift+";
    return p;
}

std::string tildeKey(int code) {
    switch (code) {
        case 1:
        case 7: return "home";
        case 2: return "insert";
        case 3: return "delete";
        case 4:
        case 8: return "end";
        case 5: return "pgup";
        case 6: return "pgdown";
        case 11: return "f1";
        case 12: return "f2";
        case 13: return "f3";
        case 14: return "f4";
        case 15: return "f5";
        case 17: return "f6";
        case 18: return "f7";
        case 19: return "f8";
        case 20: return "f9";
        case 21: return "f10";
        case 23: return "f11";
        case 24: return "f12";
        default: return {};
    }
}

std::string finalKey(char f) {
    switch (f) {
        case 'A': return "up";
        case 'B': return "down";
        case 'C': return "right";
        case 'D': return "left";
        case 'H': return "home";
        case 'F': return "end";
        case 'P': return "f1";
        case 'Q': return "f2";
        case 'R': return "f3";
        case 'S': return "f4";
        default: return {};
    }
}

// The key of a complete CSI sequence: parameter bytes `params`, final byte `f`. Empty
// for sequences that are not keys.
std::string csiKey(std::string_view params, char f) {
    int nums[2] = {0, 0};
    int count = 0;
    bool digits = false;
    for (char c : params) {
        if (c >= '0' && c <= '9') {
            if (count < 2 && nums[count] < 10000) nums[count] = nums[count] * 10 + (c - '0');
            digits = true;
        } else if (c == ';') {
            ++count;
            digits = false;
        } else {
            return {};  // private or intermediate bytes: not a key we know
        }
    }
    (void)digits;
    if (f == '~') {
        std::string key = tildeKey(nums[0]);
        return key.empty() ? key : modifierPrefix(nums[1]) + key;
    }
    if (f == 'Z') return "shift+tab";
    std::string key = finalKey(f);
    if (key.empty()) return key;
    return modifierPrefix(count >= 1 ? nums[1] : 0) + key;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, std::vector<Msg>& out) {
    buf_ += bytes;
    decode(out, false);
}

void KeyDecoder::Flush(std::vector<Msg>& out) {
    if (inPaste_) {
        // The paste so far is text; the rest of it, until its end marker, is dropped.
        if (paste_.size() < kMaxPaste) paste_.append(buf_, 0, std::min(buf_.size(), kMaxPaste - paste_.size()));
        buf_.clear();
        out.emplace_back(PasteMsg{std::move(paste_)});
        paste_.clear();
        inPaste_ = false;
        dropPaste_ = true;
        return;
    }
    decode(out, true);
}

bool KeyDecoder::Pending() const { return !buf_.empty() && buf_[0] == '\x1b' && !inPaste_ && !dropPaste_; }

void KeyDecoder::decode(std::vector<Msg>& out, bool flushing) {
    std::size_t i = 0;
    const std::size_t n = buf_.size();
    auto byte = [this](std::size_t at) { return static_cast<unsigned char>(buf_[at]); };

    while (i < n) {
        if (dropPaste_) {
            const std::size_t end = buf_.find(kPasteEnd, i);
            if (end == std::string::npos) {
                i = n - std::min(n - i, kPasteEnd.size() - 1);  // keep what may start the marker
                break;
            }
            dropPaste_ = false;
            i = end + kPasteEnd.size();
            continue;
        }
        if (skipCSI_) {
            while (i < n && byte(i) >= 0x20 && byte(i) <= 0x3F) ++i;
            if (i >= n) break;
            skipCSI_ = false;
            if (byte(i) >= 0x40 && byte(i) <= 0x7E) ++i;  // its final byte
            continue;
        }
        if (inPaste_) {
            std::size_t end = buf_.find(kPasteEnd, i);
            if (end == std::string::npos) {
                // Keep a tail that may be the start of the end marker.
                std::size_t keep = std::min(n - i, kPasteEnd.size() - 1);
                std::size_t take = n - i - keep;
                if (paste_.size() < kMaxPaste) paste_.append(buf_, i, std::min(take, kMaxPaste - paste_.size()));
                i += take;
                break;
            }
            if (paste_.size() < kMaxPaste) paste_.append(buf_, i, std::min(end - i, kMaxPaste - paste_.size()));
            out.emplace_back(PasteMsg{std::move(paste_)});
            paste_.clear();
            inPaste_ = false;
            i = end + kPasteEnd.size();
            continue;
        }

        const unsigned char b = byte(i);
        if (b == 0x1B) {
            if (i + 1 >= n) {
                if (!flushing) break;
                out.emplace_back(named("esc"));
                ++i;
                continue;
            }
            const unsigned char next = byte(i + 1);
            if (next == '[') {
                // CSI: parameters 0x30-0x3F, intermediates 0x20-0x2F, final 0x40-0x7E.
                std::size_t j = i + 2;
                // Linux console function keys: ESC [ [ A … E.
                if (j < n && buf_[j] == '[') {
                    if (j + 1 >= n) {
                        if (!flushing) break;
                        out.emplace_back(named("alt+["));
                        i += 2;
                        continue;
                    }
                    const char c = buf_[j + 1];
                    if (c >= 'A' && c <= 'E') out.emplace_back(named(std::string{'f', static_cast<char>('1' + (c - 'A'))}));
                    i = j + 2;
                    continue;
                }
                while (j < n && j - i < kMaxSequence && byte(j) >= 0x20 && byte(j) <= 0x3F) ++j;
                if (j - i >= kMaxSequence) {  // garbage: swallowed to its end, never typed
                    skipCSI_ = true;
                    i = j;
                    continue;
                }
                if (j >= n) {
                    if (!flushing) break;
                    // An unfinished sequence at the timeout: the keys typed so far.
                    out.emplace_back(named("alt+["));
                    i += 2;
                    continue;
                }
                const unsigned char f = byte(j);
                if (f < 0x40 || f > 0x7E) {  // broken sequence: drop the introducer
                    out.emplace_back(named("alt+["));
                    i += 2;
                    continue;
                }
                std::string_view params(buf_.data() + i + 2, j - i - 2);
                if (params == "200" && f == '~') {
                    inPaste_ = true;
                    paste_.clear();
                    i = j + 1;
                    continue;
                }
                std::string key = csiKey(params, static_cast<char>(f));
                if (!key.empty()) out.emplace_back(named(std::move(key)));
                i = j + 1;
                continue;
            }
            if (next == 'O') {  // SS3: application cursor keys and F1-F4
                if (i + 2 >= n) {
                    if (!flushing) break;
                    out.emplace_back(named("alt+O"));
                    i += 2;
                    continue;
                }
                std::string key = finalKey(buf_[i + 2]);
                if (!key.empty()) out.emplace_back(named(std::move(key)));
                i += 3;
                continue;
            }
            if (next == 0x1B) {  // ESC ESC: an Esc press, then whatever follows
                out.emplace_back(named("esc"));
                ++i;
                continue;
            }
            // Alt + key: ESC followed by one key.
            std::size_t len = utf8Length(next);
            if (next < 0x20 || next == 0x7F) {
                out.emplace_back(named("alt+" + controlName(next)));
                i += 2;
                continue;
            }
            if (len == 0) {
                out.emplace_back(named("esc"));
                ++i;
                continue;
            }
            if (i + 1 + len > n) {
                if (!flushing) break;
                out.emplace_back(named("esc"));
                ++i;
                continue;
            }
            out.emplace_back(named("alt+" + SafeText(std::string_view(buf_).substr(i + 1, len))));
            i += 1 + len;
            continue;
        }
        if (b < 0x20 || b == 0x7F) {
            out.emplace_back(named(controlName(b)));
            ++i;
            continue;
        }
        std::size_t len = utf8Length(b);
        if (len == 0) {  // stray continuation or invalid lead byte
            out.emplace_back(KeyMsg{"\xEF\xBF\xBD", true});
            ++i;
            continue;
        }
        if (i + len > n) {
            // A character split across reads: its first bytes wait for the next read, even
            // past the escape timeout, unless what is there already cannot continue it.
            bool canContinue = true;
            for (std::size_t k = i + 1; k < n; ++k) canContinue = canContinue && (byte(k) & 0xC0) == 0x80;
            if (canContinue) break;
            out.emplace_back(KeyMsg{"\xEF\xBF\xBD", true});
            ++i;
            continue;
        }
        bool wellFormed = true;
        for (std::size_t k = 1; k < len; ++k) wellFormed = wellFormed && (byte(i + k) & 0xC0) == 0x80;
        if (!wellFormed) {
            out.emplace_back(KeyMsg{"\xEF\xBF\xBD", true});
            ++i;
            continue;
        }
        // Overlong forms, surrogates and C1 controls come back as replacement characters:
        // one key either way.
        std::string ch = SafeText(std::string_view(buf_).substr(i, len));
        if (ch.size() > len || ch == "\xEF\xBF\xBD") ch = "\xEF\xBF\xBD";
        out.emplace_back(KeyMsg{std::move(ch), true});
        i += len;
    }
    buf_.erase(0, i);
}

std::vector<std::string> DecodeKeyNames(std::string_view bytes) {
    KeyDecoder d;
    std::vector<Msg> msgs;
    d.Feed(bytes, msgs);
    d.Flush(msgs);
    std::vector<std::string> names;
    for (const auto& m : msgs) {
        if (const auto* k = m.As<KeyMsg>()) names.push_back(k->Name);
        if (const auto* p = m.As<PasteMsg>()) names.push_back("paste:" + p->Text);
    }
    return names;
}

}  // namespace lm::tui
