// What a member does beyond replying, end to end against the sandbox: each write sends its one request
// and says what happened, asks first unless --yes, sends nothing when declined, and shows the forum's
// refusals in its words (or ours) without reading as success.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "harness.hpp"
#include "shared_sandbox.hpp"

namespace lm::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Runs the lm command as a user would and compares its exit status, stdout and stderr with the
// requests the sandbox logged. The fixture logs in as demo and clears the log before each test,
// and writes() then picks out the requests that change something. Clearing the log with reset()
// leaves the forum's data and any set faults alone, so the rows of a table can build on one
// another and their order matters. Tests that need typed text put a small shell script in VISUAL
// and count the files in the drafts directory afterwards.
constexpr const char* kPassword = "larkmoor-demo";

// The requests other than reads and the token fetch.
json writes(Sandbox& sandbox) {
    // Starting from an array rather than null makes an empty result print as [] in the failure
    // messages that dump it.
    json out = json::array();
    for (const auto& r : sandbox.requests()) {
        // Each kept entry is the whole logged request, so callers can go on to check its path and
        // form. A login's own traffic would be counted too, which is why SetUp resets the log
        // after logging in.
        if (r["method"] != "GET" && r["method"] != "HEAD") out.push_back(r);
    }
    return out;
}

// Gives each test a logged-in demo user, a scratch directory for scripts and temporary files, and
// helpers for a scripted editor and for counting drafts. Whatever a test changes in the sandbox's
// limits or faults has to be undone here, or it would disturb the commands of the next test.
class MemberCommands : public SharedSandbox<MemberCommands> {
protected:
    void SetUp() override {
        sandbox->clearFault();
        // The refusals test ends with a limit of one request per 60000 ms still in force. Both
        // SetUp and TearDown put the setting back, so the login below is not refused.
        sandbox->rateLimit(0, 1000);
        freshStart();
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/lm-mc-XXXXXX";
        scratch = mkdtemp(tmpl);
        // Temporary files that honour TMPDIR land inside scratch and go away with it. The
        // directory is created before login() because that is the first run of lm here.
        lm->env["TMPDIR"] = (scratch / "tmp").string();
        fs::create_directories(scratch / "tmp");
        login("demo");
        // Comes last so that the login's requests are not in the log.
        // QuoteOpensTheEditorOnTheQuotedPost relies on this: it expects exactly one write without
        // resetting first.
        sandbox->reset();
    }
    void TearDown() override {
        sandbox->rateLimit(0, 1000);
        // With an error_code, remove_all reports a failed removal through it instead of throwing
        // out of TearDown. A leftover directory does not fail the test.
        std::error_code ec;
        fs::remove_all(scratch, ec);
    }
    void login(const std::string& user) {
        // The password goes in on stdin, ended by a newline, and so stays out of the argument
        // list. ASSERT_EQ returns only from this helper, but a fatal failure during SetUp still
        // makes GoogleTest skip the test body.
        auto r = lm->run({"login", "--username", user, "--password-stdin"}, std::string(kPassword) + "\n");
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // A scripted editor running `action` on the file "$1".
    std::string editor(const std::string& action) {
        // The counter gives each script its own file, so a test can switch editors without
        // overwriting an earlier script.
        const fs::path path = scratch / ("editor-" + std::to_string(++editors) + ".sh");
        // The unnamed stream is closed at the end of this statement, so the script is fully
        // written before it is made executable and run.
        std::ofstream(path) << "#!/bin/sh\n" << action << "\n";
        chmod(path.c_str(), 0700);
        return path.string();
    }
    int drafts() const {
        const fs::path dir = fs::path(lm->env.at("LM_CACHE_DIR")) / "drafts";
        // The directory need not exist until a draft is saved, so a missing one counts as zero.
        // Iterating over it would throw.
        if (!fs::exists(dir)) return 0;
        return static_cast<int>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }
    fs::path scratch;
    int editors = 0;
};

// The rows run in order against the same forum data. The recover needs the delete before it,
// removing the bookmark needs the one just added, and the second clap takes back the first. A row
// moved or dropped changes what later rows must expect.
TEST_F(MemberCommands, EachWriteSendsItsRequestAndSaysWhatHappened) {
    struct Case {
        std::vector<std::string> args;
        // Only a prefix, because some outputs go on with text the table does not fix, such as the
        // number of a new post.
        std::string out_start;
        std::string method, path;
        std::map<std::string, std::string> form;  // values the request must carry
    };
    // The main poll starts with 3 and 2 votes from 5 people. Voting for option 2 gives 3 and 3
    // from 6, and removing the vote gives 3 and 2 from 5 again. In the snacks poll one option is
    // named by its number and the other by its id, and the output marks options 1 and 3 as chosen.
    const Case cases[] = {
        {{"edit", "--yes", "--reason", "错字", "--body", "写终端客户端，支持中文 :)", "5009"},
         "已修改: " + sandbox->url() + "/t/", "PUT", "/posts/5009.json",
         {{"post[raw]", "写终端客户端，支持中文 :)"}, {"post[raw_old]", "写终端客户端 :)"}, {"post[edit_reason]", "错字"}}},
        {{"delete", "--yes", "5012"}, "已删除\n", "DELETE", "/posts/5012.json", {}},
        {{"delete", "--recover", "--yes", "5012"}, "已恢复\n", "PUT", "/posts/5012/recover.json", {}},
        {{"bookmark", "--name", "稍后再看", "--yes", "5004"}, "已加书签\n", "POST", "/bookmarks.json",
         {{"bookmarkable_type", "Post"}, {"bookmarkable_id", "5004"}, {"name", "稍后再看"}}},
        {{"bookmark", "--remove", "--yes", "5004"}, "已删除书签\n", "DELETE", "/bookmarks/1.json", {}},
        {{"watch", "--level", "muted", "--yes", "101"}, "已设置为 静音\n", "POST", "/t/101/notifications",
         {{"notification_level", "0"}}},
        {{"watch", "--level", "watching", "--yes", "101"}, "已设置为 关注\n", "POST", "/t/101/notifications",
         {{"notification_level", "3"}}},
        {{"message", "--to", "lark, meiling", "--title", "周末路线", "--body", "走东线吗？", "--yes"},
         "已发送: topic=", "POST", "/posts.json",
         {{"archetype", "private_message"}, {"target_recipients", "lark,meiling"}, {"title", "周末路线"}, {"raw", "走东线吗？"}}},
        {{"vote", "--yes", "5130", "2"}, "投票 poll（6 人参与）:\n  1. 爬山  3 票\n  2. 看电影  3 票  ← 已投\n", "PUT",
         "/polls/vote", {{"post_id", "5130"}, {"poll_name", "poll"}, {"options[]", "e89dec30bbd9bf50fabf6a05b4324edf"}}},
        {{"vote", "--poll", "snacks", "--yes", "5130", "1", "9a0cf0a0c0e3f4b1aa11a3e3d6f0b003"},
         "投票 snacks（3 人参与）:\n  1. 瓜子  3 票  ← 已投\n  2. 糖果  1 票\n  3. 水果  1 票  ← 已投\n", "PUT", "/polls/vote",
         {{"poll_name", "snacks"}}},
        {{"vote", "--remove", "--yes", "5130"}, "投票 poll（5 人参与）:\n  1. 爬山  3 票\n  2. 看电影  2 票\n", "DELETE",
         "/polls/vote", {{"post_id", "5130"}, {"poll_name", "poll"}}},
        {{"react", "--yes", "5025", "clap"}, "reactions: heart:3 +1:1 clap:1\n", "PUT",
         "/discourse-reactions/posts/5025/custom-reactions/clap/toggle.json", {}},
        {{"react", "--yes", "5025", "clap"}, "reactions: heart:3 +1:1\n", "PUT",
         "/discourse-reactions/posts/5025/custom-reactions/clap/toggle.json", {}},
        {{"reply", "--quote", "2", "--body", "同意楼上", "--yes", "102"}, "已发送: topic=102 post=", "POST", "/posts.json",
         {{"raw", "[quote=\"xiaoming, post:2, topic:102\"]\n同意，周五那根长上影线很说明问题。\n[/quote]\n\n同意楼上"},
          {"reply_to_post_number", "2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        // Only the request log is emptied. The bookmark, votes and reactions of earlier rows stay
        // in the forum.
        sandbox->reset();
        auto r = lm->run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.starts_with(c.out_start)) << r.out;
        const json sent = writes(*sandbox);
        // Fatal, because the checks below read sent[0].
        ASSERT_EQ(sent.size(), 1u) << sent.dump();
        EXPECT_EQ(sent[0]["method"], c.method);
        EXPECT_EQ(sent[0]["path"], c.path);
        // A form field is a list of values, as options[] may be repeated, and only its first value
        // is compared. Fields not named in the row are not checked.
        for (const auto& [key, value] : c.form) EXPECT_EQ(sent[0]["form"][key][0], value) << key;
    }
    // What was done stays: the edit, the level, the message.
    auto r = lm->run({"read", "--json", "103"});
    EXPECT_NE(r.out.find("写终端客户端，支持中文 :)"), std::string::npos);
    // Without --level, watch reads the level instead of setting it. The last watch row set
    // watching after muted, so that is the one to be shown.
    r = lm->run({"watch", "101"});
    EXPECT_EQ(r.out, "当前级别: 关注\n");
    r = lm->run({"messages"});
    EXPECT_NE(r.out.find("周末路线"), std::string::npos) << r.out;
}

// Every row must exit with 1, print nothing on stdout and give exactly the expected stderr. The
// later parts cover commands without a session and a write over the rate limit, which comes last
// because the limit would refuse any further commands.
TEST_F(MemberCommands, RefusalsAreTheForumsWordsOrOursAndNeverSuccess) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
        // Reads do not count. Deleting post 999999 shows the forum's own words and still has false
        // here, because no write was sent.
        bool sends;  // whether the refused write reached the forum
    };
    // Rows with false are stopped before the write: lm finds the text unchanged, the option or
    // reaction unknown, the bookmark or poll missing, or an argument wrong. Rows with true depend
    // on the forum's rules, such as the age of a post or who owns it, so the write goes out once
    // and is refused.
    const Case cases[] = {
        {{"edit", "--yes", "--body", "改写", "5029"}, "该帖子创建时间过久，已无法编辑或删除。\n", true},
        {{"edit", "--yes", "--body", "改写", "5010"}, "您无权查看请求的资源。\n", true},
        {{"delete", "--yes", "5010"}, "您无权查看请求的资源。\n", true},
        {{"delete", "--yes", "999999"}, "找不到请求的 URL 或资源。\n", false},
        {{"edit", "--yes", "--body", "写终端客户端 :)", "5009"}, "内容没有变化，已取消\n", false},
        {{"react", "--yes", "5025", "wave"},
         "论坛不支持这个回应: wave，可用: heart +1 laughing open_mouth clap confetti_ball hugs\n", false},
        {{"react", "--yes", "5009", "heart"}, "您无权查看请求的资源。\n", true},
        {{"vote", "--yes", "5130", "9"}, "投票没有这个选项: 9\n", false},
        {{"vote", "--yes", "5004", "1"}, "帖子 5004 没有投票\n", false},
        {{"vote", "--poll", "old", "--yes", "5130", "1"}, "投票已关闭，无法投票。\n", true},
        {{"vote", "--remove", "--yes", "5130"}, "您还没有在这个投票中投票。\n", true},
        {{"bookmark", "--remove", "--yes", "5005"}, "这个帖子没有书签\n", false},
        {{"watch", "--level", "loud", "101"}, "无效级别: loud（可用: watching、tracking、normal、muted）\n", false},
        {{"message", "--to", "nosuch", "--title", "t", "--body", "b", "--yes"}, "找不到用户: nosuch\n", true},
        {{"message", "--title", "t", "--body", "b", "--yes"}, "私信需要 --to\n", false},
        {{"edit", "5009x"}, "无效 post id: parsing \"5009x\": invalid syntax\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        sandbox->reset();
        auto r = lm->run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(writes(*sandbox).size(), c.sends ? 1u : 0u);
    }

    // Without a login.
    LmEnv anonymous(*sandbox);
    // This environment has no session of its own, while lm keeps demo's login for the rate limit
    // part below. Listing bookmarks only reads, yet it needs a login as well.
    auto r = anonymous.run({"bookmarks"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "需要登录：请先运行 lm login\n");
    // Every write checks the stored session before it asks, opens an editor or sends anything.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"watch", "--level", "muted", "101"}, {"bookmark", "5004"}, {"edit", "5004"},
          {"delete", "5004"}, {"message", "--to", "lark", "--title", "t"}, {"vote", "5004", "1"},
          {"react", "5004", "heart"}}) {
        // No --yes and no input are given, and edit and message have no body. A question asked
        // before the session check would show up on stdout, which must be empty.
        r = anonymous.run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "") << args[0];
        EXPECT_EQ(r.err, "需要登录：请先运行 lm login\n") << args[0];
    }

