#pragma once
#include <string>

#include "base/result.hpp"

namespace lm::config {

// Built-in defaults; every one can be replaced through the environment.
inline constexpr const char* kDefaultBaseURL = "https://larkmoor.org";
inline constexpr const char* kDefaultCoinBaseURL = "https://coin.larkmoor.org";

// For the test suite only: a file in the configuration directory whose content, a number of
// milliseconds, shortens the HTTP clients' time limits for the process (base/request_limit.hpp).
inline constexpr const char* kTestTimeoutFile = ".test-request-timeout-ms";

struct Config {
    std::string BaseURL;      // forum base URL, used exactly as given
    std::string CoinBaseURL;  // exchange base URL
    std::string ConfigDir;    // holds the session files
    std::string CacheDir;     // CacheDir/drafts keeps the bodies of posts that failed to send
    bool ReadTracking = true; // false: LM_READ_TRACKING=off, nothing read is told to the forum

    std::string SessionPath() const;      // ConfigDir/session.json
    std::string CoinSessionPath() const;  // ConfigDir/coin-session.json
};

// Reads LM_BASE_URL, LM_COIN_BASE_URL, LM_CONFIG_DIR, LM_CACHE_DIR, LM_READ_TRACKING ("off", in any
// letter case, turns read tracking off); an empty variable counts as unset.
// Applies the test suite's time-limit file when the configuration directory holds one.
Result<Config> Load();

std::string getenvDefault(const char* key, const std::string& fallback);

// The per-user configuration and cache directories: on macOS ~/Library/Application Support and
// ~/Library/Caches; elsewhere $XDG_CONFIG_HOME or ~/.config, and $XDG_CACHE_HOME or ~/.cache.
Result<std::string> UserConfigDir();
Result<std::string> UserCacheDir();

}  // namespace lm::config
