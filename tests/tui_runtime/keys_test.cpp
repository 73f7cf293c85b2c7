/*
 * Checks how raw terminal bytes become key and paste messages, first for input that arrives whole
 * and then for input cut into several reads. Feed appends finished messages to the caller's vector
 * and holds back an unfinished escape, character or paste for the next call. Flush plays the part
 * of the input loop's timeout and settles an escape that is still waiting. Because a decoder
 * carries this state from read to read, the tests that use one directly create it anew for each
 * case.
 */
#include "tui/runtime/keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lm::tui {
namespace {

using Names = std::vector<std::string>;

// Reduces messages to strings in their order of arrival. Pasted text gets the prefix "paste:", so
// a pasted q cannot be mistaken for the key q.
Names namesOf(const std::vector<Msg>& out) {
    Names names;
    for (const auto& m : out) {
        if (const auto* k = m.As<KeyMsg>()) names.push_back(k->Name);
        if (const auto* p = m.As<PasteMsg>()) names.push_back("paste:" + p->Text);
    }
    return names;
}

TEST(KeyDecoder, NamesKeysByTheirBytes) {
    struct Case {
        const char* name;
        std::string in;
        Names want;
    };
    // The NUL case states its length, since a string built from a bare literal would end at the
    // zero byte. Literals such as "\x1b" "b" are split because b is a hex digit and would be read
    // as part of the escape.
    const Case cases[] = {
        {"letters and digits", "jK7", {"j", "K", "7"}},
        {"space is a character", " ", {" "}},
        {"Chinese characters one by one", "中文", {"中", "文"}},
        {"emoji", "\xF0\x9F\x98\x80", {"\xF0\x9F\x98\x80"}},
        {"enter as CR and LF", "\r\n", {"enter", "enter"}},
        {"tab, backspace (DEL) and ctrl+h", "\t\x7f\x08", {"tab", "backspace", "ctrl+h"}},
        {"ctrl letters", std::string("\x01\x03\x04\x0f\x13\x15\x1a", 7),
         {"ctrl+a", "ctrl+c", "ctrl+d", "ctrl+o", "ctrl+s", "ctrl+u", "ctrl+z"}},
        {"ctrl+@ (NUL)", std::string("\0", 1), {"ctrl+@"}},
        {"lone esc at the timeout", "\x1b", {"esc"}},
        {"esc esc", "\x1b\x1b", {"esc", "esc"}},
        {"arrows, CSI form", "\x1b[A\x1b[B\x1b[C\x1b[D", {"up", "down", "right", "left"}},
        {"arrows, application (SS3) form", "\x1bOA\x1bOB\x1bOC\x1bOD", {"up", "down", "right", "left"}},
        {"home and end, all forms", "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
         {"home", "end", "home", "end", "home", "end", "home", "end"}},
        {"insert, delete, page keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {"insert", "delete", "pgup", "pgdown"}},
        {"f1-f4 SS3 and CSI forms", "\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[11~\x1b[14~", {"f1", "f2", "f3", "f4", "f1", "f4"}},
        {"f5 xterm form", "\x1b[15~", {"f5"}},
        {"f5 VT (Linux console) form", "\x1b[[E", {"f5"}},
        {"f6-f12", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
         {"f6", "f7", "f8", "f9", "f10", "f11", "f12"}},
        {"modified arrows", "\x1b[1;5C\x1b[1;3D\x1b[1;2A", {"ctrl+right", "alt+left", "shift+up"}},
        {"modified f5", "\x1b[15;5~", {"ctrl+f5"}},
        {"shift+tab", "\x1b[Z", {"shift+tab"}},
        {"alt chords", "\x1b" "b\x1b\x7f", {"alt+b", "alt+backspace"}},
        {"unknown sequences are swallowed", "\x1b[?1;2c\x1b[<0;3;4Mx\x1b[99~", {"x"}},
        {"keys around a sequence", "a\x1b[Ab", {"a", "up", "b"}},
        {"invalid UTF-8 is one replacement per byte", "\xff" "a", {"\xEF\xBF\xBD", "a"}},
        {"C1 control as UTF-8 becomes a replacement", "\xC2\x9B", {"\xEF\xBF\xBD"}},
        {"bracketed paste is text, not keys", "\x1b[200~q\r\x1b[A\x1b[201~j", {"paste:q\r\x1b[A", "j"}},
        {"empty paste", "\x1b[200~\x1b[201~", {"paste:"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole input is decoded as if the timeout had followed it, which is why a lone escape
        // byte comes out as "esc" here.
        EXPECT_EQ(DecodeKeyNames(c.in), c.want);
    }
}

TEST(KeyDecoder, TypedCharactersArePrintableNamedKeysAreNot) {
    KeyDecoder d;
    std::vector<Msg> out;
    d.Feed("a\r\x1b" "b", out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(out[0].As<KeyMsg>()->Printable);
    EXPECT_FALSE(out[1].As<KeyMsg>()->Printable);
    // Escape followed by b is the chord alt+b. It ends in a letter but is a named key, so it must
    // not count as typed text.
    EXPECT_FALSE(out[2].As<KeyMsg>()->Printable);
}

// Reads may split a sequence or a character anywhere: nothing comes out early, and the
// result is the same as for one read.
TEST(KeyDecoder, SequencesSplitAcrossReads) {
    const std::string input = "\x1b[15~中\x1b[1;5Cx\x1b[200~ab\x1b[201~\x1bOA";
    const Names whole = DecodeKeyNames(input);
    // The uncut result is checked against fixed names first; otherwise the loop would only prove
    // that cut and uncut input agree, even if both were wrong.
    ASSERT_EQ(whole, (Names{"f5", "中", "ctrl+right", "x", "paste:ab", "up"}));
    // The cuts fall at each inner byte position, so they also land inside the three bytes of "中"
    // and inside both paste markers.
    for (std::size_t cut = 1; cut < input.size(); ++cut) {
        SCOPED_TRACE(cut);
        KeyDecoder d;
        std::vector<Msg> out;
        d.Feed(input.substr(0, cut), out);
        d.Feed(input.substr(cut), out);
        // Flushing comes only after the second part. Between the two it would turn a half-read
        // sequence into separate keys.
        d.Flush(out);
        EXPECT_EQ(namesOf(out), whole);
    }
}

TEST(KeyDecoder, WaitsForTheRestOfAnEscapeUntilFlushed) {
    KeyDecoder d;
    std::vector<Msg> out;
    d.Feed("\x1b", out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(d.Pending());
    d.Feed("[", out);
    EXPECT_TRUE(out.empty());
    d.Feed("B", out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].As<KeyMsg>()->Name, "down");
    EXPECT_FALSE(d.Pending());

    out.clear();
    d.Feed("\x1b[", out);
    d.Flush(out);
    ASSERT_EQ(out.size(), 1u);
    // At the timeout, escape and the bracket are taken together as one alt chord, not as "esc"
    // followed by "[".
    EXPECT_EQ(out[0].As<KeyMsg>()->Name, "alt+[");
    EXPECT_FALSE(d.Pending());
}

// Input arriving in several reads, with the loop's timeout (a flush) between some of them.
TEST(KeyDecoder, ReadsAndTimeouts) {
    struct Case {
        const char* name;
        std::vector<std::string> reads;  // "<flush>" stands for the loop's timeout
        Names want;
    };
    const std::string flush = "<flush>";
    // In the stalled paste, the timeout delivers the text so far, including the half end marker.
    // The q and the carriage return that come later belong to the paste, so they are discarded; as
    // keys they would act on the app. An incomplete character differs from an escape: the timeout
    // leaves it waiting for its remaining bytes.
    const Case cases[] = {
        {"a paste that stalls stays text; its rest is dropped up to the end marker",
         {"\x1b[200~abc\x1b[20", flush, "q\r", flush, "zz\x1b[201~j"}, {"paste:abc\x1b[20", "j"}},
        {"a paste whose end marker is split over reads", {"\x1b[200~ab\x1b[2", "01~q"}, {"paste:ab", "q"}},
        {"a character split across reads waits past the timeout", {"\xE4\xB8", flush, "\xAD", "x"}, {"中", "x"}},
        {"a four-byte character in three reads", {"\xF0\x9F", "\x98", "\x80"}, {"\xF0\x9F\x98\x80"}},
        {"a lead byte followed by a non-continuation", {"\xE4", "a"}, {"\xEF\xBF\xBD", "a"}},
        {"an escape is still flushed", {"\x1b", flush, "j"}, {"esc", "j"}},
        {"an overlong sequence is swallowed whole", {"\x1b[" + std::string(100, '1'), std::string(100, ';'), "mx"}, {"x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyDecoder d;
        std::vector<Msg> out;
        for (const auto& r : c.reads) {
            if (r == flush) d.Flush(out);
            else d.Feed(r, out);
        }
        EXPECT_EQ(namesOf(out), c.want);
    }
}

// Continuous input inside an unfinished sequence is scanned once, not from its start on
// every read: 8 MiB in 4 KiB reads.
TEST(KeyDecoder, AnEndlessSequenceIsScannedOnce) {
    KeyDecoder d;
    std::vector<Msg> out;
    d.Feed("\x1b[", out);
    const std::string chunk(4096, '1');
    // Starting over at each read would cost 4 KiB × (1 + 2 + … + 2048), about 8 GiB of scanning
    // instead of 8 MiB.
    for (int i = 0; i < 2048; ++i) d.Feed(chunk, out);
    // The tilde ends the sequence, which names no known key and is swallowed; only the q after it
    // comes out.
    d.Feed("~q", out);
    EXPECT_EQ(namesOf(out), Names{"q"});
}

TEST(KeyDecoder, APasteIsBoundedAndEndsCleanly) {
    KeyDecoder d;
    std::vector<Msg> out;
    d.Feed("\x1b[200~", out);
    const std::string chunk(64 * 1024, 'x');
    for (int i = 0; i < 20; ++i) d.Feed(chunk, out);  // 1.25 MiB
    EXPECT_FALSE(d.Pending());                         // a paste in progress is not an escape wait
    d.Feed("\x1b[201~q", out);
    ASSERT_EQ(out.size(), 2u);
    // Of the 1.25 MiB fed in, the first 1 MiB is kept. The remaining 256 KiB is dropped and not
    // turned into keys, so exactly two messages come out: the paste and the q behind its end
    // marker.
    EXPECT_EQ(out[0].As<PasteMsg>()->Text.size(), std::size_t{1} << 20);
    EXPECT_EQ(out[1].As<KeyMsg>()->Name, "q");
}

}  // namespace
}  // namespace lm::tui
