// Session files that are not files: a FIFO or a link where a session file or its lock should be, and a
// base URL that carries a password.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "coin_fixture.hpp"

namespace lm::testing {
namespace {

namespace fs = std::filesystem;

class HostileFiles : public CoinTest {};

// Each command would wait for a writer on the FIFO for ever; each ends at once with a clear error.
TEST_F(HostileFiles, AFifoInPlaceOfASessionFileOrItsLockIsRefused) {
    struct Case {
        std::string file;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"session.json", {"me"}},
        {"session.json.lock", {"login", "--username", "demo", "--password-stdin"}},
        {"coin-session.json", {"coin", "me"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + c.args[0]);
        lm = std::make_unique<LmEnv>(*sandbox);
        fs::create_directories(lm->configDir());
        const std::string path = lm->configDir() + "/" + c.file;
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        auto r = lm->run(c.args, std::string(kForumPassword) + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
    }
    // A login replaces a session file it cannot read: the FIFO gives way to the new file.
    lm = std::make_unique<LmEnv>(*sandbox);
    fs::create_directories(lm->configDir());
    ASSERT_EQ(mkfifo(lm->sessionPath().c_str(), 0600), 0);
    forumLogin();
    EXPECT_TRUE(fs::is_regular_file(lm->sessionPath()));

    // The exchange's lock, once the forum login is there.
    lm = std::make_unique<LmEnv>(*sandbox);
    forumLogin();
    const std::string lock = lm->coinSessionPath() + ".lock";
    ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0);
    auto r = coin({"auth", "login"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
}

TEST_F(HostileFiles, ALinkedLockIsNotFollowed) {
    fs::create_directories(lm->configDir());
    const std::string target = lm->configDir() + "/../created-by-the-lock";
    fs::create_symlink(target, lm->sessionPath() + ".lock");
    auto r = lm->run({"login", "--username", "demo", "--password-stdin"}, std::string(kForumPassword) + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is a symbolic link"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(HostileFiles, ABaseURLWithAUserAndPasswordIsRefused) {
    const std::string url = sandbox->url();
    lm->env["LM_BASE_URL"] = "http://someone:hunter2@" + url.substr(std::string("http://").size());
    for (const auto& args : {std::vector<std::string>{"latest"}, std::vector<std::string>{"login", "--username", "demo", "--password-stdin"}}) {
        auto r = lm->run(args, std::string(kForumPassword) + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("不能包含用户名或密码"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << r.err;
    }
    EXPECT_EQ(sandbox->requestCount(), 0u);
    EXPECT_EQ(lm->readSession(), "");
}

}  // namespace
}  // namespace lm::testing
