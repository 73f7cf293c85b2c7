/*
 * Runs the session store against real files in a temporary directory, then checks how a client
 * starts from such a file and how error replies become messages. The store tests cover the exact
 * bytes and modes written, loading of missing and broken files, cookie limits and the removal of
 * leftover temporary files. Saves that must respect other processes follow a fixed order: a load
 * fills a SessionSeen, the file may change, and the save is given that record together with a
 * mode. Such a save reports success with false when it leaves the file alone, which differs from
 * an error.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "api/client.hpp"
#include "api/session_store.hpp"

namespace lm::api {
namespace {

namespace fs = std::filesystem;

// Owns a fresh directory for the length of one test. The destructor also runs when an ASSERT
// returns early, so a failing test still removes its files.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the X characters in place, so the template has to be a writable
        // array, not a pointer to a literal.
        char tmpl[] = "/tmp/lm-api-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() {
        // With an error_code, remove_all reports a filesystem error instead of throwing it; an
        // exception leaving a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string path;
};

// Reads in binary mode so that exact byte comparisons hold. A file that cannot be opened yields
// "", the same as an empty one.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Keeps only the permission bits, without the file type. The struct starts zeroed, so a failed
// stat gives 0, which matches none of the modes expected here.
unsigned mode(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(SessionStore, SavesExactFormatWithPrivateModes) {
    TempDir tmp;
    // Neither a nor b exists yet, so the save has to create both levels, and both are checked for
    // mode 0700.
    SessionStore store{tmp.path + "/a/b/session.json"};
    SessionFile file;
    file.BaseURL = "https://larkmoor.org";
    ASSERT_TRUE(store.Save(file));
    // An empty username and csrf are left out, while the cookies array is written even when empty.
    // The file ends without a newline.
    EXPECT_EQ(slurp(store.path), "{\n  \"base_url\": \"https://larkmoor.org\",\n  \"cookies\": []\n}");
    EXPECT_EQ(mode(store.path), 0600u);
    EXPECT_EQ(mode(tmp.path + "/a/b"), 0700u);
    EXPECT_EQ(mode(tmp.path + "/a"), 0700u);

    file.Username = "demo";
    file.CSRF = "tok<en>";
    // The first cookie has an empty path and both flags false, so those members are omitted; the
    // second shows them written. The unset expiry is written in both as the year 1 time.
    file.Cookies = {{"_t", "abc", "", "", {}, false, false}, {"x", "1", "/", "", {}, true, true}};
    ASSERT_TRUE(store.Save(file));
    EXPECT_EQ(slurp(store.path),
              "{\n  \"base_url\": \"https://larkmoor.org\",\n  \"username\": \"demo\",\n"
              "  \"csrf\": \"tok\\u003cen\\u003e\",\n  \"cookies\": [\n"
              "    {\n      \"name\": \"_t\",\n      \"value\": \"abc\",\n"
              "      \"expires\": \"0001-01-01T00:00:00Z\"\n    },\n"
              "    {\n      \"name\": \"x\",\n      \"value\": \"1\",\n      \"path\": \"/\",\n"
              "      \"expires\": \"0001-01-01T00:00:00Z\",\n      \"secure\": true,\n      \"http_only\": true\n"
              "    }\n  ]\n}");
    auto loaded = store.Load();
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->Username, "demo");
    EXPECT_EQ(loaded->CSRF, "tok<en>");
    ASSERT_EQ(loaded->Cookies.size(), 2u);
    EXPECT_TRUE(loaded->Cookies[1].HttpOnly);
    // No temporary files are left behind: only the file and its (empty) lock file.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp.path + "/a/b")) names.push_back(e.path().filename());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"session.json", "session.json.lock"}));
    EXPECT_EQ(slurp(store.path + ".lock"), "");
}

TEST(SessionStore, LoadAndDeleteEdgeCases) {
    TempDir tmp;
    SessionStore store{tmp.path + "/session.json"};
    // A file that does not exist loads as an empty session, not as an error.
    auto missing = store.Load();
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->BaseURL.empty());
    EXPECT_TRUE(store.Delete());  // missing file is no error

    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the load. An unknown member and an upper-case one set to null do not make the load fail.
    std::ofstream(store.path) << "{\"base_url\": \"x\", \"extra\": 1, \"COOKIES\": null}";
    auto lenient = store.Load();
    ASSERT_TRUE(lenient) << lenient.error().message;
    EXPECT_EQ(lenient->BaseURL, "x");

    std::ofstream(store.path) << "{not json";
    EXPECT_FALSE(store.Load());
    // Well-formed JSON with a wrong type for a member is refused just like text that does not
    // parse.
    std::ofstream(store.path) << "{\"base_url\": 5}";
    EXPECT_FALSE(store.Load());
    EXPECT_TRUE(store.Delete());
    EXPECT_FALSE(fs::exists(store.path));
}

TEST(SessionStore, SaveFailsWhenDirectoryCannotBeMade) {
    TempDir tmp;
    // A regular file stands where the directory should be. This fails for root as well, so unlike
    // a permission check it needs no test of the user id.
    std::ofstream(tmp.path + "/file") << "x";
    SessionStore store{tmp.path + "/file/session.json"};
    auto saved = store.Save(SessionFile{"https://a", "", "", {}});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "mkdir " + tmp.path + "/file: not a directory");
}

TEST(Client, IgnoresSessionOfAnotherForumAndTrimsSlashes) {
    TempDir tmp;
    const std::string path = tmp.path + "/session.json";
    SessionStore store{path};
    // The stored login belongs to another forum, so the client must start without a username
    // although the file itself is valid.
    ASSERT_TRUE(store.Save(SessionFile{"https://other.example", "bob", "tok", {{"_t", "x", "", "", {}, false, false}}}));
    auto client = NewClient("https://larkmoor.example///", path);
    ASSERT_TRUE(client) << client.error().message;
    EXPECT_EQ((*client)->BaseURL(), "https://larkmoor.example");
    EXPECT_EQ((*client)->LoggedInUsername(), "");

    // Saved without a trailing slash and opened with one: the addresses match only after trimming,
    // and then the login is taken over.
    ASSERT_TRUE(store.Save(SessionFile{"https://larkmoor.example", "bob", "tok", {}}));
    auto same = NewClient("https://larkmoor.example/", path);
    ASSERT_TRUE(same);
    EXPECT_EQ((*same)->LoggedInUsername(), "bob");

    // An array is valid JSON but not a session object, so creating the client fails.
    std::ofstream(path) << "[]";
    EXPECT_FALSE(NewClient("https://larkmoor.example", path));
    // The session file named here does not exist, which is no error by itself, so the failure
    // comes from the address.
    EXPECT_FALSE(NewClient("not a url", tmp.path + "/none.json"));
}

TEST(SessionStore, BrokenFilesNameTheFileAndTheWayOutWithoutQuotingIt) {
    TempDir tmp;
    SessionStore store{tmp.path + "/session.json"};
    // One file cut off in the middle, one with a wrong type, and one larger than the size limit.
    // Each contains the cookie text, so an error message that quoted the content would be caught
    // below.
    const std::string cases[] = {
        R"({"cookies":[{"name":"_t","value":"SECRETCOOKIE)",
        R"({"base_url": 5, "cookies": [{"name": "_t", "value": "SECRETCOOKIE"}]})",
        std::string(SessionStore::kMaxFileSize + 1, ' ') + "SECRETCOOKIE",
    };
    for (const auto& content : cases) {
        // The oversized case would flood the test log, so the trace shows at most 60 characters.
        SCOPED_TRACE(content.substr(0, 60));
        std::ofstream(store.path, std::ios::trunc) << content;
        auto loaded = store.Load();
        ASSERT_FALSE(loaded);
        EXPECT_NE(loaded.error().message.find(store.path), std::string::npos) << loaded.error().message;
        EXPECT_NE(loaded.error().message.find("请运行 `lm logout` 或重新 `lm login`"), std::string::npos);
        EXPECT_EQ(loaded.error().message.find("SECRET"), std::string::npos) << loaded.error().message;
        EXPECT_FALSE(NewClient("https://larkmoor.example", store.path));
        // A login replaces such a file instead of failing on it.
        auto for_login = NewClient("https://larkmoor.example", store.path, BrokenSession::Replace);
        ASSERT_TRUE(for_login) << for_login.error().message;
        EXPECT_EQ((*for_login)->LoggedInUsername(), "");
    }
}

// Several processes share the file: a save after a request leaves alone what another process did.
TEST(SessionStore, RefreshSavesKeepOtherProcessesLogoutsAndLogins) {
    TempDir tmp;
    SessionStore store{tmp.path + "/cfg/session.json"};
    // The two logins share a forum but differ in username, token and cookie; the third session is
    // anonymous on another forum.
    const SessionFile demo{"https://forum.example", "demo", "tok1", {{"_t", "demo-cookie", "", "", {}, false, false}}};
    const SessionFile lark{"https://forum.example", "lark", "tok2", {{"_t", "lark-cookie", "", "", {}, false, false}}};
    const SessionFile other{"https://other.example", "", "", {}};
    SessionFile refreshed = demo;
    refreshed.Cookies[0].Value = "demo-cookie-2";

    struct Case {
        const char* name;
        std::optional<SessionFile> at_start;  // what this process read
        std::optional<SessionFile> meanwhile; // what another process left (nullopt: deleted)
        SessionFile ours;
        SaveMode mode;
        bool written;
    };
    // In the first case the file was read as demo and then deleted; writing it again would undo
    // the logout, so the refresh is skipped. In the third the file is unchanged, yet our session
    // is for another forum and has no login, so demo's stays. With no file at the start and none
    // now, there is nothing to protect and the save goes through. Replace ignores all of this.
    const Case cases[] = {
        {"a logout since", demo, std::nullopt, refreshed, SaveMode::Refresh, false},
        {"another login since", demo, lark, refreshed, SaveMode::Refresh, false},
        {"another forum's login, anonymous here", demo, demo, other, SaveMode::Refresh, false},
        {"a cookie refresh of the same login", demo, demo, refreshed, SaveMode::Refresh, true},
        {"the first save of all", std::nullopt, std::nullopt, other, SaveMode::Refresh, true},
        {"a login replaces whatever is there", demo, lark, refreshed, SaveMode::Replace, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left; deleting a missing file succeeds, so this also works
        // for the first case.
        ASSERT_TRUE(store.Delete());
        if (c.at_start) {
            ASSERT_TRUE(store.Save(*c.at_start));
        }
        SessionSeen seen;
        // Records what this process read. It has to come before the file is changed below, because
        // the save judges the change against this record.
        ASSERT_TRUE(store.Load(seen));
        ASSERT_TRUE(store.Delete());
        if (c.meanwhile) {
            ASSERT_TRUE(store.Save(*c.meanwhile));
        }
        // Empty when the other process deleted the file, so the later comparison also shows that
        // the skipped save did not put content back.
        const std::string before = slurp(store.path);
        auto saved = store.Save(c.ours, seen, c.mode);
        ASSERT_TRUE(saved) << saved.error().message;
        EXPECT_EQ(*saved, c.written);
        if (c.written) {
            EXPECT_EQ(store.Load()->Cookies, c.ours.Cookies);
        } else {
            EXPECT_EQ(slurp(store.path), before);
            // Later saves of this process keep leaving it alone.
            EXPECT_FALSE(*store.Save(c.ours, seen, SaveMode::Refresh));
        }
    }
}

TEST(SessionStore, UnchangedContentIsNotWrittenSoAReadOnlyDirectoryStillServes) {
    TempDir tmp;
    SessionStore store{tmp.path + "/cfg/session.json"};
    const SessionFile demo{"https://forum.example", "demo", "tok1", {}};
    ASSERT_TRUE(store.Save(demo));
    // The first save left a lock file. Without removing it, its presence at the end would say
    // nothing about the second save.
    fs::remove(store.path + ".lock");
    struct stat before {};
    ::stat(store.path.c_str(), &before);
    // Read and execute without write keeps files from being created or renamed in the directory.
    // Root is not bound by these bits, so the restriction is applied only for other users.
    if (geteuid() != 0) fs::permissions(tmp.path + "/cfg", fs::perms::owner_read | fs::perms::owner_exec);
    SessionSeen seen;
    ASSERT_TRUE(store.Load(seen));
    auto same = store.Save(demo, seen, SaveMode::Refresh);
    ASSERT_TRUE(same) << same.error().message;
    EXPECT_FALSE(*same);
    // Not replaced, and no lock taken: nothing in the directory was touched.
    struct stat after {};
    ::stat(store.path.c_str(), &after);
    // Replacing the file by renaming a new one over it would change the inode number, even with
    // identical content.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_FALSE(fs::exists(store.path + ".lock"));
    if (geteuid() != 0) {
        // Changed content does need a write, and in the read-only directory that must be reported
        // as an error instead of being skipped.
        SessionFile changed = demo;
        changed.Cookies = {{"_t", "x", "", "", {}, false, false}};
        EXPECT_FALSE(store.Save(changed, seen, SaveMode::Refresh));
    }
    // Gives write permission back, since TempDir cannot delete the entries of a read-only
    // directory.
    fs::permissions(tmp.path + "/cfg", fs::perms::owner_all);
}

TEST(SessionStore, CookiesStayWithinTheUsualLimits) {
    auto cookie = [](std::string name, std::size_t size = 1) {
        StoredCookie c;
        c.Name = std::move(name);
        c.Value = std::string(size, 'v');
        return c;
    };
    std::vector<StoredCookie> jar;
    for (int i = 0; i < 60; ++i) jar.push_back(cookie("flood" + std::to_string(i)));
    jar.push_back(cookie("_t"));
    // The value alone fills the cookie limit, so together with its four-letter name the cookie is
    // over it.
    jar.push_back(cookie("huge", kMaxCookieBytes));
    jar.push_back(cookie("_forum_session"));
    // The second list stands for what the file held. "gone" is in it but not in the jar, so it is
    // not brought back. The two held cookies come first and flood0 to flood47 fill the other 48
    // places, 50 in all.
    const auto kept = boundCookies(jar, {cookie("_t"), cookie("gone"), cookie("_forum_session")});
    ASSERT_EQ(kept.size(), kMaxStoredCookies);
    // What the file held keeps its place; then the jar's order; nothing over 4 KB.
    EXPECT_EQ(kept[0].Name, "_t");
    EXPECT_EQ(kept[1].Name, "_forum_session");
    EXPECT_EQ(kept[2].Name, "flood0");
    EXPECT_EQ(kept.back().Name, "flood47");
    EXPECT_TRUE(std::none_of(kept.begin(), kept.end(), [](const auto& c) { return c.Name == "huge"; }));

    // Whatever reaches the store, the file it writes is one it loads again.
    TempDir tmp;
    SessionStore store{tmp.path + "/session.json"};
    SessionFile big{"https://forum.example", "demo", "t", {}};
    // These values alone come to 400 × 4000 = 1,600,000 bytes. The save must still succeed by
    // dropping cookies, and the first one has to survive.
    for (int i = 0; i < 400; ++i) big.Cookies.push_back(cookie("c" + std::to_string(i), 4000));
    ASSERT_TRUE(store.Save(big));
    EXPECT_LE(fs::file_size(store.path), SessionStore::kMaxFileSize);
    auto loaded = store.Load();
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->Cookies.front().Name, "c0");
}

TEST(SessionStore, SavesAndLogoutSweepTemporaryFilesOfKilledProcesses) {
    TempDir tmp;
    SessionStore store{tmp.path + "/session.json"};
    // Imitates the temporary file of a process that was killed before it could finish its save. It
    // holds a login cookie, so logging out has to remove it along with the session file.
    auto leftover = [&] { std::ofstream(store.path + ".tmp-AbC123") << R"({"cookies":[{"name":"_t","value":"live"}]})"; };
    leftover();
    ASSERT_TRUE(store.Save(SessionFile{"https://forum.example", "demo", "t", {}}));
    EXPECT_FALSE(fs::exists(store.path + ".tmp-AbC123"));
    // Made again because the save above already swept the first one; this time the deletion has to
    // do it.
    leftover();
    ASSERT_TRUE(store.Delete());
    EXPECT_FALSE(fs::exists(store.path + ".tmp-AbC123"));
    EXPECT_FALSE(fs::exists(store.path));
}

TEST(DecodeAPIError, BuildsTheForumMessage) {
    struct Case {
        long status;
        std::string body;
        std::string want;
    };
    // Listed errors are joined with "; ", then the error type is tried; a body whose "errors" is
    // no list and has no type is shown as it stands. The length limit includes the ellipsis: 200
    // letters a, the two-character separator, kMaxErrorText - 203 letters b and the ellipsis make
    // exactly kMaxErrorText. For an HTML title the ten characters of "HTTP 500: " count as well,
    // which leaves kMaxErrorText - 11 for the title.
    const Case cases[] = {
        {404, R"({"errors":["A","B"],"error_type":"not_found"})", "A; B"},
        {502, "", "HTTP 502"},
        {500, "  word \n", "word"},
        {403, R"({"error_type":"invalid_access"})", "invalid_access"},
        {422, R"({"errors":"not a list"})", R"({"errors":"not a list"})"},
        // An HTML error page is summed up by its status and title; plain text mentioning tags stays.
        {500,
         "<!DOCTYPE html>\n<html>\n<head>\n  <title>Oops -\n   Larkmoor</title>\n</head>\n"
         "<body><h1>Something went wrong</h1>\n<p>Try again.</p></body></html>",
         "HTTP 500: Oops - Larkmoor"},
        {503, "<html><body>busy</body></html>", "HTTP 503"},
        {500, "<b> is not allowed", "<b> is not allowed"},
        // A long body, or a long message, is cut on a character boundary.
        {500, std::string(10'000'000, 'x'), std::string(kMaxErrorText - 1, 'x') + "…"},
        {500, std::string(400, 'x') + "中", std::string(kMaxErrorText - 1, 'x') + "…"},
        {400, R"({"errors":[")" + std::string(200, 'a') + R"(",")" + std::string(200, 'b') + R"("]})",
         std::string(200, 'a') + "; " + std::string(kMaxErrorText - 203, 'b') + "…"},
        {500, "<html><head><title>" + std::string(1000, 'T') + "</title></head></html>",
         "HTTP 500: " + std::string(kMaxErrorText - 11, 'T') + "…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        Error e = decodeAPIError(c.status, c.body);
        EXPECT_EQ(e.message, c.want);
        // Stops the test on null, because the next line dereferences the pointer.
        ASSERT_NE(e.Forum(), nullptr);
        EXPECT_EQ(e.Forum()->StatusCode, c.status);
    }
}

}  // namespace
}  // namespace lm::api
