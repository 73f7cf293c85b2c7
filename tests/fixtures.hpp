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

inline bool InCI() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

#define LM_REQUIRE_FIXTURES()                                                            \
    if (!HaveFixtures()) {                                                               \
        if (InCI()) FAIL() << "CI needs the test fixtures at " << LM_FIXTURES_DIR;       \
        GTEST_SKIP() << "no test fixtures at " << LM_FIXTURES_DIR;                       \
    }