    // A rate-limited write is not carried out and says how long to wait.
    sandbox->rateLimit(1, 60000);
    // This command uses up the one request allowed in the window, so the next one is refused. The
    // window of 60000 ms becomes the 60 seconds in both lines: first the forum's message, then
    // lm's own note that nothing was done.
    ASSERT_EQ(lm->run({"latest"}).status, 0);
    r = lm->run({"delete", "--recover", "--yes", "5009"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "您的操作过于频繁，请等待 60 秒后再试。\n论坛限流：本次操作未执行，请 60 秒后再试\n");
}

TEST_F(MemberCommands, DeclinedQuestionsSendNothing) {
    struct Case {
        std::vector<std::string> args;
        // The whole of stdout, not a prefix: a preview where there is text to send, then the
        // question with no newline after it.
        std::string question;
    };
    // A post can be given by its id or as topic#number: 102#1 is looked up and the question names
    // post 5004 as well. The poll option given as 1 is shown by its text, so the user sees what
    // the number stands for.
    const Case cases[] = {
        {{"edit", "--body", "新的", "5009"}, "\n将修改帖子 5009（主题 103 的 #3）:\n\n新的\n\n确认发送？ [y/N] "},
        {{"delete", "5009"}, "确认删除帖子 5009（主题 103 的 #3）？ [y/N] "},
        {{"delete", "--recover", "5009"}, "确认恢复帖子 5009？ [y/N] "},
        {{"bookmark", "5004"}, "确认为帖子 5004 加书签？ [y/N] "},
        {{"bookmark", "102#1"}, "确认为主题 102 的 #1 帖（帖子 5004）加书签？ [y/N] "},
        {{"watch", "--level", "tracking", "101"}, "确认将主题 101 设置为 跟踪？ [y/N] "},
        {{"message", "--to", "lark", "--title", "你好", "--body", "正文"}, "\n将发送私信给 lark: 你好\n\n正文\n\n确认发送？ [y/N] "},
        {{"vote", "5130", "1"}, "确认在投票 poll 中投给: 爬山？ [y/N] "},
        {{"react", "5025", "heart"}, "确认对帖子 5025 回应 heart？ [y/N] "},
        {{"reply", "--quote", "3", "--body", "好", "103"},
         "\n将回复主题 103:\n\n[quote=\"demo, post:3, topic:103\"]\n写终端客户端 :)\n[/quote]\n\n好\n\n确认发送？ [y/N] "},
    };
    for (const auto& c : cases) {
        // The empty answer is end of input without a line. It must count as a no, or a script with
        // no stdin would send the write.
        for (const char* answer : {"n\n", ""}) {
            SCOPED_TRACE(c.args[0] + " " + c.args.back() + " answer " + answer);
            sandbox->reset();
            auto r = lm->run(c.args, answer);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, c.question);
            EXPECT_EQ(r.err, "已取消\n");
            EXPECT_TRUE(writes(*sandbox).empty());
        }
    }
    // The texts here came from --body, so declining leaves nothing that needs to be saved.
    EXPECT_EQ(drafts(), 0);
}

