#pragma once
// Authenticator codes (RFC 6238 TOTP: HMAC-SHA1, 30-second steps, six digits) for the sandbox's
// two-factor account.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lm_sandbox {

// RFC 4648 base32 (letter case and "=" padding ignored); nullopt for any other character.
std::optional<std::string> base32Decode(std::string_view text);

// The six-digit code of `key` for time step `step` (Unix seconds / 30).
std::string totpCode(const std::string& key, std::int64_t step);

}  // namespace lm_sandbox
