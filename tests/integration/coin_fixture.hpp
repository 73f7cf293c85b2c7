#pragma once
// One sandbox (forum and exchange) per test suite, a fresh configuration directory per test, and the way
// to the exchange: a forum login followed by `lm coin auth login`.
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixtures.hpp"
#include "harness.hpp"

namespace lm::testing {

inline constexpr const char* kForumPassword = "larkmoor-demo";
inline constexpr const char* kOrdersPath = "/api/lmc/exchange/orders";

inline unsigned fileMode(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

inline bool exactlyOneLine(const std::string& s) {
    return !s.empty() && s.back() == '\n' && s.find('\n') == s.size() - 1;
}

class CoinTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sandbox = new Sandbox(); }
    static void TearDownTestSuite() {
        delete sandbox;
        sandbox = nullptr;
    }
    void SetUp() override {
        if (sandbox->exchangeUrl().empty()) LM_SKIP_OUTSIDE_CI("the sandbox could not bind the exchange's address");
        sandbox->clearFault();
        sandbox->clearExchangeFault();
        sandbox->reset();
        sandbox->resetExchange();
        lm = std::make_unique<LmEnv>(*sandbox);
        lm->env["TZ"] = "UTC";
    }

    void forumLogin() {
        auto r = lm->run({"login", "--username", "demo", "--password-stdin"}, std::string(kForumPassword) + "\n");
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Forum login, then the exchange's; the request records start empty afterwards.
    void authorise() {
        forumLogin();
        auto r = lm->run({"coin", "auth", "login"});
        ASSERT_EQ(r.status, 0) << r.err;
        sandbox->reset();
        sandbox->resetExchange();
    }
    std::string token() const {
        const auto text = lm->readCoinSession();
        return text.empty() ? "" : nlohmann::json::parse(text).value("token", "");
    }

    // The exchange requests to `path` (without query), oldest first.
    static std::vector<nlohmann::json> exchangeRequestsTo(const std::string& path) {
        std::vector<nlohmann::json> out;
        for (const auto& r : sandbox->exchangeRequests()) {
            if (r["path"] == path) out.push_back(r);
        }
        return out;
    }
    static std::size_t orderCount() { return exchangeRequestsTo(kOrdersPath).size(); }

    ProcessResult coin(std::vector<std::string> args, const std::string& input = "") const {
        args.insert(args.begin(), "coin");
        return lm->run(args, input);
    }

    inline static Sandbox* sandbox = nullptr;
    std::unique_ptr<LmEnv> lm;
};

}  // namespace lm::testing
