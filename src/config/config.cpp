/*
 * Builds the process's settings from environment variables, falling back to built-in URLs and
 * per-user directories. Load settles the configuration directory first, because the time-limit
 * file is looked up inside it, and then the cache directory. A directory given through
 * LM_CONFIG_DIR or LM_CACHE_DIR is used as it is, while a per-user one gets a "larkmoor"
 * subdirectory. Nothing is created here.
 */
#include "config/config.hpp"

#include <charconv>
#include <cstdlib>

#include "base/files.hpp"
#include "base/request_limit.hpp"

namespace lm::config {
namespace {

std::string join(const std::string& dir, const char* name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

Result<std::string> home() {
    const char* h = std::getenv("HOME");
    if (!h || !*h) return fail("$HOME is not defined");
    return std::string(h);
}

// XDG says a relative path in these variables is invalid and must be ignored.
Result<std::string> xdgDir(const char* var, const char* fallback_under_home) {
    if (const char* v = std::getenv(var); v && *v == '/') return std::string(v);
    // HOME is consulted only when the variable gives no absolute path, so an unset HOME is no
    // error while XDG directories are set.
    auto h = home();
    if (!h) return h;
    return join(*h, fallback_under_home);
}

// The test suite's way to shorten the clients' time limits: a number of milliseconds in this file of
// the configuration directory. Nothing documents it to users, and it can only shorten the limits.
void applyTestTimeoutCap(const std::string& config_dir) {
    auto text = ReadFileIfExists(join(config_dir, kTestTimeoutFile), 32);
    // An unreadable or missing file leaves the limits alone and is not reported, so it can't make
    // Load fail.
    if (!text || !*text) return;
    const std::string& digits = **text;
    long long ms = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), ms);
    // The whole content must be the number: "250" counts, but "250ms" or "250" followed by a line
    // break is ignored.
    if (ec == std::errc() && end == digits.data() + digits.size()) CapRequestTimeouts(std::chrono::milliseconds(ms));
}

}  // namespace

std::string Config::SessionPath() const { return join(ConfigDir, "session.json"); }
std::string Config::CoinSessionPath() const { return join(ConfigDir, "coin-session.json"); }

std::string getenvDefault(const char* key, const std::string& fallback) {
    const char* v = std::getenv(key);
    if (!v || !*v) return fallback;
    return v;
}

Result<std::string> UserConfigDir() {
#ifdef __APPLE__
    auto h = home();
    if (!h) return h;
    return join(*h, "Library/Application Support");
#else
    return xdgDir("XDG_CONFIG_HOME", ".config");
#endif
}

Result<std::string> UserCacheDir() {
#ifdef __APPLE__
    auto h = home();
    if (!h) return h;
    return join(*h, "Library/Caches");
#else
    return xdgDir("XDG_CACHE_HOME", ".cache");
#endif
}

Result<Config> Load() {
    Config c;
    c.BaseURL = getenvDefault("LM_BASE_URL", kDefaultBaseURL);
    c.CoinBaseURL = getenvDefault("LM_COIN_BASE_URL", kDefaultCoinBaseURL);
    c.ConfigDir = getenvDefault("LM_CONFIG_DIR", "");
    if (c.ConfigDir.empty()) {
        auto dir = UserConfigDir();
        if (!dir) return tl::unexpected(dir.error());
        c.ConfigDir = join(*dir, "larkmoor");
    }
    applyTestTimeoutCap(c.ConfigDir);
    std::string tracking = getenvDefault("LM_READ_TRACKING", "on");
    for (auto& ch : tracking) ch = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    // Just the word "off" disables tracking; values such as "0" or "false" leave it on.
    c.ReadTracking = tracking != "off";
    c.CacheDir = getenvDefault("LM_CACHE_DIR", "");
    if (c.CacheDir.empty()) {
        auto dir = UserCacheDir();
        if (!dir) return tl::unexpected(dir.error());
        c.CacheDir = join(*dir, "larkmoor");
    }
    return c;
}

}  // namespace lm::config
