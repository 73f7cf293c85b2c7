/*
 * Turns the raw text of a request into decoded values and produces text for replies. The parsers
 * for forms, paths and cookies walk a string_view from the front, cutting off one piece at a time.
 * Forms and paths are split on their separators first and each piece is then passed to
 * percentDecode, so an escaped separator stays data. The functions share no state, except that
 * randomHex keeps one generator per thread.
 */
#include "http_text.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

namespace lm_sandbox {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Returns a view into the caller's buffer, so it lives no longer than that text.
std::string_view trimSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string percentDecode(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must exist and be hex; otherwise the "%" is copied as an ordinary character,
        // as in "%4" or "%zz".
        if (c == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // "%E9" gives 14 * 16 + 9 = 233, stored as one byte. Output is not scanned again,
                // so "%2541" becomes "%41" and not "A".
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(plus_is_space && c == '+' ? ' ' : c);
    }
    return out;
}

Params parseFormEncoded(std::string_view text) {
    Params params;
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        // The npos case is handled apart because npos + 1 wraps to 0 and would parse the same text
        // forever.
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (pair.empty()) continue;
        // Only the first "=" splits: "a=b=c" gives key "a" and value "b=c".
        const std::size_t eq = pair.find('=');
        const std::string key = percentDecode(pair.substr(0, eq), true);
        const std::string value =
            eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1), true);
        // Repeated keys collect their values in order, as a list parameter such as post_ids[]
        // needs.
        params[key].push_back(value);
    }
    return params;
}

std::string firstValue(const Params& params, const std::string& key, const std::string& fallback) {
    const auto it = params.find(key);
    // The fallback stands for an absent key; a key sent with an empty value returns that empty
    // text.
    if (it == params.end() || it->second.empty()) return fallback;
    return it->second.front();
}

std::vector<std::string> pathSegments(std::string_view raw_path) {
    std::vector<std::string> segments;
    while (!raw_path.empty()) {
        const std::size_t slash = raw_path.find('/');
        const std::string_view segment = raw_path.substr(0, slash);
        raw_path = slash == std::string_view::npos ? std::string_view() : raw_path.substr(slash + 1);
        // Decoding follows the split, so "%2F" puts a slash inside a segment instead of starting a
        // new one. "+" is literal in a path.
        if (!segment.empty()) segments.push_back(percentDecode(segment, false));
    }
    return segments;
}

void parseCookieHeader(std::string_view header, std::map<std::string, std::string>& cookies) {
    while (!header.empty()) {
        const std::size_t semi = header.find(';');
        const std::string_view pair = trimSpaces(header.substr(0, semi));
        header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
        const std::size_t eq = pair.find('=');
        // Pieces without "=" or with an empty name are skipped. Values are kept as sent, without
        // percent-decoding.
        if (eq == std::string_view::npos || eq == 0) continue;
        // emplace leaves an existing name alone, including one already in the map before this
        // call.
        cookies.emplace(std::string(trimSpaces(pair.substr(0, eq))), std::string(trimSpaces(pair.substr(eq + 1))));
    }
}

std::string percentEncode(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // char may be signed; without the cast, a UTF-8 byte would give a negative index into
        // digits. Byte 0xE9 becomes "%E9".
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.' || c == '~';
        if (plain) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0xf]);
        }
    }
    return out;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// out is written only on success, so a caller's earlier value survives a failed parse.
bool parseInt(std::string_view text, long long& out) {
    if (text.empty() || text.size() > 19) return false;
    bool negative = false;
    std::size_t i = 0;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        i = 1;
    }
    // Rejects a sign with no digits after it.
    if (i == text.size()) return false;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    out = negative ? -value : value;
    return true;
}

std::string randomHex(std::size_t bytes) {
    // One engine per thread, each seeded on its first use there, so no lock is needed.
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (std::size_t i = 0; i < bytes; ++i) {
        const auto byte = static_cast<unsigned>(engine() & 0xffu);
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0xfu]);
    }
    return out;
}

std::string nowTimestamp() {
    // Seconds and milliseconds both come from this one reading; two readings could straddle a
    // second and disagree.
    const auto now = std::chrono::system_clock::now();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    // gmtime_r fills the caller's struct, whereas gmtime shares one buffer between threads.
    gmtime_r(&seconds, &utc);
    char buffer[96];
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
    return buffer;
}

std::string escapeHtml(std::string_view text) {
    std::string out;
    // A single pass over the input, so the "&" of an entity just written is not escaped again:
    // "<&" becomes "&lt;&amp;".
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

}  // namespace lm_sandbox
