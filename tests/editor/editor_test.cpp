/*
 * Drives the editor functions with small shell scripts in place of a real editor. A test points
 * VISUAL or EDITOR at a script, calls Open or BodyFromFlags, then compares the returned text with
 * what the script wrote and reads the arguments and file mode it recorded. Word splitting and
 * draft saving are tested directly. The variables belong to the whole process, so the fixture
 * clears them before and after each test, and tests must not run in parallel threads.
 */
#include "editor/editor.hpp"
#include "editor/command_words.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace lm::editor {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A private temporary directory (also TMPDIR for the editor's file) and a scripted editor.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/lm-editor-XXXXXX";
        dir = mkdtemp(tmpl);
        setenv("TMPDIR", dir.c_str(), 1);
        unsetenv("VISUAL");
        unsetenv("EDITOR");
    }
    void TearDown() override {
        unsetenv("TMPDIR");
        unsetenv("VISUAL");
        unsetenv("EDITOR");
        fs::remove_all(dir);
    }
    // An editor that records its arguments and the file's mode, then runs `action` on "$1".
    std::string script(const std::string& action) {
        // The counter gives each script its own name, so a table of cases can hold several at
        // once.
        const std::string path = (dir / ("editor-" + std::to_string(++scripts) + ".sh")).string();
        // The temporary stream closes with this statement. A script still open for writing could
        // not be executed.
        std::ofstream(path) << "#!/bin/sh\n"
                            << "echo \"$#:$1\" > '" << (dir / "args").string() << "'\n"
                            << "stat -c %a \"$1\" > '" << (dir / "mode").string() << "'\n"
                            << action << "\n";
        chmod(path.c_str(), 0700);
        return path;
    }
    // The temporary files the editor was given that still exist.
    int leftovers() {
        int n = 0;
        // Each comparison adds 0 or 1. The scripts and their records live in the same directory
        // but lack the prefix, so they are not counted.
        for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().starts_with("larkmoor-");
        return n;
    }
    fs::path dir;
    int scripts = 0;
};

TEST_F(EditorTest, VisualWinsOverEditorAndGetsOnlyThePath) {
    setenv("VISUAL", script("printf '  hello\\n\\n' > \"$1\"").c_str(), 1);
    // Falling back to this program would make Open fail, so success shows that VISUAL was used.
    setenv("EDITOR", "/bin/false", 1);
    auto body = Open("");
    ASSERT_TRUE(body) << body.error().message;
    EXPECT_EQ(*body, "hello");
    const std::string args = readAll(dir / "args");
    // The script wrote its argument count first, so "1:" means it was given the path and nothing
    // else.
    EXPECT_TRUE(args.starts_with("1:" + dir.string() + "/larkmoor-")) << args;
    EXPECT_TRUE(args.ends_with(".md\n")) << args;
    EXPECT_EQ(readAll(dir / "mode"), "600\n");
    EXPECT_EQ(leftovers(), 0);
}

TEST_F(EditorTest, EditorWhenVisualIsEmptyAndTheInitialTextIsInTheFile) {
    // Set but empty counts as not set.
    setenv("VISUAL", "", 1);
    setenv("EDITOR", script("echo more >> \"$1\"").c_str(), 1);
    auto body = Open("draft\n");
    ASSERT_TRUE(body) << body.error().message;
    // The script appended to the draft already in the file. The final newline is trimmed, the
    // inner one is kept.
    EXPECT_EQ(*body, "draft\nmore");
    EXPECT_EQ(leftovers(), 0);
}

