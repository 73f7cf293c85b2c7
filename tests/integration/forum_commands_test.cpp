// The forum commands as users run them: the real `lm` binary against the sandbox forum.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/strings.hpp"
#include "cli/helpers.hpp"
#include "harness.hpp"

namespace lm::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Drives the lm binary as a separate process against a sandbox forum and checks exit status,
// stdout, stderr, the recorded requests and the files left behind. One sandbox serves the whole
// suite and is put back to its initial state before each test, which then gets its own
// environment, scratch directory and login. Tests usually read the same data once as JSON and
// build the expected text from it. Where a test counts requests, it clears the log just before the
// step it measures, and injected faults are set right before the commands they should hit.
constexpr const char* kPassword = "larkmoor-demo";

// True when the first newline is also the last character. "a\n" passes; "a", "" and "a\nb\n" do
// not, the last because its first newline is at 1 and its final index is 3.
bool oneLine(const std::string& s) { return !s.empty() && s.back() == '\n' && s.find('\n') == s.size() - 1; }

// Splits without the newline characters. A final newline adds no empty element, but blank lines in
// the middle count: "a\n\nb\n" gives three elements.
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Gives an empty string for a file that does not exist, just as for an empty one. The polling
// through editedPath() depends on this, since the file appears only once the editor has started.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The recorded requests to forum paths other than the token endpoint.
json requestsTo(const json& all, const std::string& path) {
    json out = json::array();
    for (const auto& r : all) {
        if (r["path"] == path) out.push_back(r);
    }
    return out;
}

// Shares one forum process among the tests, while the user's environment and scratch directory are
// new for each. A test may therefore change environment variables, the session file or forum data
// freely, as SetUp restores all of them for the next one.
class ForumCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sandbox = new Sandbox(); }
    static void TearDownTestSuite() {
        delete sandbox;
        sandbox = nullptr;
    }
    void SetUp() override {
        // A fault set with count=-1 outlives a test that stops early, so it is cleared first;
        // otherwise the login further down could run into it.
        sandbox->clearFault();
        sandbox->resetAll();
        lm = std::make_unique<LmEnv>(*sandbox);
        char tmpl[] = "/tmp/lm-fc-XXXXXX";
        scratch = mkdtemp(tmpl);
        // Sends temporary files into the scratch directory, where the editor tests can check both
        // the place of the body file and that nothing remains.
        lm->env["TMPDIR"] = (scratch / "tmp").string();
        fs::create_directories(scratch / "tmp");
        login();
        // Drops the login's own requests from the log, so a test that expects exactly one or two
        // entries starts counting from zero.
        sandbox->reset();
    }
    void TearDown() override {
        // The error_code overload does not throw on a failed removal, so cleanup problems do not
        // turn into test failures.
        std::error_code ec;
        fs::remove_all(scratch, ec);
    }
    void login() {
        // A failed assertion here leaves only this helper, not the test that called it; the
        // failure is recorded and the caller carries on.
        auto r = lm->run({"login", "--username", "demo", "--password-stdin"}, std::string(kPassword) + "\n");
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // A scripted editor: records the file it was given, then runs `action` on "$1".
    std::string editor(const std::string& action) {
        // The counter gives each script its own name, so a second editor in the same test does not
        // overwrite the first. The "edited" record is shared, however, and shows the most recent
        // run.
        const fs::path path = scratch / ("editor-" + std::to_string(++editors) + ".sh");
        std::ofstream(path) << "#!/bin/sh\necho \"$1\" > '" << (scratch / "edited").string() << "'\n" << action << "\n";
        chmod(path.c_str(), 0700);
        return path.string();
    }
    // Path of the file the editor was last given, without the newline that echo adds. It is empty
    // until an editor has run, which makes it usable as a start signal.
    std::string editedPath() {
        std::string p = readFile(scratch / "edited");
        while (!p.empty() && p.back() == '\n') p.pop_back();
        return p;
    }
    fs::path draftsDir() const { return fs::path(lm->env.at("LM_CACHE_DIR")) / "drafts"; }
    // The drafts directory need not exist before the first draft is saved, and iterating over a
    // missing directory would throw, so absence counts as 0.
    int drafts() const {
        if (!fs::exists(draftsDir())) return 0;
        return static_cast<int>(std::distance(fs::directory_iterator(draftsDir()), fs::directory_iterator()));
    }
    static Sandbox* sandbox;
    std::unique_ptr<LmEnv> lm;
    fs::path scratch;
    int editors = 0;
};
Sandbox* ForumCommands::sandbox = nullptr;

