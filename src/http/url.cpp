/*
 * Splits http(s) URLs into their parts through libcurl's URL parser and builds the escaped text
 * that goes back into URLs and forms. ParseURL hands each component through part() and normalises
 * it, and URL::Origin puts scheme, host and port together again. QueryEscape and PathSegmentEscape
 * share percentEncode, and EncodeValues builds on QueryEscape. The remaining helpers check or
 * reshape header and error text. The functions keep no state between calls.
 */
#include "http/url.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>

#include "base/strings.hpp"

namespace lm::http {
namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlFree {
    void operator()(char* p) const { curl_free(p); }
};

// curl_url_get allocates the string it returns, so it is owned here and released with curl_free.
// An absent component and a failed lookup both come back empty.
std::string part(CURLU* u, CURLUPart which, unsigned flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(u, which, &raw, flags) != CURLUE_OK || !raw) return {};
    std::unique_ptr<char, CurlFree> owned(raw);
    return std::string(raw);
}

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

}  // namespace

std::string URL::Origin() const {
    std::string out = scheme + "://";
    out += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (!port.empty()) out += ":" + port;
    return out;
}

// The result is a view into the caller's text and must not outlive it; text made only of slashes
// becomes empty.
std::string_view TrimTrailingSlashes(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return text;
}

Result<URL> ParseURL(std::string_view text) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u) return fail("out of memory");
    const std::string owned(text);
    // The flag lets curl accept schemes it cannot transfer, so that the scheme check below rejects
    // them with its own message.
    const CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc != CURLUE_OK) return fail(fmt::format("parse \"{}\": {}", owned, curl_url_strerror(rc)));
    URL url;
    url.text = owned;
    url.scheme = ToLowerASCII(part(u.get(), CURLUPART_SCHEME));
    if (url.scheme != "http" && url.scheme != "https")
        return fail(fmt::format("parse \"{}\": unsupported scheme \"{}\"", owned, url.scheme));
    url.host = part(u.get(), CURLUPART_HOST);
    if (url.host.size() >= 2 && url.host.front() == '[') url.host = url.host.substr(1, url.host.size() - 2);
    url.host = ToLowerASCII(url.host);
    if (url.host.empty()) return fail(fmt::format("parse \"{}\": missing host", owned));
    // The user name and password would be dropped from every request and kept in the session file.
    const std::size_t authority = owned.find("://") == std::string::npos ? 0 : owned.find("://") + 3;
    if (!part(u.get(), CURLUPART_USER).empty() || !part(u.get(), CURLUPART_PASSWORD).empty() ||
        owned.substr(authority, owned.find_first_of("/?#", authority) - authority).find('@') != std::string::npos)
        return fail("地址中不能包含用户名或密码（user:password@），请去掉后重试");
    url.port = part(u.get(), CURLUPART_PORT);
    // curl reports "/" for an empty path; keep what was written.
    url.path = part(u.get(), CURLUPART_PATH);
    if (url.path == "/" && owned.find("://") != std::string::npos) {
        const auto after = owned.substr(owned.find("://") + 3);
        const auto slash = after.find_first_of("/?#");
        if (slash == std::string::npos || after[slash] != '/') url.path.clear();
    }
    return url;
}

namespace {

std::string percentEncode(std::string_view text, bool space_as_plus, std::string_view keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // The nibbles index kHex below, and a negative char would index outside it. Byte 0xE4
        // becomes "%E4".
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c) || keep.find(ch) != std::string_view::npos) {
            out += ch;
        } else if (c == ' ' && space_as_plus) {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::string QueryEscape(std::string_view text) { return percentEncode(text, true, {}); }

std::string PathSegmentEscape(std::string_view text, std::string_view keep) {
    // "." and ".." are data here, not steps up the path: every reader would remove them as dot segments.
    if (text == "." || text == "..") return text == "." ? "%2E" : "%2E%2E";
    return percentEncode(text, false, keep);
}

std::string OneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            // Skipping the LF makes a CR LF pair one space instead of two.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<std::int64_t> ParseHTTPDate(std::string_view text) {
    if (text.empty() || text.size() > 64) return std::nullopt;
    const std::string owned(text);
    const time_t when = curl_getdate(owned.c_str(), nullptr);
    // curl_getdate reports failure as -1, so the second before the epoch also reads as no date.
    if (when == -1) return std::nullopt;
    return static_cast<std::int64_t>(when);
}

bool HasControlCharacter(std::string_view text) {
    for (const char ch : text) {
        // Where char is signed, UTF-8 bytes are negative and would pass for control characters
        // without this cast.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

std::string EncodeValues(const Values& values) {
    std::string out;
    for (const auto& [key, list] : values) {
        for (const auto& value : list) {
            // Each pair adds at least "=", so an empty result means no pair came before. A key
            // with an empty list adds nothing.
            if (!out.empty()) out += '&';
            out += QueryEscape(key);
            out += '=';
            out += QueryEscape(value);
        }
    }
    return out;
}

}  // namespace lm::http
