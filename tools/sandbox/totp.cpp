/*
 * Turns a base32 secret into a login code: base32Decode yields the raw key bytes, and totpCode
 * signs a time step with them and cuts six digits from the digest. Neither keeps state, and the
 * caller supplies the step.
 */
#include "totp.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>

namespace lm_sandbox {

std::optional<std::string> base32Decode(std::string_view text) {
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char raw : text) {
        if (raw == '=' || raw == ' ') continue;
        const char c = raw >= 'a' && raw <= 'z' ? static_cast<char>(raw - 'a' + 'A') : raw;
        int value = 0;
        if (c >= 'A' && c <= 'Z') {
            value = c - 'A';
        } else if (c >= '2' && c <= '7') {
            value = c - '2' + 26;
        } else {
            return std::nullopt;
        }
        // A byte leaves once eight bits are held. For "MY", 12 and 24 give 0110011000: 0x66 is
        // written and the last two bits are dropped.
        buffer = (buffer << 5) | static_cast<std::uint32_t>(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

std::string totpCode(const std::string& key, std::int64_t step) {
    unsigned char counter[8];
    // The HMAC input is the step as eight bytes, most significant first, hence the backward fill.
    for (int i = 7; i >= 0; --i) {
        counter[i] = static_cast<unsigned char>(step & 0xFF);
        step >>= 8;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), counter, sizeof counter, digest, &length);
    // The low nibble gives an offset of 0 to 15, so the four bytes read end at index 18 at most,
    // inside SHA-1's 20.
    const int offset = digest[length - 1] & 0x0F;
    const std::uint32_t binary = (static_cast<std::uint32_t>(digest[offset] & 0x7F) << 24) |
                                 (static_cast<std::uint32_t>(digest[offset + 1]) << 16) |
                                 (static_cast<std::uint32_t>(digest[offset + 2]) << 8) |
                                 static_cast<std::uint32_t>(digest[offset + 3]);
    char code[8];
    std::snprintf(code, sizeof code, "%06u", binary % 1000000U);
    return code;
}

}  // namespace lm_sandbox