TEST_F(ForumCommands, LatestPrintsOneAlignedLinePerTopic) {
    auto r = lm->run({"latest", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json page = json::parse(r.out);
    ASSERT_FALSE(page["Topics"].empty());
    EXPECT_EQ(page["Page"], 0);
    EXPECT_TRUE(page.contains("HasMore") && page.contains("MoreTopicsURL"));

    r = lm->run({"latest"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto got = lines(r.out);
    ASSERT_EQ(got.size(), page["Topics"].size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        const json& t = page["Topics"][i];
        // The title shown is the fancy one, with the plain title as fallback when it is empty. The
        // test has to make the same choice to predict the line.
        std::string title = t["fancy_title"].get<std::string>();
        if (title.empty()) title = t["title"];
        // Columns are padded to a minimum width and joined by single spaces. Id 113 fills six
        // columns as "113" and three spaces, and the joining space makes four before the title.
        const std::string want = cli::padRight(std::to_string(t["id"].get<long long>()), 6) + " " +
                                 cli::padRight(cli::truncate(title, 42), 42) + " " +
                                 cli::padLeft(std::to_string(t["reply_count"].get<long long>()), 3) + " 回复 " +
                                 cli::padLeft(std::to_string(t["views"].get<long long>()), 5) + " 浏览 ";
        EXPECT_TRUE(got[i].starts_with(want)) << got[i] << "\nwant " << want;
    }

    // A seven-digit id and view count print whole and push the rest of their line to the right; a title of
    // 43 code points is cut to 41 and "…"; a fancy title is shown as the forum sent it, entities and all.
    auto lineOf = [&](const std::string& id) {
        for (const auto& line : got) {
            if (line.starts_with(id + " ")) return line;
        }
        return std::string();
    };
    EXPECT_TRUE(lineOf("1048576").starts_with("1048576 七位数编号的主题：旧论坛归档迁移")) << r.out;
    // The run of three spaces is the joining space plus "1" padded to width 3. The view count has
    // seven digits in a five-wide column, so it gets no padding and is not shortened.
    EXPECT_NE(lineOf("1048576").find("   1 回复 1234567 浏览 "), std::string::npos) << lineOf("1048576");
    const std::string long_title = "LMC 永续合约资金费率说明：每八小时结算一次，按持仓价值乘以费率计算（附两个小示例）";
    // Checks the test's own data first: the title must be exactly one code point over the limit of
    // 42, or the truncation checks below would prove nothing.
    ASSERT_EQ(CountCodePoints(long_title), 43u);
    EXPECT_TRUE(lineOf("113").starts_with("113    " + cli::truncate(long_title, 42) + " ")) << lineOf("113");
    EXPECT_TRUE(cli::truncate(long_title, 42).ends_with("计算（附两个小示…"));
    EXPECT_NE(lineOf("112").find("&amp;"), std::string::npos) << lineOf("112");

    // Queries: created order by default, the page only above 0, no query for replied order.
    sandbox->reset();
    EXPECT_EQ(lm->run({"latest", "--page", "1"}).status, 0);
    EXPECT_EQ(lm->run({"latest", "--replied"}).status, 0);
    // A negative page is echoed in the JSON as given but never reaches the forum: the third
    // recorded query has the order and no page.
    r = lm->run({"latest", "--page", "-1", "--json"});
    EXPECT_EQ(json::parse(r.out)["Page"], -1);
    const json reqs = sandbox->requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0]["query"], "order=created&page=1");
    EXPECT_EQ(reqs[1]["query"], "");
    EXPECT_EQ(reqs[2]["query"], "order=created");

    // Flags after a positional argument are positional.
    r = lm->run({"latest", "5", "--json"});
    EXPECT_EQ(r.status, 0);
    // Both "5" and "--json" are ignored here, so the output has to equal that of a plain `lm
    // latest`.
    EXPECT_EQ(r.out, lm->run({"latest"}).out);
    r = lm->run({"latest", "--bogus"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "flag provided but not defined: -bogus\n");
}

TEST_F(ForumCommands, CategoriesAndOneCategory) {
    auto r = lm->run({"categories", "extra"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("10   " + cli::padRight("交易所", 20) + "  topics:"), std::string::npos) << r.out;
    // The subcategory known only from /site.json follows the listed ones.
    const auto got = lines(r.out);
    // Stops the test on empty output, because back() on an empty vector is undefined behaviour.
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(got.back().starts_with("12   行情分析") || r.out.find("\n12   行情分析") != std::string::npos) << r.out;
    json reqs = sandbox->requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0]["path"], "/categories.json");
    EXPECT_EQ(reqs[1]["path"], "/site.json");

    sandbox->reset();
    r = lm->run({"category", "EXCHANGE"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("分类: 交易所 (10)\n")) << r.out;
    EXPECT_GT(lines(r.out).size(), 1u);
    reqs = sandbox->requests();
    EXPECT_EQ(reqs.back()["path"], "/c/exchange/10.json");

    // A CJK slug is percent-encoded once as a path segment.
    sandbox->reset();
    r = lm->run({"category", "--page", "1", "闲聊"});
    EXPECT_EQ(r.status, 0) << r.err;
    reqs = sandbox->requests();
    EXPECT_EQ(reqs.back()["path"], "/c/%E9%97%B2%E8%81%8A/11.json");
    EXPECT_EQ(reqs.back()["query"], "page=1");

    // A category whose slug path is not served is listed from its id path.
    sandbox->reset();
    r = lm->run({"category", "meta"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("分类: 站务与反馈 (13)\n")) << r.out;
    reqs = sandbox->requests();
    // Guards the index below: with fewer than two requests, size() - 2 would wrap around to a huge
    // unsigned number.
    ASSERT_GE(reqs.size(), 2u);
    EXPECT_EQ(reqs[reqs.size() - 2]["path"], "/c/meta/13.json");
    EXPECT_EQ(reqs.back()["path"], "/c/13.json");

    r = lm->run({"category", "--json", "11"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(json::parse(r.out).contains("Topics"));

    // An unknown id is still asked for, by its id-only path.
    sandbox->reset();
    r = lm->run({"category", "999999"});
    // Only the request is checked, not the result: an id missing from the category list is passed
    // on without a slug, and the answer is left to the forum.
    EXPECT_EQ(requestsTo(sandbox->requests(), "/c/999999.json").size(), 1u);

    sandbox->reset();
    r = lm->run({"category"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "用法: lm category <id-or-slug>\n");
    EXPECT_TRUE(sandbox->requests().empty());
    // An empty argument is not a missing one: it passes the usage check and gets an error of its
    // own.
    r = lm->run({"category", ""});
    EXPECT_EQ(r.err, "category is empty\n");
    r = lm->run({"category", "nowhere"});
    EXPECT_EQ(r.err, "找不到分类: nowhere\n");
    EXPECT_EQ(r.out, "");
}

TEST_F(ForumCommands, ReadPrintsTheTopicAsText) {
    auto r = lm->run({"read", "--json", "110"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json topic = json::parse(r.out);
    EXPECT_EQ(sandbox->requests().back()["path"], "/t/topic/110.json");

    r = lm->run({"read", "110", "--json"});  // the flag after the id is positional
    ASSERT_EQ(r.status, 0) << r.err;
    std::string title = topic["fancy_title"];
    if (title.empty()) title = topic["title"];
    const std::string head = title + "\n回复:" + std::to_string(topic["reply_count"].get<long long>()) +
                             " 浏览:" + std::to_string(topic["views"].get<long long>()) +
                             " 点赞:" + std::to_string(topic["like_count"].get<long long>()) + "\n\n#1 ";
    EXPECT_TRUE(r.out.starts_with(head)) << r.out;
    std::string sep;
    // The separator character takes several bytes in UTF-8, so it is appended as a string 72
    // times; the string constructor that repeats a single char could not build it.
    for (int i = 0; i < 72; ++i) sep += "─";
    std::size_t separators = 0;
    for (const auto& line : lines(r.out)) separators += line == sep;
    // One separator per post, with the last one ending the output, means that separators close
    // posts and do not merely stand between them.
    EXPECT_EQ(separators, topic["post_stream"]["posts"].size());
    EXPECT_TRUE(r.out.ends_with(sep + "\n"));

    // Reactions close a post's text, in the order received, just before its separator.
    r = lm->run({"read", "--json", "374"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json reacted = json::parse(r.out);
    r = lm->run({"read", "374"});
    int with_reactions = 0;
    for (const auto& post : reacted["post_stream"]["posts"]) {
        if (!post.contains("reactions") || !post["reactions"].is_array() || post["reactions"].empty()) continue;
        ++with_reactions;
        // Builds the expected closing block. A reaction with id "heart" and count 2 would give
        // "reactions: heart:2" after a blank line, with further ones following on the same line,
        // separated by spaces.
        std::string block = "\n\nreactions:";
        for (const auto& reaction : post["reactions"])
            block += " " + reaction["id"].get<std::string>() + ":" + std::to_string(reaction["count"].get<long long>());
        EXPECT_NE(r.out.find(block + "\n" + sep + "\n"), std::string::npos) << block;
    }
    // Posts without reactions are skipped above, so without this check the loop could pass having
    // compared nothing.
    EXPECT_GT(with_reactions, 0);

    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"read"}, "用法: lm read <topic-id>\n"},
        {{"read", "abc"}, "无效 topic id: parsing \"abc\": invalid syntax\n"},
        {{"read", "--bogus", "1"}, "flag provided but not defined: -bogus\n"},
        {{"read", "9999"}, "找不到请求的 URL 或资源。\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        r = lm->run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(ForumCommands, SearchJoinsItsWordsAndPrintsHits) {
    auto r = lm->run({"search", "LMC", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json reqs = sandbox->requests();
    // A flag after the first word becomes part of the search: the words are joined with a space,
    // sent as "+" in the query, and the output stays text instead of JSON.
    EXPECT_EQ(reqs.back()["query"], "include_blurbs=true&term=LMC+--json");
    for (const auto& line : lines(r.out))
        EXPECT_TRUE(line.starts_with("topic ") || line.starts_with("post  ") || line == "没有搜索结果") << line;

    r = lm->run({"search", "--json", "LMC"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json reply = json::parse(r.out);
    r = lm->run({"search", "LMC"});
    const auto got = lines(r.out);
    // One line is printed per hit, topics and posts together, so 2 topics and 3 posts would make 5
    // lines.
    EXPECT_EQ(got.size(), reply["topics"].size() + reply["posts"].size());
    EXPECT_FALSE(got.empty());

    r = lm->run({"search", "zzzz-no-such-words-qq"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "没有搜索结果\n");
    r = lm->run({"search"});
    EXPECT_EQ(r.err, "用法: lm search <query>\n");
}

TEST_F(ForumCommands, NotifyAsksBeforeMarkingRead) {
    auto r = lm->run({"notify"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    for (const auto& line : lines(r.out))
        EXPECT_TRUE(line.find(" 未读   topic=") != std::string::npos || line.find(" 已读   topic=") != std::string::npos)
            << line;
    const std::string list = r.out;

    struct Answer {
        const char* input;
        bool yes;
    };
    // Only "y" or "yes" confirms, with case and surrounding blanks ignored. An empty line, end of
    // input and the partial "ye" all decline. The accepted answers come last on purpose for the
    // code after the loop, which needs the notifications marked as read.
    const Answer answers[] = {{"n\n", false}, {"\n", false}, {"", false}, {"ye\n", false}, {" YES \n", true},
                              {"y\n", true}};
    for (const auto& a : answers) {
        SCOPED_TRACE(a.input);
        // A full reset, not just a cleared log: " YES " marks everything as read, and the
        // following round expects the same list as before, unread marks included.
        sandbox->resetAll();
        r = lm->run({"notify", "--mark-read"}, a.input);
        EXPECT_TRUE(r.out.starts_with(list + "确认标记所有通知为已读？ [y/N] ")) << r.out;
        const json puts = requestsTo(sandbox->requests(), "/notifications/mark-read.json");
        if (a.yes) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(r.out.ends_with("[y/N] 已标记通知为已读\n"));
            ASSERT_EQ(puts.size(), 1u);
            EXPECT_EQ(puts[0]["method"], "PUT");
            EXPECT_EQ(puts[0]["body"], "");
            EXPECT_EQ(puts[0]["headers"]["content-type"], "application/x-www-form-urlencoded");
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "已取消\n");
            EXPECT_TRUE(puts.empty());
        }
    }
    EXPECT_EQ(lines(lm->run({"notify"}).out).size(), lines(list).size());
    // No reset has happened since the last "y", so the list keeps its length but must hold no
    // unread entry any more.
    EXPECT_EQ(lm->run({"notify"}).out.find("未读"), std::string::npos);

    r = lm->run({"notify", "--json", "--mark-read", "--yes"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string marked = "已标记通知为已读\n";
    // With --json the confirmation still follows the array on stdout, so it is cut off before the
    // rest is parsed.
    ASSERT_TRUE(r.out.ends_with(marked));
    EXPECT_TRUE(json::parse(r.out.substr(0, r.out.size() - marked.size())).is_array());
}

TEST_F(ForumCommands, OpenStartsTheOpenerWithTheTopicAddress) {
    const fs::path bin = scratch / "bin";
    fs::create_directories(bin);
    const fs::path seen = scratch / "opened";
    // Both common opener names are provided, so the test does not depend on which one the
    // platform's build looks for. The script records its argument count and first argument, which
    // shows that "extra" was not passed on.
    for (const char* name : {"open", "xdg-open"}) {
        std::ofstream(bin / name) << "#!/bin/sh\necho \"$#:$1\" > '" << seen.string() << ".tmp'; mv '"
                                  << seen.string() << ".tmp' '" << seen.string() << "'\n";
        chmod((bin / name).c_str(), 0700);
    }
    // The fake openers come first in the search path; the system directories are still needed
    // because the scripts call mv.
    lm->env["PATH"] = bin.string() + ":/usr/bin:/bin";
    auto r = lm->run({"open", "42", "extra"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // The command may return before the opener has finished, so the test waits up to 100 times 50
    // ms, or five seconds. The script writes to a temporary name and renames it, so once the file
    // exists its content is complete.
    for (int i = 0; i < 100 && !fs::exists(seen); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(readFile(seen), "1:" + sandbox->url() + "/t/topic/42\n");
    EXPECT_TRUE(sandbox->requests().empty());

    // BROWSER: the first entry that starts wins, with its own arguments before the address.
    fs::remove(seen);
    const fs::path browser = bin / "my browser";
    std::ofstream(browser) << "#!/bin/sh\necho \"$#:$1 $2\" > '" << seen.string() << ".tmp'; mv '" << seen.string()
                           << ".tmp' '" << seen.string() << "'\n";
    chmod(browser.c_str(), 0700);
    // Entries are separated by colons. The first names no program and is passed over; the second
    // has a space in its path, so it is quoted, and its own option must come before the address,
    // making two arguments.
    lm->env["BROWSER"] = "no-such-browser:'" + browser.string() + "' --new-window";
    r = lm->run({"open", "42"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    for (int i = 0; i < 100 && !fs::exists(seen); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(readFile(seen), "2:--new-window " + sandbox->url() + "/t/topic/42\n");

    // Nothing starts: the address on stdout, every failure on stderr.
    lm->env["BROWSER"] = "no-such-browser:other-browser --new";
    r = lm->run({"open", "42"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, sandbox->url() + "/t/topic/42\n");
    EXPECT_EQ(r.err, "exec: \"no-such-browser\": executable file not found in $PATH; "
                     "exec: \"other-browser\": executable file not found in $PATH\n");
    // Without BROWSER the platform's opener is used again, and a path with no programs in it makes
    // that fail as well. The address must still be printed so that the user can copy it.
    lm->env.erase("BROWSER");
    lm->env["PATH"] = "/nonexistent";
    r = lm->run({"open", "42"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, sandbox->url() + "/t/topic/42\n");
    EXPECT_TRUE(r.err.starts_with("exec: \"")) << r.err;

    r = lm->run({"open", "abc"});
    EXPECT_EQ(r.err, "parsing \"abc\": invalid syntax\n");
    r = lm->run({"open"});
    EXPECT_EQ(r.err, "用法: lm open <topic-id>\n");
}

TEST_F(ForumCommands, ReplyPreviewsAsksAndSends) {
    auto r = lm->run({"reply", "--body", " hi ", "101"}, "n\n");
    EXPECT_EQ(r.status, 1);
    // The preview shows the body with its outer blanks removed, and it appears before anything is
    // sent: after "n" the request log is still empty.
    EXPECT_EQ(r.out, "\n将回复主题 101:\n\nhi\n\n确认发送？ [y/N] ");
    EXPECT_EQ(r.err, "已取消\n");
    EXPECT_TRUE(sandbox->requests().empty());

    // The characters &, =, + and % have a meaning in form data, so they and the newline must be
    // encoded. The decoded form has to give back the same text, and the raw body check pins the
    // encoding itself.
    const std::string body = "a&b=c+d\n第二行 100%";
    r = lm->run({"reply", "--post", "1", "--body", body, "101"}, "y\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string done = r.out.substr(r.out.find("[y/N] ") + 6);
    EXPECT_TRUE(done.starts_with("已发送: topic=101 post=")) << done;
    EXPECT_NE(done.find(" url=/t/"), std::string::npos) << done;
    // The session held a token from the login, so the write goes out alone.
    json reqs = sandbox->requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["path"], "/posts.json");
    EXPECT_EQ(reqs[0]["form"]["raw"][0], body);
    EXPECT_EQ(reqs[0]["form"]["reply_to_post_number"][0], "1");
    EXPECT_EQ(reqs[0]["form"]["topic_id"][0], "101");
    EXPECT_TRUE(reqs[0]["body"].get<std::string>().starts_with("raw=a%26b%3Dc%2Bd%0A")) << reqs[0]["body"];
    EXPECT_NE(lm->run({"read", "101"}).out.find("第二行 100%"), std::string::npos);

    // Without a held token one is fetched first; --post 0 sends no reply-to number.
    json session = json::parse(lm->readSession());
    // Blanks only the token and keeps the rest of the session, so the user is still logged in but
    // the client has to fetch a token before it can write.
    session["csrf"] = "";
    std::ofstream(lm->sessionPath(), std::ios::trunc) << session.dump();
    sandbox->reset();
    r = lm->run({"reply", "--yes", "--body", "x", "101"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("已发送: topic=101 post=")) << r.out;
    reqs = sandbox->requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0]["path"], "/session/csrf.json");
    // The exact body shows that the reply-to field is left out entirely when no --post is given,
    // not sent as 0.
    EXPECT_EQ(reqs[1]["body"], "raw=x&topic_id=101");

    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // These mistakes are found before the preview and before any network use, hence the checks for
    // empty stdout and an empty request log.
    const Case cases[] = {
        {{"reply"}, "用法: lm reply <topic-id>\n"},
        {{"reply", "abc"}, "无效 topic id: parsing \"abc\": invalid syntax\n"},
        {{"reply", "--file", (scratch / "missing").string(), "101"},
         "open " + (scratch / "missing").string() + ": No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        sandbox->reset();
        r = lm->run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(sandbox->requests().empty());
    }
}

TEST_F(ForumCommands, NewTopicAndLike) {
    auto r = lm->run({"new", "--title", "   ", "--body", "b"});
    EXPECT_EQ(r.err, "新主题需要 --title\n");
    // An empty standard input is end of file at the prompt, which counts as a refusal: the command
    // must not hang or post.
    r = lm->run({"new", "--title", "T", "--body", "b"}, "");
    EXPECT_EQ(r.out, "\n将创建主题: T\n\nb\n\n确认发送？ [y/N] ");
    EXPECT_EQ(r.err, "已取消\n");

    const fs::path file = scratch / "body.md";
    // Blanks and newlines around the text test the trimming, which applies to a body from a file
    // but not to the title.
    std::ofstream(file) << "\n 来自文件的正文 \n";
    sandbox->reset();
    r = lm->run({"new", "--title", " 新主题 ", "--category", "11", "--file", file.string(), "--yes"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("已创建: topic=")) << r.out;
    const json reqs = sandbox->requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["form"]["title"][0], " 新主题 ");  // sent as typed
    EXPECT_EQ(reqs[0]["form"]["raw"][0], "来自文件的正文");
    EXPECT_EQ(reqs[0]["form"]["category"][0], "11");

    r = lm->run({"like", "5004"}, "n\n");
    EXPECT_EQ(r.out, "确认点赞帖子 5004？ [y/N] ");
    EXPECT_EQ(r.err, "已取消\n");
    sandbox->reset();
    r = lm->run({"like", "5004"}, "yes\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "确认点赞帖子 5004？ [y/N] 已点赞\n");
    EXPECT_EQ(sandbox->requests()[0]["body"], "id=5004&post_action_type_id=2");
    // The forum's refusal is the error.
    r = lm->run({"like", "--yes", "5004"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "您已经执行过此操作。\n");
    r = lm->run({"like", "abc"});
    EXPECT_EQ(r.err, "无效 post id: parsing \"abc\": invalid syntax\n");
    r = lm->run({"like"});
    EXPECT_EQ(r.err, "用法: lm like <post-id>\n");
}

TEST_F(ForumCommands, EditorWritesTheBodyAndItsFileIsGone) {
    // VISUAL takes precedence over EDITOR: the latter is set to a program that always fails, so
    // the reply can succeed only if the script ran. The doubled backslashes leave the newline
    // escapes for the shell's printf to expand.
    lm->env["VISUAL"] = editor("printf '\\n  写在编辑器里  \\n' > \"$1\"");
    lm->env["EDITOR"] = "/bin/false";
    // The flag after the id is positional, so the editor is used.
    auto r = lm->run({"reply", "101", "--body", "hi"}, "y\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("\n将回复主题 101:\n\n写在编辑器里\n\n")) << r.out;
    const std::string used = editedPath();
    EXPECT_TRUE(fs::path(used).filename().string().starts_with("larkmoor-")) << used;
    EXPECT_EQ(fs::path(used).extension(), ".md");
    EXPECT_EQ(fs::path(used).parent_path(), scratch / "tmp");
    // The body has been read and sent by now, so the temporary file must be gone after a success,
    // just as it must be after the cancelled edits below.
    EXPECT_FALSE(fs::exists(used));

    // This editor exits successfully without writing, so the body is empty. That cancels the post
    // without a prompt or a request.
    lm->env["VISUAL"] = editor("true");
    sandbox->reset();
    r = lm->run({"new", "--title", "t"});
    EXPECT_EQ(r.err, "内容为空，已取消\n");
    EXPECT_TRUE(sandbox->requests().empty());
    EXPECT_FALSE(fs::exists(editedPath()));

    lm->env.erase("VISUAL");
    // A value that names no program is split into words: /bin/true runs with "--wait" and the file.
    lm->env["EDITOR"] = "/bin/true --wait";
    r = lm->run({"reply", "101"});
    EXPECT_EQ(r.err, "内容为空，已取消\n");
    EXPECT_TRUE(fs::is_empty(scratch / "tmp"));
}

TEST_F(ForumCommands, InterruptWhileTheEditorRunsRemovesItsFile) {
    lm->env["VISUAL"] = editor("exec sleep 30");
    // The strings are all in place before any pointer to them is taken, since a growing vector may
    // move its strings and leave earlier pointers dangling. The array ends with a null pointer, as
    // posix_spawn requires.
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : lm->env) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        // Removes the record of the previous signal's round; otherwise the wait below would end at
        // once with the old path, before the new editor has started.
        fs::remove(scratch / "edited");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string bin = LM_BINARY, word = "reply", id = "101";
        // Started by hand because the test needs the process id while the command is still
        // running, in order to signal it in the middle of the edit.
        char* argv[] = {bin.data(), word.data(), id.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        // Waits up to 200 times 25 ms, five seconds, for the editor to record its file. Signalling
        // earlier could hit the command before the file exists and would test nothing.
        for (int i = 0; i < 200 && editedPath().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        const std::string used = editedPath();
        ASSERT_FALSE(used.empty());
        EXPECT_TRUE(fs::exists(used));
        kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);
        // The process must end by the signal itself after cleaning up, not by an ordinary exit: a
        // plain exit code such as 130 would fail here. This lets a calling shell see that it was
        // interrupted.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_FALSE(fs::exists(used));
        EXPECT_TRUE(fs::is_empty(scratch / "tmp"));
    }
    EXPECT_TRUE(sandbox->requests().empty());
}

TEST_F(ForumCommands, AnEditorBodyThatCouldNotBeSentIsKeptAsADraft) {
    lm->env["VISUAL"] = editor("echo '我的长篇回复' > \"$1\"");
    // Hits the post request once only, so the login and the later commands are not affected.
    sandbox->fault("kind=html500&path=/posts.json&count=1");
    auto r = lm->run({"reply", "--yes", "101"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const auto got = lines(r.err);
    // Exactly two lines: the forum's error first, then where the text went. The path is taken from
    // the second line and used for the remaining checks.
    ASSERT_EQ(got.size(), 2u) << r.err;
    EXPECT_TRUE(got[0].starts_with("HTTP 500")) << got[0];
    const std::string prefix = "草稿已保存: ";
    ASSERT_TRUE(got[1].starts_with(prefix)) << got[1];
    const fs::path draft = got[1].substr(prefix.size());
    EXPECT_EQ(draft.parent_path(), draftsDir());
    // The draft still ends with the newline that echo wrote.
    EXPECT_EQ(readFile(draft), "我的长篇回复\n");
    struct stat st {};
    stat(draft.c_str(), &st);
    // The mask leaves just the permission bits, without the file type. 0600 means that only the
    // owner can read or write the unsent text.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // No session at all: refused before the editor opens, so there is no draft to keep.
    fs::remove(lm->sessionPath());
    r = lm->run({"new", "--yes", "--title", "t"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "需要登录：请先运行 lm login\n");
    // Still the one draft from the failed reply. The scripted editor remains configured, so if it
    // had been opened here its text could have left a second one.
    EXPECT_EQ(drafts(), 1);

    // A refusal at the prompt discards the text; a body from --body needs no draft.
    login();
    // The session file was deleted above, so the login just before is needed to reach the prompt
    // at all.
    r = lm->run({"reply", "101"}, "n\n");
    EXPECT_EQ(r.err, "已取消\n");
    sandbox->fault("kind=html500&path=/posts.json&count=1");
    r = lm->run({"reply", "--yes", "--body", "x", "101"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(oneLine(r.err)) << r.err;
    EXPECT_EQ(drafts(), 1);

    // `lm drafts` lists the reply under its topic; --delete removes one, and only a draft.
    EXPECT_EQ(draft.filename().string().rfind("draft-t101-", 0), 0u) << draft;
    r = lm->run({"drafts"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(lines(r.out).size(), 1u) << r.out;
    EXPECT_NE(r.out.find("回复主题 101"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("我的长篇回复"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(draft.string()), std::string::npos) << r.out;
    // The session file exists but is not a draft, so the command must refuse it and leave it in
    // place.
    r = lm->run({"drafts", "--delete", lm->sessionPath()});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(fs::exists(lm->sessionPath()));
    r = lm->run({"drafts", "--delete", draft.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(draft));
    EXPECT_EQ(drafts(), 0);
}

// Every fault the sandbox can inject, for every command that talks to the forum: one line on stderr,
// status 1, nothing on stdout, and the session file untouched.
TEST_F(ForumCommands, InjectedFaultsFailCleanlyForEveryCommand) {
    // Each entry needs no input: --yes is given wherever a prompt would appear, so a failure comes
    // from the forum's answer and not from a declined question.
    const std::vector<std::vector<std::string>> commands = {
        {"latest"},
        {"latest", "--replied", "--json"},
        {"categories"},
        {"category", "exchange"},
        {"read", "101"},
        {"search", "LMC"},
        {"notify"},
        {"notify", "--mark-read", "--yes"},
        {"reply", "--yes", "--body", "x", "101"},
        {"new", "--yes", "--title", "t", "--body", "b"},
        {"like", "--yes", "5004"},
    };
    // The baseline for each check below. It must not be empty, or comparing an unreadable session
    // with itself would pass.
    const std::string before = lm->readSession();
    ASSERT_FALSE(before.empty());
    auto check = [&](const std::vector<std::string>& args, const ProcessResult& r) {
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(oneLine(r.err)) << r.err;
        EXPECT_EQ(lm->readSession(), before);
    };
    // Each fault hits every command at once, so the (shortened) time limit is waited for only once.
    lm->shortenTimeLimits(1500);
    // The big reply is 67108865 bytes, one more than 64 MiB, and the compressed one is 65 MiB.
    // Both have to end in an error, not in output.
    const std::string faults[] = {
        "kind=html500",
        "kind=empty502",
        "kind=badjson",
        "kind=drop",
        "kind=redirect&location=http://127.0.0.2:9/elsewhere",
        "kind=big&size=" + std::to_string((64 << 20) + 1),
        "kind=gzipbomb&size=" + std::to_string(65 << 20),
        "kind=slow&delay_ms=4000",
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault);
        // The count of -1 keeps the fault active for all the commands until it is cleared, however
        // many requests they make.
        sandbox->fault(fault + "&count=-1");
        // The commands run side by side, each in a process of its own. The lambdas refer to
        // elements of the command list, which outlives the futures.
        std::vector<std::future<ProcessResult>> running;
        for (const auto& args : commands)
            running.push_back(std::async(std::launch::async, [&] { return lm->run(args); }));
        // Results are collected and checked on the test's own thread, in list order. Every get()
        // has returned before the fault is cleared, so no command still running can see a healthy
        // forum.
        for (std::size_t i = 0; i < commands.size(); ++i) check(commands[i], running[i].get());
        sandbox->clearFault();
    }
}

}  // namespace
}  // namespace lm::testing
