// Logging in to an account with a second factor: the code by flag, by backup code, at the terminal's
// prompt, and the refusal (with the way out) where no one can be asked.
#include <pty.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <cstring>
#include <ctime>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shared_sandbox.hpp"

namespace lm::testing {
namespace {

using nlohmann::json;

// The test's own secret, handed to the sandbox as its setting; the client never sees it.
constexpr const char* kSecretBase32 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";  // "12345678901234567890"
// The raw bytes that kSecretBase32 encodes. The sandbox gets the encoded form and totp() uses this
// one, so the two must change together or the codes stop matching.
constexpr const char* kSecret = "12345678901234567890";
constexpr const char* kBackupCode = "0f0e0d0c0b0a0908";
constexpr const char* kPassword = "larkmoor-demo";

// RFC 6238 with HMAC-SHA1: six digits of the 30-second step.
std::string totp(std::int64_t unix_seconds) {
    // Whole steps since the epoch: second 59 falls in step 1, as 59 / 30 rounds down.
    std::int64_t step = unix_seconds / 30;
    unsigned char counter[8];
    // The counter is hashed as eight bytes with the highest first, so it is filled from the end;
    // step 1 becomes seven zero bytes and a 1.
    for (int i = 7; i >= 0; --i, step >>= 8) counter[i] = static_cast<unsigned char>(step & 0xFF);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), kSecret, static_cast<int>(std::strlen(kSecret)), counter, sizeof counter, mac, &length);
    // The low four bits of the last byte choose where the code is read, 0 to 15. A SHA-1 MAC has
    // 20 bytes, so the four bytes read from there end at index 18 at the latest.
    const int at = mac[length - 1] & 0x0F;
    // Masking the top bit leaves a 31-bit number, so the result does not depend on signed or
    // unsigned arithmetic.
    const std::uint32_t value = ((mac[at] & 0x7Fu) << 24) | (mac[at + 1] << 16) | (mac[at + 2] << 8) | mac[at + 3];
    char code[8];
    // Leading zeros are part of the code: 81804 must be sent as "081804".
    std::snprintf(code, sizeof code, "%06u", value % 1000000u);
    return code;
}

// Tests the helper itself, so that a refused login below points to the client or the sandbox and
// not to a miscalculated code.
TEST(Totp, MatchesTheRfcVectors) {
    // RFC 6238, appendix B (SHA-1), last six digits.
    EXPECT_EQ(totp(59), "287082");
    EXPECT_EQ(totp(1111111109), "081804");
    EXPECT_EQ(totp(2000000000), "279037");
}

class SecondFactor : public SharedSandbox<SecondFactor> {
public:
    static std::vector<std::string> sandboxArgs() { return {"--totp-secret", kSecretBase32, "--backup-code", kBackupCode}; }

protected:
    void SetUp() override { freshStart(); }
    ProcessResult login(std::vector<std::string> extra) {
        std::vector<std::string> args{"login", "--username", "warden", "--password-stdin"};
        // The extra flags go right after the "login" word, giving for example `login --otp CODE
        // --username warden --password-stdin`.
        args.insert(args.begin() + 1, extra.begin(), extra.end());
        return lm->run(args, std::string(kPassword) + "\n");
    }
    // Keeps only the login posts, so that other requests, such as fetching a token, do not upset
    // the counts.
    json loginRequests() {
        json out = json::array();
        for (const auto& r : sandbox->requests()) {
            if (r["method"] == "POST" && r["path"] == "/session") out.push_back(r);
        }
        return out;
    }
};

TEST_F(SecondFactor, ACodeByFlagGoesWithTheFirstLogin) {
    struct Case {
        const char* name;
        std::vector<std::string> flags;
        std::string method;
    };
    // The authenticator code is computed when the table is built, so its case comes first, while
    // the 30-second step is most likely still current.
    const Case cases[] = {
        {"authenticator", {"--otp", totp(std::time(nullptr))}, "1"},
        {"backup code", {"--backup-code", kBackupCode}, "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the request log too, so each case finds exactly one login.
        sandbox->resetAll();
        auto r = login(c.flags);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "已登录: warden (TL2)\n");
        const auto sent = loginRequests();
        ASSERT_EQ(sent.size(), 1u);
        // Form values are lists, hence the index; flags[1] is the code that follows the flag's
        // name.
        EXPECT_EQ(sent[0]["form"]["second_factor_token"][0], c.flags[1]);
        EXPECT_EQ(sent[0]["form"]["second_factor_method"][0], c.method);
        EXPECT_NE(lm->readSession().find("\"username\": \"warden\""), std::string::npos);
        // The next case must write its own session; a file left behind would satisfy the username
        // check by itself.
        std::filesystem::remove(lm->sessionPath());
    }
}

