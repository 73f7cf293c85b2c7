#include "render/post_render.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/display.hpp"

namespace lm::render {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::string plain(std::string_view html, int width = 80) {
    return RenderPost(html, {.width = width, .styled = false, .ambiguous = AmbiguousWidth::Narrow});
}

std::string styled(std::string_view html, int width = 80) {
    return RenderPost(html, {.width = width, .styled = true, .ambiguous = AmbiguousWidth::Narrow});
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t nl = text.find('\n', start);
        out.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

// No line wider than the width, and no byte a terminal would act on but the renderer's own SGR.
void expectFitsAndSafe(const std::string& out, int width, const std::string& name,
                       AmbiguousWidth ambiguous = AmbiguousWidth::Narrow) {
    for (const std::string& line : lines(out)) {
        EXPECT_LE(DisplayWidth(line, ambiguous), width) << name << ": " << line;
        const std::string bare = stripANSI(line);
        for (unsigned char c : bare) EXPECT_FALSE(c < 0x20 || c == 0x7F) << name << ": control in " << line;
    }
}

struct Case {
    const char* name;
    const char* html;
    const char* want;
};

TEST(RenderPost, Blocks) {
    const Case cases[] = {
        {"inline code keeps its spaces", "<p>用 <code>lm coin preview</code> 可以</p>", "用 lm coin preview 可以"},
        {"no spaces around bold", "<p>支持<strong>做多</strong>与<b>做空</b>，</p>", "支持做多与做空，"},
        {"heading without its anchor", "<h2><a name=\"p-1-h-1\" class=\"anchor\" href=\"#p-1-h-1\"></a>资金费率</h2>",
         "资金费率"},
        {"mention and hashtag as text", "<p><a class=\"mention\" href=\"/u/demo\">@demo</a> <a class=\"hashtag\" href=\"/c/x\">#<span>标签</span></a></p>",
         "@demo #标签"},
        {"known emoji", "<p>a <img src=\"/images/emoji/twitter/mountain.png?v=12\" title=\":mountain:\" class=\"emoji\" alt=\":mountain:\"></p>",
         "a \xE2\x9B\xB0\xEF\xB8\x8F"},
        {"unknown emoji by name", "<p><img src=\"/e/zz.png\" class=\"emoji\" alt=\":zz_top:\"></p>", ":zz_top:"},
        {"discourse alias", "<p><img class=\"emoji\" title=\":slight_smile:\" src=\"x\"></p>", "\xF0\x9F\x99\x82"},
        {"image by its alt", "<p><img src=\"/u/a.png\" alt=\"图\"><img src=\"/u/b.png\"></p>", "[图片: 图][图片]"},
        {"paragraph inside an item", "<ul><li><p>一</p></li><li>二</li></ul>", "• 一\n• 二"},
        {"numbers from start", "<ol start=\"9\"><li>a</li><li>b</li></ol>", "9. a\n10. b"},
        {"nested list", "<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>", "• a\n  • b\n• c"},
        {"quote with its author, no avatar",
         "<aside class=\"quote\" data-username=\"riking\"><div class=\"title\"><img src=\"/user_avatar/x/40212.png\" "
         "class=\"avatar\"> riking:</div><blockquote><p>x</p><p>y</p></blockquote></aside><p>after</p>",
         "riking:\n│ x\n│\n│ y\n\nafter"},
        {"nested quotes", "<blockquote><p>a</p><blockquote><p>b</p></blockquote></blockquote>", "│ a\n│\n│ │ b"},
        {"link address after its text", "<p><a href=\"https://e.com/d\">文档</a></p>", "文档 https://e.com/d"},
        {"link showing its address", "<p><a href=\"https://e.com/d\">e.com/d</a></p>", "e.com/d"},
        {"line break", "<p>a<br>b<br><br>c</p>", "a\nb\n\nc"},
        {"controls neutralised", "<p>a&#27;[31mb\x01</p>", "a\xEF\xBF\xBD[31mb\xEF\xBF\xBD"},
        {"table", "<table><thead><tr><th>名称</th><th>值</th></tr></thead><tbody><tr><td>中文名</td><td>1</td></tr><tr><td>a</td><td>22</td></tr></tbody></table>",
         "名称    值\n──────────\n中文名  1\na       22"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plain(c.html), c.want) << c.name;
    }
    const std::string code = plain("<pre><code>short\n" + std::string(100, 'x') + "\n</code></pre>");
    EXPECT_EQ(code, "    short\n    " + std::string(75, 'x') + "…");
}

TEST(RenderPost, Wrapping) {
    // Latin at spaces; a word longer than the line is the only thing split.
    EXPECT_EQ(plain("<p>aaa bbb ccc</p>", 10), "aaa bbb\nccc");
    EXPECT_EQ(plain("<p>aa " + std::string(25, 'x') + "</p>", 10), "aa\nxxxxxxxxxx\nxxxxxxxxxx\nxxxxx");
    // CJK anywhere, two columns each.
    EXPECT_EQ(plain("<p>一二三四五六七</p>", 10), "一二三四五\n六七");
    // Closing punctuation never starts a line: the character before it moves down with it.
    EXPECT_EQ(plain("<p>一二三四五，六</p>", 10), "一二三四\n五，六");
    EXPECT_EQ(plain("<p>一二三四五、六</p>", 10), "一二三四\n五、六");
    // Opening punctuation never ends a line: it moves down with what it opens.
    EXPECT_EQ(plain("<p>一二三四「五六」</p>", 10), "一二三四\n「五六」");
    EXPECT_EQ(plain("<p>一二三四（五六</p>", 10), "一二三四\n（五六");
    // A table too wide for the line: its widest columns narrowed to one cap, the narrow ones kept.
    EXPECT_EQ(plain("<table><tr><td>aaaaaaa</td><td>bbbbbbbbb</td><td>c</td></tr></table>", 12), "aa…  bb…  c");
    // A Latin word after CJK moves down whole.
    EXPECT_EQ(plain("<p>一二三四abcdef</p>", 10), "一二三四\nabcdef");
}

TEST(RenderPost, Attributes) {
    EXPECT_EQ(styled("<p>a<strong>b</strong>c</p>"), "a\x1b[1mb\x1b[0mc");
    EXPECT_EQ(styled("<p><em>i</em> <s>s</s></p>"), "\x1b[3mi\x1b[0m \x1b[9ms\x1b[0m");
    EXPECT_EQ(styled("<p>x <code>y</code></p>"), "x \x1b[38;5;173my\x1b[0m");
    // Every line opens and closes its own attributes.
    const std::string two = styled("<p><b>aaaaaaa bbb</b></p>", 10);
    EXPECT_EQ(two, "\x1b[1maaaaaaa\x1b[0m\n\x1b[1mbbb\x1b[0m");
    // Without styles only the layout is left.
    EXPECT_EQ(plain("<p>a<strong>b</strong><code>c</code></p>"), "abc");
    EXPECT_EQ(stripANSI(two), plain("<p><b>aaaaaaa bbb</b></p>", 10));
}

TEST(RenderPost, Hostile) {
    // Deep nesting stays within the width and time; unclosed elements end with the input.
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<blockquote><ul><li>";
    deep += "text";
    const std::string out = plain(deep, 40);
    expectFitsAndSafe(out, 40, "deep");
    std::string table = "<table>";
    for (int i = 0; i < 1000; ++i) table += "<td>" + std::to_string(i);
    expectFitsAndSafe(plain(table + "</table>", 40), 40, "wide table");
    expectFitsAndSafe(plain("<p>\xFF\xFE<b>\xE2\x80\xAE\x1b]0;x\x07</b></p>", 20), 20, "bytes");
}

TEST(DecodeTitle, EntitiesAndMarkup) {
    EXPECT_EQ(DecodeTitle("新手问答：保证金 &amp; 杠杆 &lt;逐仓&gt; 是什么？"), "新手问答：保证金 & 杠杆 <逐仓> 是什么？");
    EXPECT_EQ(DecodeTitle("&quot;a&quot; &#39;b&#39; &#x4E2D;"), "\"a\" 'b' 中");
    EXPECT_EQ(DecodeTitle("<span class=\"highlight\">x</span>  y"), "x y");
}

TEST(SmallAction, Texts) {
    EXPECT_EQ(SmallActionText("closed.enabled", "demo", ""), "demo 关闭了话题");
    EXPECT_EQ(SmallActionText("invited_group", "demo", "team"), "demo 邀请了群组 team");
    EXPECT_EQ(SmallActionText("something_new", "demo", ""), "demo something_new");
}

// The cooked corpus rendered as the reader shows it at 80 columns. Renders of the MIT-licensed
// fixtures and of our own cases are kept in testdata and compared byte for byte; the other
// fixtures (GPL) are rendered from the shared folder and checked for width and safety only.
// LM_UPDATE_GOLDEN=1 rewrites the kept renders.
TEST(RenderPost, CookedCorpusGolden) {
    const fs::path golden = fs::path(LM_TESTDATA_DIR) / "post_render";
    const bool update = std::getenv("LM_UPDATE_GOLDEN") != nullptr;
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(fs::path(LM_FIXTURES_DIR) / "cooked")) {
        if (entry.path().extension() == ".html") inputs.push_back(entry.path());
    }
    for (const auto& entry : fs::directory_iterator(golden)) {
        if (entry.path().extension() == ".html") inputs.push_back(entry.path());
    }
    ASSERT_GT(inputs.size(), 100u);
    int compared = 0;
    for (const fs::path& input : inputs) {
        const std::string name = input.stem().string();
        const std::string out = plain(readFile(input), 80);
        expectFitsAndSafe(out, 80, name);
        expectFitsAndSafe(styled(readFile(input), 80), 80, name + " styled");
        // Where "│", "•", "─" and "…" take two columns (East Asian locales).
        const std::string wide = RenderPost(readFile(input), {.width = 80, .styled = true, .ambiguous = AmbiguousWidth::Wide});
        expectFitsAndSafe(wide, 80, name + " wide", AmbiguousWidth::Wide);
        EXPECT_EQ(out.find("/images/emoji/"), std::string::npos) << name;
        EXPECT_EQ(out.find("/user_avatar/"), std::string::npos) << name;
        const bool kept = name.rfind("core_", 0) != 0;  // core_*: GPL, never copied
        if (!kept) continue;
        const fs::path want = golden / (name + ".txt");
        if (update) {
            std::ofstream(want, std::ios::binary) << out << '\n';
            continue;
        }
        EXPECT_EQ(readFile(want), out + '\n') << name;
        ++compared;
    }
    if (!update) {
        EXPECT_GT(compared, 40);
    }
}

}  // namespace
}  // namespace lm::render
