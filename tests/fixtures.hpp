#pragma once
// Third-party test data (real Discourse replies, the html5lib and Unicode suites, post HTML) lives
// beside the repository, in ../shared/fixtures. A checkout without it skips the tests that read it
// instead of failing them; in CI (CI=true) a missing directory fails them, so that conformance
// tests cannot silently stop running.
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <gtest/gtest.h>

inline bool HaveFixtures() { return std::filesystem::is_directory(LM_FIXTURES_DIR); }

// CI set to anything but "", "0" or "false".
inline bool InCI() {
    const char* ci = std::getenv("CI");
    if (ci == nullptr) return false;
    const std::string_view value = ci;
    return !value.empty() && value != "0" && value != "false";
}

// Skips the test for a reason of this machine (`why`), or fails it in CI, where the reason must not
// silently stop the test from running.
#define LM_SKIP_OUTSIDE_CI(why)                       \
    do {                                              \
        if (InCI()) FAIL() << (why) << " (in CI)";    \
        GTEST_SKIP() << (why);                        \
    } while (false)

#define LM_REQUIRE_FIXTURES()                                                            \
    if (!HaveFixtures()) {                                                               \
        if (InCI()) FAIL() << "CI needs the test fixtures at " << LM_FIXTURES_DIR;       \
        GTEST_SKIP() << "no test fixtures at " << LM_FIXTURES_DIR;                       \
    }
