#include "config/config.hpp"

#include <cstdlib>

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
    auto h = home();
    if (!h) return h;
    return join(*h, fallback_under_home);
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
    c.CacheDir = getenvDefault("LM_CACHE_DIR", "");
    if (c.CacheDir.empty()) {
        auto dir = UserCacheDir();
        if (!dir) return tl::unexpected(dir.error());
        c.CacheDir = join(*dir, "larkmoor");
    }
    return c;
}

}  // namespace lm::config