TEST_F(MemberCommands, AnEditThatLostToAnotherKeepsItsTextAsADraft) {
    // While the editor is open, another edit of the same post lands first.
    const std::string other = std::string(LM_BINARY) + " edit --yes --body '别人的修改' 5009";
    // The script runs a second lm while the first waits, after the first has already fetched the
    // text it will send as the old one. --body keeps the inner command from opening an editor
    // again, and /dev/null keeps its output out of r.out. Because of &&, a failed inner edit
    // leaves the file as it was, and the test then fails on the message.
    lm->env["VISUAL"] = editor(other + " >/dev/null && printf '我的修改' > \"$1\"");
    auto r = lm->run({"edit", "--yes", "5009"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("帖子已被其他人修改，请重新运行 lm edit\n草稿已保存: ")) << r.err;
    EXPECT_EQ(drafts(), 1);
    // The editor opens on the raw text, and an unchanged text sends nothing.
    lm->env["VISUAL"] = editor("grep -q '别人的修改' \"$1\" || printf 'missing' > \"$1\"");
    // Drops the writes of the first half. The script leaves the file alone only if it holds the
    // other edit's text and otherwise writes a new text, which would be sent. A cancelled edit
    // therefore shows that the editor opened on the current post.
    sandbox->reset();
    r = lm->run({"edit", "--yes", "5009"});
    EXPECT_EQ(r.err, "内容没有变化，已取消\n");
    EXPECT_TRUE(writes(*sandbox).empty());
}

// With --quote and no --body, the file given to the editor already holds the quote, and the script
// only appends to it, as a user typing below would.
TEST_F(MemberCommands, QuoteOpensTheEditorOnTheQuotedPost) {
    lm->env["VISUAL"] = editor("printf '\\n我也觉得\\n' >> \"$1\"");
    auto r = lm->run({"reply", "--quote", "1", "--yes", "103"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json sent = writes(*sandbox);
    ASSERT_EQ(sent.size(), 1u);
    const std::string raw = sent[0]["form"]["raw"][0];
    EXPECT_TRUE(raw.starts_with("[quote=\"xiaoming, post:1, topic:103\"]\n天气转冷了，周末打算去爬山")) << raw;
    // The quote ends with two newlines and the script adds one more before its text, which makes
    // three. The newline the script wrote at the end is gone from what was sent.
    EXPECT_TRUE(raw.ends_with("[/quote]\n\n\n我也觉得")) << raw;
    EXPECT_EQ(sent[0]["form"]["reply_to_post_number"][0], "1");
}

TEST_F(MemberCommands, APostIdOrPageBelowItsFirstIsRefusedBeforeAnyRequest) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The -- makes -3 an argument rather than an option. In 0#1 the part before the # is a topic,
    // so the message speaks of a topic id. Page 0 is the first page, so -1 is the nearest value to
    // refuse.
    const Case cases[] = {
        {{"delete", "--yes", "0"}, "无效 post id: 0\n"},
        {{"edit", "--yes", "--body", "x", "0"}, "无效 post id: 0\n"},
        {{"bookmark", "--yes", "--", "-3"}, "无效 post id: -3\n"},
        {{"react", "--yes", "0", "heart"}, "无效 post id: 0\n"},
        {{"bookmark", "--yes", "0#1"}, "无效 topic id: 0\n"},
        {{"bookmarks", "--page", "-1"}, "页码不能小于 0\n"},
        {{"bookmarks", "--json", "--page", "-1"}, "页码不能小于 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        sandbox->reset();
        auto r = lm->run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        // Looks at all requests and not just writes(), so even a lookup or a token fetch would
        // fail the test.
        EXPECT_TRUE(sandbox->requests().empty()) << sandbox->requests().dump();
    }
}

// A vote or a reaction the forum took but answered without the poll or the reactions: no counts are
// made up (an empty poll, "none").
TEST_F(MemberCommands, AnAnswerWithoutTheResultShowsNoInventedCounts) {
    struct Case {
        std::vector<std::string> args;
        // Chooses the request whose reply is replaced. The react row gives only the beginning of
        // the path, and that is enough to match.
        std::string fault;
        std::string out;
    };
    const Case cases[] = {
        {{"vote", "--yes", "5130", "1"}, "kind=emptyjson&method=PUT&path=/polls/vote", "已投票（论坛没有给出票数）\n"},
        {{"vote", "--remove", "--yes", "5130"}, "kind=emptyjson&method=DELETE&path=/polls/vote",
         "已撤回投票（论坛没有给出票数）\n"},
        {{"react", "--yes", "5025", "clap"}, "kind=emptyjson&path=/discourse-reactions",
         "已切换回应（论坛没有给出帖子的回应）\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        // One faulty reply per row, for the write itself. Lookups made before it have other paths
        // and are answered normally, so the command gets as far as sending.
        sandbox->fault(c.fault + "&count=1");
        auto r = lm->run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        // Keeps a fault that was not used up from hitting the next row.
        sandbox->clearFault();
    }
}

TEST_F(MemberCommands, AnEditorThatCannotStartSaysHowToGiveTheText) {
    // The commands below need a text and are given none, so each must start the editor. The path
    // lies in the test's own directory, where no such file was made.
    lm->env["VISUAL"] = (scratch / "no-such-editor").string();
    const std::vector<std::string> commands[] = {
        {"reply", "--quote", "1", "--yes", "103"},
        {"edit", "--yes", "5009"},
        {"message", "--to", "lark", "--title", "你好", "--yes"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        auto r = lm->run(args);
        EXPECT_EQ(r.status, 1);
        // The part between the fixed start and end is not checked.
        EXPECT_TRUE(r.err.starts_with("exec: ")) << r.err;
        EXPECT_TRUE(r.err.ends_with("\n设置 $EDITOR，或用 --body / --file 给出正文\n")) << r.err;
    }
    // The log is not reset in the loop, so this covers all three commands together.
    EXPECT_EQ(writes(*sandbox).size(), 0u);
    EXPECT_EQ(drafts(), 0);
}

TEST_F(MemberCommands, APostHeldForReviewIsNotReportedAsPublished) {
    // Replaces demo's session for the rest of the test. This account's posts wait for a moderator.
    login("newcomer");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // The number in the message counts all of the user's waiting posts, so it rises from 1 to 3
    // over the rows and depends on their order. Being held is still a success, with status 0.
    const Case cases[] = {
        {{"reply", "--yes", "--body", "新人报到", "101"}, "已提交，等待版主审核（待审核 1 帖）\n"},
        {{"new", "--yes", "--title", "新人提问", "--body", "怎么充值？"}, "已提交，等待版主审核（待审核 2 帖）\n"},
        {{"message", "--yes", "--to", "lark", "--title", "你好", "--body", "请多关照"}, "已提交，等待版主审核（待审核 3 帖）\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        auto r = lm->run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(drafts(), 0);

    // A reply that names no post and says nothing of a review is no success either.
    lm->env["VISUAL"] = editor("printf '编辑器里的正文' > \"$1\"");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"reply", "--yes", "101"}, {"new", "--yes", "--title", "t"},
          {"message", "--yes", "--to", "lark", "--title", "t"}}) {
        SCOPED_TRACE(args[0]);
        // Each command gets one empty JSON reply to its POST. The text was typed in the editor and
        // exists nowhere else, so each failure must save it, which adds up to the three drafts
        // counted below.
        sandbox->fault("kind=emptyjson&path=/posts.json&method=POST&count=1");
        auto r = lm->run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("论坛的回复没有给出新帖子，无法确认已发送\n草稿已保存: ")) << r.err;
    }
    sandbox->clearFault();
    EXPECT_EQ(drafts(), 3);
}

TEST_F(MemberCommands, ReadShowsPollsAndBookmarksList) {
    auto r = lm->run({"read", "130"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n投票 poll（5 人参与）:\n  1. 爬山  3 票\n  2. 看电影  2 票\n  3. 在家打游戏  0 票\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n投票 old（1 人参与，已结束）:\n"), std::string::npos);
    EXPECT_EQ(r.out.find("悄悄话"), std::string::npos);  // a whisper is for staff only
    // Option 3 had no votes, so this vote takes it to 1 and puts the mark on it.
    ASSERT_EQ(lm->run({"vote", "--yes", "5130", "3"}).status, 0);
    r = lm->run({"read", "130"});
    EXPECT_NE(r.out.find("  3. 在家打游戏  1 票  ← 已投\n"), std::string::npos) << r.out;

    r = lm->run({"read", "--json", "130"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json topic = json::parse(r.out);
    const auto& posts = topic["post_stream"]["posts"];
    EXPECT_EQ(posts[0]["polls"][0]["options"][2]["votes"], 1);
    EXPECT_EQ(posts[0]["polls_votes"]["poll"][0], "4c4e25b5d9f6c0a2e4e0c41d5ae2b7a0");
    // The poll is in the first post. The others must leave both keys out altogether, not carry
    // empty ones.
    for (std::size_t i = 1; i < posts.size(); ++i) {
        EXPECT_FALSE(posts[i].contains("polls"));
        EXPECT_FALSE(posts[i].contains("polls_votes"));
    }

    r = lm->run({"bookmarks"});
    EXPECT_EQ(r.out, "没有书签\n");
    ASSERT_EQ(lm->run({"bookmark", "--yes", "--name", "行情", "5004"}).status, 0);
    ASSERT_EQ(lm->run({"bookmark", "--yes", "103#2"}).status, 0);
    r = lm->run({"bookmarks"});
    // The newest bookmark comes first: 103#2 was added second. A name appears in brackets at the
    // end of the line only where one was given.
    EXPECT_EQ(r.out, "103    #2    大家周末都在做什么？\n102    #1    BTC/LMC 本周走势复盘：突破还是假突破？  [行情]\n");
    r = lm->run({"bookmarks", "--json"});
    const json page = json::parse(r.out);
    EXPECT_EQ(page["Bookmarks"].size(), 2u);
    // Index 1 is the older bookmark, the one made by post id 5004, which is post 1 of topic 102.
    EXPECT_EQ(page["Bookmarks"][1]["linked_post_number"], 1);
    // Pages count from 0, so this asks for the second page, and two bookmarks do not fill the
    // first.
    r = lm->run({"bookmarks", "--page", "1"});
    EXPECT_EQ(r.out, "没有书签\n");
}

}  // namespace
}  // namespace lm::testing
