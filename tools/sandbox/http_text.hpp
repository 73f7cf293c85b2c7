#pragma once
// Hand-written scanners for the parts of a request the sandbox reads: path segments, query and form
// encoding, cookies. Network input is never given to a regular-expression engine.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lm_sandbox {

// Parsed query or form values: key -> values in arrival order.
using Params = std::map<std::string, std::vector<std::string>>;

// Percent-decodes text; with plus_is_space a "+" becomes a space (query and form encoding).
// Malformed escapes stay as they are.
std::string percentDecode(std::string_view text, bool plus_is_space);

// Decodes "a=1&b=x+y" into Params. Pairs without "=" get an empty value.
Params parseFormEncoded(std::string_view text);

// The first value of key, or fallback.
std::string firstValue(const Params& params, const std::string& key, const std::string& fallback = "");

// Splits a raw request path ("/c/%E9%97%B2/11.json") into decoded segments; empty segments are dropped.
std::vector<std::string> pathSegments(std::string_view raw_path);

// Reads every "name=value" pair of a Cookie header into cookies (first occurrence wins).
void parseCookieHeader(std::string_view header, std::map<std::string, std::string>& cookies);

// Percent-encodes everything but unreserved characters (RFC 3986), for a query value or path segment.
std::string percentEncode(std::string_view text);

// Escapes & < > " for HTML text and attribute values.
std::string escapeHtml(std::string_view text);

// ASCII lower case; other bytes (UTF-8) unchanged, so byte offsets stay valid.
std::string asciiLower(std::string_view text);

// Parses a decimal integer (optional sign). Returns false for anything else.
bool parseInt(std::string_view text, long long& out);

// Random lower-case hex text of 2*bytes characters.
std::string randomHex(std::size_t bytes);

// Current UTC time as "2026-12-15T09:30:00.123Z".
std::string nowTimestamp();

}  // namespace lm_sandbox
