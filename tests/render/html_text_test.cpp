/*
 * Checks the conversion of forum HTML to plain text and its helpers for white space, line cleanup
 * and attributes. Hand-written tables fix the exact output for well-formed and unbalanced markup.
 * A second, simpler converter then serves as the expected result for generated documents, so a
 * change of behaviour has to be made in both. The last tests read files: a corpus checked only for
 * general properties of the output, and a few posts compared with stored text.
 */
#include "render/html_text.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace lm::render {
namespace {

struct Case {
    const char* name;
    std::string in;
    std::string want;
};

TEST(HTMLToText, Conversions) {
    // Spaces are added between text runs, not around markup. In "Use <code>ls</code>" the backtick
    // goes straight after "Use" and the pending space comes before "ls", giving "Use` ls`". A link
    // address is left out if it already stands anywhere in the output, however far back: "/t/42"
    // is not found in "</t/4>", so it is printed. The search uses the raw address but the output
    // holds the collapsed one, which is why "/a  b" appears twice.
    const Case cases[] = {
        {"empty input", "", ""},
        {"only tags and white space", "<p> </p><div>\n\t</div><br><li></li>", "-"},
        {"only white space", " \n\t\u00A0 ", ""},
        {"paragraphs", "<p>Hello <b>world</b></p><p>Second</p>", "Hello world\n\nSecond"},
        {"text runs set off by a space", "foo<b>bar</b>", "foo bar"},
        {"space before punctuation", "<b>foo</b>, bar", "foo , bar"},
        {"headings get no line breaks", "<h1>Title</h1><h2>Sub</h2>", "Title Sub"},
        {"unordered list", "<ul><li>one</li><li>two</li></ul>", "- one\n- two"},
        {"ordered list", "<ol><li>one</li><li>two</li></ol>", "- one\n- two"},
        {"line breaks", "a<br>b<br/>c", "a\nb\nc"},
        {"repeated line breaks", "a<br><br>b", "a\nb"},
        {"line break in text is a space", "a\nb\r\nc", "a b c"},
        {"link with its address", "<a href=/t/42>topic</a>", "topic </t/42>"},
        {"link whose text is the address", "<a href=/t/42>/t/42</a>", "/t/42"},
        {"address printed earlier", "<p>see /t/42</p><a href=/t/42>again</a>", "see /t/42\nagain"},
        {"link without address", "<a>x</a><a href=''>y</a>", "x y"},
        {"address far back in the output", "<p>https://example.com/a/b</p><p>" + std::string(5000, 'w') + "</p><a href=https://example.com/a/b>c</a>",
         "https://example.com/a/b\n\n" + std::string(5000, 'w') + "\nc"},
        {"short address written once", "<a href=#1>one</a> <a href=#1>again</a> <a href=#2>two</a>", "one <#1> again two <#2>"},
        {"longer address than the one printed", "<a href=/t/4>a</a><a href=/t/42>b</a>", "a </t/4> b </t/42>"},
        {"collapsed address is not the address", "<a href='/a  b'>x</a><a href='/a  b'>y</a>", "x </a b> y </a b>"},
        {"mention", "<p>hi <a class=\"mention\" href=\"/u/sam\">@sam</a></p>", "hi @sam </u/sam>"},
        {"image", "<img alt=diagram src=/uploads/a.png>", "[diagram] /uploads/a.png"},
        {"image without alt", "<img alt='' src=/uploads/a.png>", "/uploads/a.png"},
        {"emoji image", "hi <img src=\"/images/emoji/twitter/smile.png?v=9\" title=\":smile:\" class=\"emoji\" alt=\":smile:\">",
         "hi [:smile:] /images/emoji/twitter/smile.png?v=9"},
        {"inline code", "Use <code>ls</code> now", "Use` ls` now"},
        {"code block", "<pre><code>x = 1\n  y\n</code></pre>", "```\nx = 1\n  y\n```"},
        {"code block blank lines and trailing space", "<pre>a  \n\n\n\nb\t\n</pre>after", "```\na\n\nb\n```\n\nafter"},
        {"code block without final newline", "<p>x</p><pre>y</pre>", "x\n\n```\ny\n```"},
        {"quotation", "<blockquote>quoted</blockquote>", "> quoted"},
        {"quotation with paragraph", "<blockquote><p>quoted</p></blockquote>", ">\n\n> quoted"},
        {"forum quotation",
         "<aside class=\"quote\" data-post=\"1\" data-topic=\"2\"><div class=\"title\">\n"
         "<div class=\"quote-controls\"></div>\n"
         "<img alt width=\"20\" height=\"20\" src=\"/user_avatar/x.png\" class=\"avatar\"> sam:</div>\n"
         "<blockquote><p>quoted text</p></blockquote></aside>",
         "/user_avatar/x.png sam:\n\n>\n\n> quoted text"},
        {"references decoded, no-break space is white space", "&lt;b&gt; &amp; &nbsp;x", "<b> & x"},
        {"nested blocks give one blank line", "<div><div><p>x</p></div></div><section><p>y</p></section>", "x\n\ny"},
        {"flags are not counters",
         "<blockquote>a<blockquote>b</blockquote>c</blockquote>d", "> a\n\n> b\n\nc\n\nd"},
        {"script content is text", "<script>if (a<b) x = \"</p>\";</script>", "if (a<b) x = \"</p>\";"},
        {"title content decodes references", "<title>a &amp; <b></title>", "a & <b>"},
        {"comments and doctypes ignored", "<!DOCTYPE html><!-- c -->x<!-- d -->y", "x y"},
        {"truncated tag dropped", "text <a href=\"/x", "text"},
        {"ideographic spaces collapse", "\u3000中文\u3000\u3000文本\u3000", "中文 文本"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HTMLToText(c.in), c.want);
    }
}

TEST(HTMLToText, UnbalancedTagsActOnTheirOwn) {
    // Tags are not matched up into a tree; each one acts on the current state when it is read.
    // Link addresses form a stack: "/two" is pushed last and so is printed at the first closing
    // tag, "/one" at the second. The state for pre is a flag, so the first closing tag ends the
    // block, the text after it is collapsed again, and the second closing tag still writes a
    // fence.
    const Case cases[] = {
        {"closing a with empty stack", "x</a>", "x"},
        {"stray closing pre writes the fence", "x</pre>", "x\n```"},
        {"stray closing pre on empty output", "</pre>", "```"},
        {"stray closing blockquote adds a blank line", "a</blockquote>b", "a\n\nb"},
        {"stray closing code writes a backtick", "a</code>", "a`"},
        {"self-closing a is taken by the next closing a", "<a href=/one>a<a href=\"/two\"/>b</a>c</a>", "a b </two> c </one>"},
        {"nested pre opens a second fence, first end closes", "<pre>a<pre>  b  </pre>c</pre>",
         "```\na\n\n```\n  b\n```\n\nc\n```"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HTMLToText(c.in), c.want);
    }
}

TEST(CollapseWhitespace, UnicodeSpaceSet) {
    // A byte that begins an unfinished sequence must not swallow what follows it. In
    // "a\xE2\xC2\xA0z" the lone E2 is kept and the next two bytes are still seen as a no-break
    // space.
    const Case cases[] = {
        {"empty", "", ""},
        {"only spaces", " \t\n\v\f\r ", ""},
        {"inner runs", "  a \t\n b  ", "a b"},
        {"latin-1 spaces", "a\u0085\u00A0b", "a b"},
        {"general punctuation spaces", "a\u2000\u200A\u2028\u2029\u202F\u205Fb\u1680c", "a b c"},
        {"ideographic space", "\u3000a\u3000b\u3000", "a b"},
        {"zero-width space is not white space", "a\u200Bb", "a\u200Bb"},
        {"invalid bytes are kept", "\xC2 a \xE2\x80 \xE3", "\xC2 a \xE2\x80 \xE3"},
        {"lead byte before a space", "a\xE2\xC2\xA0z", "a\xE2 z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(collapseWhitespace(c.in), c.want);
    }
}

TEST(CleanupText, TrimsLinesAndSqueezesBlankRuns) {
    // This step squeezes blank lines at the start and end of the text to one but does not remove
    // them; HTMLToText trims the ends separately. Indentation is kept because code blocks need it.
    const Case cases[] = {
        {"empty", "", ""},
        {"trailing white space per line", "a  \nb\t\u00A0\nc", "a\nb\nc"},
        {"leading indentation kept", "  a\n    b", "  a\n    b"},
        {"blank run keeps one empty line", "a\n\n \n\t\n\nb", "a\n\nb"},
        {"leading blank run keeps one", "\n\n\na", "\na"},
        {"trailing blank run keeps one", "a\n\n\n", "a\n"},
        {"single line break untouched", "a\nb", "a\nb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cleanupText(c.in), c.want);
    }
}

TEST(Attr, FirstAttributeOfThatName) {
    // The tokenizer lower-cases attribute names and the lookup compares them exactly, so "Title"
    // finds nothing although the tag was written that way. An attribute without a value and a
    // missing one both give empty text.
    HtmlTokenizer tokenizer(R"(<A HREF="/x" href="/y" Title=t data-x>)");
    const HtmlToken& tag = tokenizer.Next();
    ASSERT_EQ(tag.type, HtmlTokenType::StartTag);
    EXPECT_EQ(attr(tag, "href"), "/x");
    EXPECT_EQ(attr(tag, "title"), "t");
    EXPECT_EQ(attr(tag, "Title"), "");
    EXPECT_EQ(attr(tag, "data-x"), "");
    EXPECT_EQ(attr(tag, "src"), "");
}

// The conversion as plainly as it can be written (ASCII white space only), to check the
// real one against on generated documents.
std::string referenceHTMLToText(std::string_view html) {
    std::string out;
    // needSpace records that the last thing written was a text run, so the next run on the same
    // line is set off by a space. The other two are flags, so the first closing tag ends even a
    // nested block.
    bool inPre = false, inBlockquote = false, needSpace = false;
    // Addresses of the links still open, innermost last.
    std::vector<std::string> links;
    // On empty output this also adds a line break, which the final trimming removes.
    auto ensureNewline = [&] {
        if (out.empty() || out.back() != '\n') out += '\n', needSpace = false;
    };
    auto ensureBlankLine = [&] {
        // Empty output needs no separator, and an existing blank line is not doubled.
        if (out.empty() || (out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") == 0)) return;
        if (out.back() != '\n') out += '\n';
        out += '\n';
        needSpace = false;
    };
    auto writeText = [&](std::string text) {
        if (text.empty()) return;
        // Inside pre the text is copied as it is, without touching needSpace. The cast to void
        // keeps the lambda's return type the same as that of its plain returns.
        if (inPre) return void(out += text);
        std::istringstream words(text);
        std::string word, collapsed;
        while (words >> word) collapsed += (collapsed.empty() ? "" : " ") + word;
        if (collapsed.empty()) return;
        if (needSpace && !out.empty() && out.back() != '\n') out += ' ';
        // Marks a line of quoted text only when a run starts it. The first mark is written by the
        // blockquote tag itself, and because that leaves a space at the end of the output, it is
        // not repeated here.
        if (inBlockquote && !out.empty() && out.back() == '\n') out += "> ";
        out += collapsed;
        needSpace = true;
    };
    HtmlTokenizer tokenizer(html);
    for (;;) {
        const HtmlToken& t = tokenizer.Next();
        // Holds the tag name for tags and the text itself for text tokens.
        const std::string name(t.data);
        if (t.type == HtmlTokenType::EndOfInput) break;
        if (t.type == HtmlTokenType::Text) writeText(name);
        if (t.type == HtmlTokenType::StartTag) {
            if (name == "p" || name == "div") ensureBlankLine();
            if (name == "br") ensureNewline();
            if (name == "li") ensureNewline(), out += "- ";
            if (name == "blockquote") ensureBlankLine(), inBlockquote = true, out += "> ";
            // The flag is set after the fence, so only the content that follows is copied
            // verbatim.
            if (name == "pre") ensureBlankLine(), out += "```\n", inPre = true;
            // The backtick bypasses writeText and leaves needSpace as it was. Within pre the fence
            // already marks the code, so none is written.
            if (name == "code" && !inPre) out += '`';
            // A link without an address is pushed as empty text, so that its closing tag does not
            // take the address of an outer link.
            if (name == "a") links.emplace_back(attr(t, "href"));
            if (name == "img") {
                // Both parts go through writeText, which collapses them and puts the space between
                // them.
                if (!attr(t, "alt").empty()) writeText(std::string("[").append(attr(t, "alt")).append("]"));
                writeText(std::string(attr(t, "src")));
            }
        }
        if (t.type == HtmlTokenType::EndTag) {
            if (name == "p" || name == "div" || name == "li") ensureNewline();
            if (name == "blockquote") inBlockquote = false, ensureBlankLine();
            if (name == "pre") {
                // The closing fence needs a line of its own: "y" becomes "y" and a fence below it,
                // while content ending in a line break gets no extra one.
                if (out.empty() || out.back() != '\n') out += '\n';
                out += "```", inPre = false, ensureBlankLine();
            }
            if (name == "code" && !inPre) out += '`';
            if (name == "a" && !links.empty()) {
                const std::string address = links.back();
                links.pop_back();
                // The link's own text is in the output by now, so a link that shows its address is
                // not followed by it again.
                if (!address.empty() && out.find(address) == std::string::npos) writeText("<" + address + ">");
            }
        }
    }
    std::istringstream lines(out);
    std::string line, cleaned;
    bool first = true, previousBlank = false;
    while (std::getline(lines, line)) {
        // On a line of only spaces and tabs the search gives npos, and adding 1 wraps to 0, so the
        // whole line is erased.
        line.erase(line.find_last_not_of(" \t") + 1);
        // Keeps the first blank line of a run and drops the others.
        if (line.empty() && previousBlank) continue;
        cleaned += (first ? "" : "\n") + line;
        first = false;
        previousBlank = line.empty();
    }
    if (!out.empty() && out.back() == '\n' && !previousBlank) cleaned += "\n";
    const auto begin = cleaned.find_first_not_of(" \t\n");
    // Output made up only of white space becomes empty text.
    if (begin == std::string::npos) return "";
    return cleaned.substr(begin, cleaned.find_last_not_of(" \t\n") - begin + 1);
}

// Random documents of links, text and blocks over a small alphabet, so that addresses
// often do and often do not stand in the output already; every tenth document is long.
TEST(HTMLToText, MatchesPlainReferenceOnGeneratedDocuments) {
    // The fixed seed lets a failing document come up again on the next run.
    std::mt19937 random(20240915);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::vector<std::string> used;  // words and addresses come back often, some long
    auto word = [&] {
        // About one word in three repeats an earlier one, which is what makes addresses meet text
        // already printed.
        if (!used.empty() && pick(3) == 0) return used[static_cast<std::size_t>(pick(static_cast<int>(used.size())))];
        std::string w;
        // Gives 1 to 12 characters, or up to 40 in about a quarter of cases. The characters
        // include no quote, angle bracket, ampersand or white space, so a word can stand in an
        // attribute unescaped.
        for (int i = 0, n = 1 + pick(pick(4) == 0 ? 40 : 12); i < n; ++i) w += "ab/#:.x"[pick(7)];
        used.push_back(w);
        return w;
    };
    // Opening and closing tags are drawn independently, so most documents are unbalanced. The
    // number of entries must match the pick(16) below.
    const char* blocks[] = {"<p>", "</p>", "<div>", "</div>", "<br>", "<li>", "</li>", "<blockquote>",
                            "</blockquote>", "<pre>", "</pre>", "<code>", "</code>", "</a>", "  ", "\n\n"};
    for (int doc = 0; doc < 2000; ++doc) {
        // Words repeat only within one document.
        used.clear();
        std::string html;
        // Long documents have 400 to 1199 pieces and the others 0 to 59, so empty input occurs as
        // well.
        for (int piece = 0, n = doc % 10 == 0 ? 400 + pick(800) : pick(60); piece < n; ++piece) {
            switch (pick(4)) {
                case 0: html += "<a href=\"" + word() + "\">"; break;
                case 1: html += blocks[pick(16)]; break;
                case 2: html += "<img alt=\"" + (pick(2) ? word() : "") + "\" src=\"" + word() + "\">"; break;
                default: html.append(" ").append(word()).append(pick(2) ? " " : ""); break;
            }
        }
        SCOPED_TRACE(html);
        ASSERT_EQ(HTMLToText(html), referenceHTMLToText(html));
    }
}

// Reads in binary so that line breaks are compared as stored. A file that cannot be opened gives
// empty text, which makes the checks on it fail.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Whether s begins or ends with white space, judged by the converter's own space set.
bool startsWithSpace(const std::string& s) { return collapseWhitespace("y" + s).substr(0, 2) == "y "; }
// With a letter appended, white space at the end becomes an inner run and collapses to one space:
// "ab " gives "ab y". The size check covers empty input, where the result is just "y".
bool endsWithSpace(const std::string& s) {
    const std::string t = collapseWhitespace(s + "y");
    return t.size() >= 2 && t.compare(t.size() - 2, 2, " y") == 0;
}

// Every post of the corpus converts; the result has no control characters other than
// line feed and tab, no run of more than one blank line, and no white space at its ends
// or at the end of a line.
TEST(HTMLToText, CookedCorpusSmoke) {
    LM_REQUIRE_FIXTURES();
    const std::filesystem::path dir = std::filesystem::path(LM_FIXTURES_DIR) / "cooked";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".html") continue;
        ++files;
        SCOPED_TRACE(entry.path().filename().string());
        const std::string text = HTMLToText(readFile(entry.path()));
        EXPECT_FALSE(text.empty());
        // Bytes are taken as unsigned, since those of multi-byte characters could otherwise be
        // negative and pass for control characters.
        for (unsigned char c : text) {
            if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) ADD_FAILURE() << "control character " << int(c);
        }
        EXPECT_EQ(text.find("\n\n\n"), std::string::npos);
        // Cleaning the result again must change nothing, which shows that no line ends in white
        // space.
        EXPECT_EQ(cleanupText(text), text);
        EXPECT_FALSE(startsWithSpace(text));
        EXPECT_FALSE(endsWithSpace(text));
    }
    // Guards against a directory with few or no posts, over which the loop would pass without
    // checking much.
    EXPECT_GT(files, 100);
}

// Golden outputs of posts that show the main constructs (posts written for these tests, beside
// their goldens). LM_UPDATE_GOLDEN=1 rewrites the goldens.
TEST(HTMLToText, GoldenPosts) {
    // Each name stands for a pair of files, the .html input and the .txt expected output.
    const char* posts[] = {
        "quote_mention",  // quote aside, mention, long link
        "onebox",         // onebox
        "code_lists",     // code blocks, lists, headings, images, kbd, hashtag
        "emoji",          // emoji
        "group_mention",  // group mention
    };
    // Only the presence of the variable counts, so setting it to 0 also rewrites the files.
    const bool update = std::getenv("LM_UPDATE_GOLDEN") != nullptr;
    const std::filesystem::path dir = std::filesystem::path(LM_TESTDATA_DIR) / "html";
    for (const char* post : posts) {
        SCOPED_TRACE(post);
        const std::string text = HTMLToText(readFile(dir / (std::string(post) + ".html")));
        const std::filesystem::path golden = dir / (std::string(post) + ".txt");
        if (update) {
            // The stored text ends with one added line break, and the comparison below adds the
            // same one.
            std::ofstream(golden, std::ios::binary) << text << '\n';
            // A run that rewrites the files compares nothing; a second run without the variable
            // does the checking.
            continue;
        }
        EXPECT_EQ(text + '\n', readFile(golden));
    }
}

}  // namespace
}  // namespace lm::render
