#pragma once
// Third-party test data (real Discourse replies, the html5lib and Unicode suites, post HTML) lives
// beside the repository, in ../shared/fixtures. A checkout without it skips the tests that read it
// instead of failing them.
#include <filesystem>

#include <gtest/gtest.h>

inline bool HaveFixtures() { return std::filesystem::is_directory(LM_FIXTURES_DIR); }

#define LM_REQUIRE_FIXTURES() \
    if (!HaveFixtures()) GTEST_SKIP() << "no test fixtures at " << LM_FIXTURES_DIR
