#pragma once
// A test suite that shares one sandbox forum: started once for the suite (with Suite::sandboxArgs()),
// each test with a fresh configuration directory, optionally logged in as the demo user.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.hpp"

namespace lm::testing {

template <class Suite>
class SharedSandbox : public ::testing::Test {
public:
    static std::vector<std::string> sandboxArgs() { return {}; }

protected:
    static void SetUpTestSuite() { sandbox = new Sandbox(Suite::sandboxArgs()); }
    static void TearDownTestSuite() {
        delete sandbox;
        sandbox = nullptr;
    }
    // Forgets what earlier tests posted and read, and starts a new configuration directory.
    void freshStart() {
        sandbox->resetAll();
        lm = std::make_unique<LmEnv>(*sandbox);
    }
    // Logs in as the demo user, then forgets the login's requests.
    void loginDemo() {
        auto r = lm->run({"login", "--username", "demo", "--password-stdin"}, "larkmoor-demo\n");
        ASSERT_EQ(r.status, 0) << r.err;
        sandbox->reset();
    }

    static inline Sandbox* sandbox = nullptr;
    std::unique_ptr<LmEnv> lm;
};

}  // namespace lm::testing
