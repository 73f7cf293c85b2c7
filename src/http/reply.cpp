/*
 * Sorts a finished reply into success or failure: a status outside 2xx goes to the caller's error
 * decoder, a non-empty 2xx body to the caller's reader, whose failure comes back shortened to one
 * line. Separately, an error body can be turned into a single line of text, with an HTML page
 * reduced to its status and title. No state is kept between calls.
 */
#include "http/reply.hpp"

#include <fmt/format.h>

#include "base/strings.hpp"
#include "http/url.hpp"

namespace lm::http {
namespace {

// An error page is not a message: a whole HTML document on stderr buries the one fact that matters.
bool looksLikeHTMLPage(std::string_view text) {
    if (text.empty() || text.front() != '<') return false;
    // Only the first 512 bytes are searched, so a large body is not lowercased whole just to be
    // classified.
    const std::string head = ToLowerASCII(text.substr(0, 512));
    return head.starts_with("<!doctype html") || head.starts_with("<html") || head.find("<head") != std::string::npos ||
           head.find("<body") != std::string::npos;
}

std::string pageTitle(std::string_view page) {
    // Positions found in the lowercase copy are applied to the page itself, so lowering must keep
    // every byte in its place.
    const std::string lower = ToLowerASCII(page);
    const auto open = lower.find("<title");
    if (open == std::string::npos) return {};
    const auto start = lower.find('>', open);
    const auto end = lower.find("</title", start == std::string::npos ? open : start);
    if (start == std::string::npos || end == std::string::npos) return {};
    std::string title;
    bool space = false;
    for (char c : page.substr(start + 1, end - start - 1)) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            // A run of white space becomes one space, written only when another word follows: "
            // Bad   Gateway " gives "Bad Gateway".
            space = !title.empty();
            continue;
        }
        if (space) title += ' ';
        space = false;
        title += c;
    }
    return title;
}

}  // namespace

Result<void> Accept(HttpResponse& reply, std::string_view path, ErrorDecoder refused, const Decoder& out) {
    if (reply.status < 200 || reply.status > 299) return tl::unexpected(refused(reply.status, reply.body));
    if (out && !reply.body.empty()) {
        if (auto decoded = out(reply.body); !decoded) {
            // The reader may quote what it stopped at: a field of megabytes.
            Error cause = std::move(decoded.error());
            cause.message = OneLine(TruncateCodePoints(cause.message, kMaxErrorText));
            auto failed = wrap(fmt::format("decode {}: ", path), std::move(cause));
            failed.value().sentUnanswered = true;
            return failed;
        }
    }
    return {};
}

std::string ErrorBodyText(long status, std::string_view body) {
    const std::string_view text = TrimSpace(body);
    // The test needs the trimmed text, since it looks for '<' as the very first byte.
    if (!looksLikeHTMLPage(text)) return OneLine(text);
    const std::string title = pageTitle(text);
    return title.empty() ? fmt::format("HTTP {}", status) : fmt::format("HTTP {}: {}", status, title);
}

}  // namespace lm::http
