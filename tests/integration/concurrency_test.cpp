// Many requests at once through one forum client, as the full-screen UI makes them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "api/client.hpp"
#include "harness.hpp"

namespace lm::testing {
namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(Concurrency, EightThreadsShareOneClientAndTheSessionFileStaysWhole) {
    // The forum renews its session cookie every third reply, so the threads really save side by side.
    Sandbox sandbox({"--rotate-session", "3"});
    char tmpl[] = "/tmp/lm-conc-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string path = dir + "/cfg/session.json";

    auto client = api::NewClient(sandbox.url(), path);
    ASSERT_TRUE(client) << client.error().message;
    auto user = (*client)->Login(Context::Background(), "demo", "larkmoor-demo");
    ASSERT_TRUE(user) << user.error().message;
    const std::string after_login = slurp(path);

    std::atomic<int> failures{0}, bad_files{0};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            const std::string text = slurp(path);
            if (!nlohmann::json::accept(text)) ++bad_files;
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                auto me = (*client)->CurrentUser(Context::Background());
                if (!me || me->Username != "demo") ++failures;
                if (!nlohmann::json::accept(slurp(path))) ++bad_files;
            }
        });
    }
    for (auto& w : workers) w.join();
    done = true;
    reader.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(bad_files, 0);
    const auto session = nlohmann::json::parse(slurp(path));
    EXPECT_EQ(session["username"], "demo");
    EXPECT_FALSE(session["cookies"].empty());
    EXPECT_NE(slurp(path), after_login);  // saves happened: the rotated cookie is in the file
    // The cookie saved last still opens the session: a later process is logged in.
    auto later = api::NewClient(sandbox.url(), path);
    ASSERT_TRUE(later) << later.error().message;
    auto me = (*later)->CurrentUser(Context::Background());
    ASSERT_TRUE(me) << me.error().message;
    EXPECT_EQ(me->Username, "demo");
    // Every save went through a rename: nothing but the session file and its lock file is left.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir + "/cfg"))
        if (e.path().filename() != "session.json.lock") ++entries;
    EXPECT_EQ(entries, 1);
    std::filesystem::remove_all(dir);
}

int openSockets() {
    int n = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(fd.path(), ec);
        if (!ec && target.string().starts_with("socket:")) ++n;
    }
    return n;
}

TEST(Concurrency, OneShotThreadsDoNotLeaveAHandleAndItsSocketsEach) {
    Sandbox sandbox;
    char tmpl[] = "/tmp/lm-conc-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    {
        auto client = api::NewClient(sandbox.url(), dir + "/session.json");
        ASSERT_TRUE(client) << client.error().message;
        std::shared_ptr<api::Client> shared = std::move(*client);
        const int before = openSockets();
        std::atomic<int> failures{0};
        for (int round = 0; round < 5; ++round) {
            std::vector<std::thread> threads;
            for (int t = 0; t < 8; ++t) {
                // Background work holds a shared owner of the client.
                threads.emplace_back([shared, &failures] {
                    if (!shared->SiteCategories(Context::Background())) ++failures;
                });
            }
            for (auto& t : threads) t.join();
        }
        EXPECT_EQ(failures, 0);
        // 40 threads came and went: idle handles are pooled, not kept per thread. Each keeps its
        // connection and libcurl's wake-up socket pair, so a handle per thread would hold 120.
        EXPECT_LE(openSockets() - before, 16);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lm::testing
