// The html5lib tokenizer suite, run against HtmlTokenizer with the raw-text switch left to
// the test (the suite sets the initial state and the last start tag itself).
//
// Skipped: xmlViolation.test. Its expectations apply the "coercing an HTML DOM into an
// infoset" tweaks (U+FFFF to U+FFFD, "--" in comments to "- -", form feed to space), which
// belong to an XML serialiser, not to the tokenizer.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/strings.hpp"
#include "render/html_tokenizer.hpp"

namespace lm::render {
namespace {

using nlohmann::json;

// Runs HtmlTokenizer in two ways: against JSON suites read from the fixture directory, and against
// a table of short HTML inputs. For a suite, input and expected output are unescaped where a test
// asks for it, tokenize turns the input into a JSON array once per initial state, and the two JSON
// values are compared whole. The table goes through describe, which keeps the default options, so
// there the tokenizer changes state by itself after tags such as script. Next returns a reference,
// and both loops copy what they need from a token before calling it again.
std::string encodeCodePoint(char32_t cp) {  // lone surrogates too: the tokenizer passes their bytes through
    std::string out;
    AppendUTF8(out, cp);
    return out;
}

// The suite's second round of unescaping for "doubleEscaped" tests: \uHHHH to the code point.
std::string unescape(const std::string& s) {
    std::string out;
    // substr quietly returns fewer than four characters near the end of the string, so both
    // callers check i + 6 <= s.size() first. stoul throws when it finds no hex number.
    auto hex4 = [&](std::size_t at) { return static_cast<char32_t>(std::stoul(s.substr(at, 4), nullptr, 16)); };
    for (std::size_t i = 0; i < s.size();) {
        if (s.compare(i, 2, "\\u") == 0 && i + 6 <= s.size()) {
            char32_t cp = hex4(i + 2);
            i += 6;
            // i already stands past the first escape and may equal s.size(), which compare
            // accepts.
            if (cp >= 0xD800 && cp <= 0xDBFF && s.compare(i, 2, "\\u") == 0 && i + 6 <= s.size()) {
                const char32_t low = hex4(i + 2);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                }
            }
            // A high surrogate without a low one is written alone. The escape after it has not
            // been consumed, so the next turn reads it by itself.
            out += encodeCodePoint(cp);
        } else {
            out.push_back(s[i++]);
        }
    }
    return out;
}

// Works on a copy, from the inside out; numbers, booleans and null come back unchanged.
json unescapeAll(const json& j) {
    if (j.is_string()) return unescape(j.get<std::string>());
    if (j.is_array() || j.is_object()) {
        json out = j;
        for (auto it = out.begin(); it != out.end(); ++it) *it = unescapeAll(*it);
        if (j.is_object()) {  // attribute names may be escaped as well
            // Keys cannot be changed through an iterator, so the object is built anew. Two keys
            // that unescape to the same name would leave only the later value.
            json renamed = json::object();
            for (auto it = out.begin(); it != out.end(); ++it) renamed[unescape(it.key())] = it.value();
            return renamed;
        }
        return out;
    }
    return j;
}

// A name not listed, "Data state" among them, gives Data, so another state in the suite needs its
// own line here.
HtmlTokenizerState parseState(const std::string& name) {
    if (name == "PLAINTEXT state") return HtmlTokenizerState::PLAINTEXT;
    if (name == "RCDATA state") return HtmlTokenizerState::RCDATA;
    if (name == "RAWTEXT state") return HtmlTokenizerState::RAWTEXT;
    if (name == "Script data state") return HtmlTokenizerState::ScriptData;
    if (name == "CDATA section state") return HtmlTokenizerState::CDATASection;
    return HtmlTokenizerState::Data;
}

// The tokens in the suite's notation. Text tokens are not merged here: the tokenizer
// promises maximal runs, which the suite's coalesced expectations then check as well.
json tokenize(const std::string& input, HtmlTokenizerState state, const json& lastStartTag) {
    HtmlTokenizer tokenizer(input, HtmlTokenizerOptions{.switchRawText = false});
    tokenizer.SetState(state);
    // Null means the test names no tag. In the RCDATA, RAWTEXT and script data states an end tag
    // only counts when its name matches the last start tag, so this has to be set before the first
    // Next.
    if (lastStartTag.is_string()) tokenizer.SetLastStartTag(lastStartTag.get<std::string>());
    json out = json::array();
    // The bound turns a tokenizer that never reports EndOfInput into a failed test instead of a
    // hang.
    for (int guard = 0; guard < 1000000; ++guard) {
        const HtmlToken& t = tokenizer.Next();
        switch (t.type) {
            case HtmlTokenType::EndOfInput:
                return out;
            case HtmlTokenType::Text:
                out.push_back({"Character", std::string(t.data)});
                break;
            case HtmlTokenType::StartTag: {
                json attributes = json::object();
                // Objects compare without regard to the order of their keys, so attribute order is
                // not checked.
                for (const auto& a : t.attributes) attributes[a.name] = a.value;
                json token = {"StartTag", std::string(t.data), attributes};
                // The fourth element is added only when the flag is set, because arrays of
                // different length are unequal and a false here would break the match.
                if (t.selfClosing) token.push_back(true);
                out.push_back(token);
                break;
            }
            case HtmlTokenType::EndTag:
                out.push_back({"EndTag", std::string(t.data)});
                break;
            case HtmlTokenType::Comment:
                out.push_back({"Comment", std::string(t.data)});
                break;
            case HtmlTokenType::Doctype:
                // Null marks a missing part and "" one that is present but empty. The last element
                // is the reverse of forceQuirks: <!DOCTYPE html> gives ["DOCTYPE", "html", null,
                // null, true].
                out.push_back({"DOCTYPE", t.hasName ? json(std::string(t.data)) : json(nullptr),
                               t.hasPublicId ? json(std::string(t.publicId)) : json(nullptr),
                               t.hasSystemId ? json(std::string(t.systemId)) : json(nullptr), !t.forceQuirks});
                break;
        }
    }
    ADD_FAILURE() << "tokenizer did not reach the end of input";
    return out;
}

// A plain dump throws on invalid UTF-8, which lone surrogates produce. Replacing those bytes
// affects only the printed message, not the comparison.
std::string show(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

class Html5libTokenizer : public ::testing::TestWithParam<const char*> {};

// One instance per suite file. A test with two initial states counts as two runs, and a mismatch
// does not stop the loop, so a single pass reports all of them.
TEST_P(Html5libTokenizer, MatchesExpectedTokens) {
    LM_REQUIRE_FIXTURES();
    const std::string path = std::string(LM_FIXTURES_DIR) + "/html5lib-tokenizer/" + GetParam();
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << path;
    const json suite = json::parse(file);
    int runs = 0;
    int passed = 0;
    for (const json& test : suite.at("tests")) {
        const bool doubleEscaped = test.value("doubleEscaped", false);
        const std::string input =
            doubleEscaped ? unescape(test.at("input").get<std::string>()) : test.at("input").get<std::string>();
        const json want = doubleEscaped ? unescapeAll(test.at("output")) : test.at("output");
        const json states = test.contains("initialStates") ? test.at("initialStates") : json::array({"Data state"});
        const json lastStartTag = test.contains("lastStartTag") ? test.at("lastStartTag") : json(nullptr);
        for (const json& state : states) {
            ++runs;
            const json got = tokenize(input, parseState(state.get<std::string>()), lastStartTag);
            if (got == want) {
                ++passed;
            } else {
                ADD_FAILURE() << test.at("description").get<std::string>() << " [" << state.get<std::string>()
                              << "]\n  input: " << show(json(input)) << "\n  want:  " << show(want)
                              << "\n  got:   " << show(got);
            }
        }
    }
    std::cout << "[ html5lib ] " << GetParam() << ": " << passed << "/" << runs << " runs passed\n";
    // Without this, a file with an empty test list would pass.
    EXPECT_GT(runs, 0);
}

INSTANTIATE_TEST_SUITE_P(Suite, Html5libTokenizer,
                         ::testing::Values("contentModelFlags.test", "domjs.test", "entities.test", "escapeFlag.test",
                                           "namedEntities.test", "numericEntities.test", "pendingSpecChanges.test",
                                           "test1.test", "test2.test", "test3.test", "test4.test",
                                           "unicodeChars.test", "unicodeCharsProblematic.test"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "test1.test" becomes "test1".
                             std::string name = param.param;
                             return name.substr(0, name.find('.'));
                         });

// Tokens in a compact notation: text as is, tags as <name> </name> <name/>, comments as {c}.
std::string describe(std::string_view html) {
    HtmlTokenizer tokenizer(html);
    std::string out;
    for (;;) {
        const HtmlToken& t = tokenizer.Next();
        switch (t.type) {
            case HtmlTokenType::EndOfInput: return out;
            // The bars show token borders: a run split in two would read |a||b| instead of |ab|.
            case HtmlTokenType::Text: out.append("|").append(t.data).append("|"); break;
            case HtmlTokenType::StartTag: out.append("<").append(t.data).append(t.selfClosing ? "/>" : ">"); break;
            case HtmlTokenType::EndTag: out.append("</").append(t.data).append(">"); break;
            case HtmlTokenType::Comment: out.append("{").append(t.data).append("}"); break;
            case HtmlTokenType::Doctype: out.append("!").append(t.data); break;
        }
    }
}

TEST(HtmlTokenizer, RawTextElementsSwitchState) {
    // std::string rather than a C string, so that a row can hold a NUL. That row passes its length
    // by hand, 1 + 4 + 1 + 1 + 8 + 1 = 16 bytes of input, and the number must follow any change to
    // the text.
    struct Case { const char* name; std::string in; std::string want; };
    const Case cases[] = {
        {"script data", "<script>a<b>&amp;</script>x", "<script>|a<b>&amp;|</script>|x|"},
        {"script escaped comment hides the end tag", "<script><!--<script></script>--></script>",
         "<script>|<!--<script></script>-->|</script>"},
        {"style is raw text", "<STYLE>p<i>{}</style >", "<style>|p<i>{}|</style>"},
        {"other raw text elements", "<xmp><b></xmp><iframe><b></iframe><noembed><b></noembed><noframes><b></noframes><noscript><b></noscript>",
         "<xmp>|<b>|</xmp><iframe>|<b>|</iframe><noembed>|<b>|</noembed><noframes>|<b>|</noframes><noscript>|<b>|</noscript>"},
        {"textarea and title decode references", "<textarea>&lt;b&gt;</textarea><title>&amp;</title>",
         "<textarea>|<b>|</textarea><title>|&|</title>"},
        {"end tag must match the start tag", "<title>a</tit></titlex></title>", "<title>|a</tit></titlex>|</title>"},
        {"self-closing raw text element still switches", "<script/>a<b>", "<script/>|a<b>|"},
        {"plaintext never ends", "<plaintext>a</plaintext><b>", "<plaintext>|a</plaintext><b>|"},
        {"other elements do not switch", "<b><i>x</i></b>", "<b><i>|x|</i></b>"},
        {"line breaks normalised", "a\r\nb\rc\r", "|a\nb\nc\n|"},
        {"text is one run across references and NUL", std::string("a&lt;\0b<!--c-->d", 16), std::string("|a<\0b|{c}|d|", 12)},
        {"cut-off tag is dropped", "a<b c=\"d", "|a|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(c.in), c.want);
    }
}

}  // namespace
}  // namespace lm::render
