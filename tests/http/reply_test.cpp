/*
 * Runs Accept over a table of replies with a stub decoder that records whether it was called and a
 * stub refusal that builds the error. Comparing both the message and the flag shows which path a
 * status and body took.
 */
#include <gtest/gtest.h>

#include <string>

#include "http/reply.hpp"

namespace lm::http {
namespace {

// Joins status and body, so a 502 without a body reads "502:" and shows that both arguments
// arrived.
Error refusedWithStatus(long status, std::string_view body) {
    return Error{std::to_string(status) + ":" + std::string(body), nullptr, {}};
}

TEST(Accept, StatusDecidesAndOnlyANonEmptyBodyIsDecoded) {
    struct Case {
        long status;
        std::string body;
        bool decodeFails;
        std::string want;  // empty: accepted
        bool decoded;
    };
    const Case cases[] = {
        {200, "x", false, "", true},
        {299, "x", false, "", true},
        {204, "", false, "", false},  // nothing to decode
        {199, "b", false, "199:b", false},
        {300, "b", false, "300:b", false},
        {502, "", false, "502:", false},
        {200, "x", true, "decode /p.json: bad", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        bool decoded = false;
        const Decoder out = [&](std::string_view) -> Result<void> {
            decoded = true;
            // Accept puts the path in front, giving "decode /p.json: bad".
            if (c.decodeFails) return fail("bad");
            return {};
        };
        HttpResponse reply{c.status, c.body, "", ""};
        auto r = Accept(reply, "/p.json", refusedWithStatus, out);
        EXPECT_EQ(r ? "" : r.error().message, c.want);
        EXPECT_EQ(decoded, c.decoded);
    }
}

}  // namespace
}  // namespace lm::http
