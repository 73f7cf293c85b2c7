#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace lm::http {

// Query or form values: keys in ascending byte order, each with its values in order.
using Values = std::map<std::string, std::vector<std::string>>;

struct URL {
    std::string text;    // as given (what BaseURL() reports)
    std::string scheme;  // lower case
    std::string host;    // lower case, without brackets or port
    std::string port;    // empty when not given
    std::string path;    // empty or starting with "/"

    // scheme://host[:port]
    std::string Origin() const;
};

// A base URL without its trailing slashes ("https://a//" is "https://a").
std::string_view TrimTrailingSlashes(std::string_view text);

// An absolute http(s) URL with a host.
Result<URL> ParseURL(std::string_view text);

// Percent-encoding for a query component: unreserved bytes stay, a space becomes "+".
std::string QueryEscape(std::string_view text);
// Percent-encoding for one path segment: unreserved bytes and the bytes of `keep` stay, everything
// else (including "/", "%", spaces and every non-ASCII byte) becomes %XX. The segments "." and ".."
// are written %2E and %2E%2E, so that they stay data.
std::string PathSegmentEscape(std::string_view text, std::string_view keep = {});
// An HTTP date (RFC 9110: IMF-fixdate, or the obsolete RFC 850 and asctime forms) as Unix seconds.
std::optional<std::int64_t> ParseHTTPDate(std::string_view text);

// Whether the text holds a C0 control character or DEL: such a token, cookie name or value would
// end its header line and start others of the sender's choosing.
bool HasControlCharacter(std::string_view text);

// Server text for one line of an error: every line break (CR, LF or CR LF) becomes a space, so that
// no server can print a line of its own that reads like the program's.
std::string OneLine(std::string_view text);

// key=value pairs joined by "&", keys in ascending order, repeated values in their order.
std::string EncodeValues(const Values& values);

}  // namespace lm::http