TEST_F(EditorTest, FailuresRemoveTheFileToo) {
    struct Case {
        const char* name;
        std::string editor;
        std::string want;
    };
    // The first three rows run a script and fail afterwards; the other three fail before any
    // program starts. The "exit 3" script did write text, which is discarded because the exit
    // status decides.
    const Case cases[] = {
        {"empty text", script("printf ' \\n\\t\\n' > \"$1\""), "内容为空，已取消"},
        {"editor fails", script("echo x > \"$1\"; exit 3"), "exit status 3"},
        {"editor killed", script("kill -KILL $$"), "signal: Killed"},
        {"arguments of a missing program", "no-such-editor-here --wait", "exec: \"no-such-editor-here\": executable file not found in $PATH"},
        {"unterminated quote", "vim 'a", "命令中的引号不成对: vim 'a"},
        {"not on the path", "no-such-editor-here", "exec: \"no-such-editor-here\": executable file not found in $PATH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("VISUAL", c.editor.c_str(), 1);
        auto body = Open("");
        ASSERT_FALSE(body);
        EXPECT_TRUE(body.error().message.starts_with(c.want)) << body.error().message;
        EXPECT_EQ(leftovers(), 0);
    }
}

TEST_F(EditorTest, CommandValuesCarryArgumentsBeforeTheFile) {
    // A program whose own path holds a space runs whole; otherwise the value is split into words.
    fs::create_directory(dir / "my editor");
    const std::string program = (dir / "my editor" / "ed").string();
    // Prints each argument in brackets, then writes to the last one, which is the file. With four
    // arguments the eval runs last=${4}.
    std::ofstream(program) << "#!/bin/sh\nfor a; do printf '[%s]\\n' \"$a\"; done > '" << (dir / "argv").string()
                           << "'\neval \"last=\\${$#}\"; echo text > \"$last\"\n";
    chmod(program.c_str(), 0700);
    struct Case {
        const char* name;
        std::string value;
        std::string want;  // the arguments before the file
    };
    // The first value holds a blank inside the program's path and would break if it were split. In
    // the third, $HOME, ~ and the backslash must arrive literally, as no shell reads the value.
    const Case cases[] = {
        {"whole value names the program", program, ""},
        {"quoted program and arguments", "'" + program + "' -u NONE \"a  b\"", "[-u]\n[NONE]\n[a  b]\n"},
        {"nothing is expanded", "\"" + program + "\" $HOME ~ a\\b", "[$HOME]\n[~]\n[a\\b]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("EDITOR", c.value.c_str(), 1);
        auto body = Open("");
        ASSERT_TRUE(body) << body.error().message;
        EXPECT_EQ(*body, "text");
        const std::string argv = readAll(dir / "argv");
        // Has to be an ASSERT, as substr below throws when argv is shorter than the expected text.
        ASSERT_TRUE(argv.starts_with(c.want)) << argv;
        EXPECT_TRUE(argv.substr(c.want.size()).starts_with("[" + dir.string() + "/larkmoor-")) << argv;
        EXPECT_EQ(leftovers(), 0);
    }
}

TEST(CommandWords, SplitsAtBlanksAndSimpleQuotes) {
    const char* old_path = std::getenv("PATH");
    // Copied before PATH is changed, because setenv may invalidate the pointer from getenv.
    const std::string saved = old_path ? old_path : "";
    setenv("PATH", "/nonexistent-lm-path", 1);  // so that no word below names an installed program
    struct Case {
        const char* name;
        std::string in;
        std::vector<std::string> want;
    };
    // Quoted parts that touch form one word: 'b c' followed by "d e" gives "b cd e".
    const Case cases[] = {
        {"program and options", "code --wait", {"code", "--wait"}},
        {"runs of blanks", "  vim\t-u   NONE ", {"vim", "-u", "NONE"}},
        {"quotes join and keep blanks", "a 'b c'\"d e\" f", {"a", "b cd e", "f"}},
        {"quote inside the other quote", "a \"it's\"", {"a", "it's"}},
        {"empty quotes are a word", "a ''", {"a", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto words = CommandWords(c.in);
        ASSERT_TRUE(words) << words.error().message;
        EXPECT_EQ(*words, c.want);
    }
    EXPECT_FALSE(CommandWords("a \"b"));
    // A value of blanks alone is an error, not an empty list of words.
    EXPECT_FALSE(CommandWords(" \t "));
    setenv("PATH", saved.c_str(), 1);
}

TEST_F(EditorTest, BodyFromFlagsPicksTheSource) {
    const auto file = dir / "body.md";
    std::ofstream(file) << "\n  from file \n";
    // The body flag wins and the file is not read (it need not exist).
    auto body = BodyFromFlags("  hi  ", (dir / "missing").string());
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, "hi");
    // A body of blanks still counts as given and yields empty text. Only a truly empty one moves
    // on to the file, and with no file name either, to the editor.
    body = BodyFromFlags("   ", "");
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, "");
    body = BodyFromFlags("", file.string());
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, "from file");
    body = BodyFromFlags("", (dir / "missing").string());
    ASSERT_FALSE(body);
    EXPECT_TRUE(body.error().message.starts_with("open " + (dir / "missing").string() + ": "));
    setenv("VISUAL", script("echo typed > \"$1\"").c_str(), 1);
    body = BodyFromFlags("", "");
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, "typed");
}

TEST_F(EditorTest, DraftsArePrivateFilesUnderANewDirectory) {
    const auto drafts = dir / "cache" / "larkmoor" / "drafts";
    // None of the three directory levels exists yet, so saving has to create them.
    auto path = SaveDraft(drafts.string(), "草稿 text");
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(fs::path(*path).parent_path(), drafts);
    // A newline is added to the saved text.
    EXPECT_EQ(readAll(*path), "草稿 text\n");
    struct stat st {};
    stat(path->c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    stat(drafts.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto second = SaveDraft(drafts.string(), "again");
    ASSERT_TRUE(second);
    // A later draft gets a new name and does not overwrite the earlier one.
    EXPECT_NE(*second, *path);
}

}  // namespace
}  // namespace lm::editor