TEST_F(SecondFactor, WithoutATerminalOrAFlagItSaysHow) {
    auto r = login({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "请输入两步验证码。\n此账户开启了两步验证：请用 --otp CODE 提供验证码（或用 --backup-code CODE 提供备用码）\n");
    // The password was sent once and, with no code to add, the client did not try again.
    EXPECT_EQ(loginRequests().size(), 1u);
    EXPECT_EQ(lm->readSession().find("warden"), std::string::npos);

    // A wrong code is the forum's refusal, and nothing is stored.
    r = login({"--otp", "000000"});
    // The true code can be 000000 about once in a million steps; the refusal is not expected then.
    if (totp(std::time(nullptr)) != "000000") {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "验证码无效。每个验证码只能使用一次。\n");
        EXPECT_EQ(lm->readSession().find("warden"), std::string::npos);
    }
    // An account without a second factor ignores the code.
    r = lm->run({"login", "--otp", "123456", "--username", "demo", "--password-stdin"}, std::string(kPassword) + "\n");
    EXPECT_EQ(r.status, 0) << r.err;
}

// `lm login` on a terminal of its own: it asks for the password, then for the code.
TEST_F(SecondFactor, AtATerminalItAsksForTheCode) {
    std::vector<std::string> env_strings;
    // All strings are built before any pointer is taken, since a growing vector could move them.
    for (const auto& [k, v] : lm->env) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string binary = LM_BINARY;
    std::vector<std::string> arg_strings{binary, "login", "--username", "warden"};
    std::vector<char*> argv;
    for (auto& s : arg_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execve(binary.c_str(), argv.data(), envp.data());
        // Reached only if execve fails; the child must leave at once and not go on running the
        // test.
        _exit(127);
    }
    std::string screen;
    // Collects output until the text appears, the terminal closes or 20 seconds pass. It searches
    // everything received so far, so a prompt that arrived together with earlier output is still
    // found.
    auto waitFor = [&](const std::string& text) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        char buffer[512];
        while (screen.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
            // select overwrites the set and may change the timeout, so both are set up anew on
            // each turn.
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(master, &fds);
            timeval tick{0, 100000};
            if (select(master + 1, &fds, nullptr, nullptr, &tick) <= 0) continue;
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            screen.append(buffer, static_cast<std::size_t>(n));
        }
        return screen.find(text) != std::string::npos;
    };
    EXPECT_TRUE(waitFor("密码: ")) << screen;
    // The prompt comes before echo is switched off: type only once the terminal no longer echoes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The master side reports the same settings the program changes on its own end, so echo can be
    // watched from here, every 10 ms.
    for (termios mode{}; tcgetattr(master, &mode) == 0 && (mode.c_lflag & ECHO) &&
                         std::chrono::steady_clock::now() < until;) {
        usleep(10000);
    }
    // Thirteen characters and the newline that enters them.
    ASSERT_EQ(write(master, "larkmoor-demo\n", 14), 14);
    EXPECT_TRUE(waitFor("验证码: ")) << screen;
    // Computed only after the prompt has appeared, so the time spent on the password cannot make
    // the code stale.
    const std::string code = totp(std::time(nullptr)) + "\n";
    ASSERT_EQ(write(master, code.data(), code.size()), static_cast<ssize_t>(code.size()));
    EXPECT_TRUE(waitFor("已登录: warden (TL2)")) << screen;
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
    EXPECT_EQ(screen.find("larkmoor-demo"), std::string::npos) << "the password is not echoed";

    const auto sent = loginRequests();
    // The first login carries the password alone; after the forum asks for a code, the client
    // sends a second one with it.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[0]["form"].contains("second_factor_token"));
    // Six characters leave out the newline that was typed after the code.
    EXPECT_EQ(sent[1]["form"]["second_factor_token"][0], code.substr(0, 6));
    EXPECT_EQ(sent[1]["form"]["second_factor_method"][0], "1");
}

}  // namespace
}  // namespace lm::testing
