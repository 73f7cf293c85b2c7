#include "base/result.hpp"

#include <fmt/format.h>

#include "base/strings.hpp"

namespace lm {
namespace {

// An error page (a proxy's or the server's own) is not a message: a whole HTML document on
// stderr buries the one fact that matters. Such a body is summed up by its status and title.
bool looksLikeHTMLPage(std::string_view text) {
    if (text.empty() || text.front() != '<') return false;
    const std::string head = ToLowerASCII(text.substr(0, 512));
    return head.starts_with("<!doctype html") || head.starts_with("<html") || head.find("<head") != std::string::npos ||
           head.find("<body") != std::string::npos;
}

std::string pageTitle(std::string_view page) {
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
            space = !title.empty();
            continue;
        }
        if (space) title += ' ';
        space = false;
        title += c;
    }
    return title.size() > 200 ? title.substr(0, 200) : title;
}

}  // namespace

std::string ForumError::ErrorMessage() const {
    if (!Errors.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < Errors.size(); ++i) {
            if (i) joined += "; ";
            joined += Errors[i];
        }
        return joined;
    }
    if (!ErrorText.empty()) {
        if (!looksLikeHTMLPage(ErrorText)) return ErrorText;
        const std::string title = pageTitle(ErrorText);
        return title.empty() ? fmt::format("HTTP {}", StatusCode) : fmt::format("HTTP {}: {}", StatusCode, title);
    }
    if (!ErrorType.empty()) return ErrorType;
    return fmt::format("HTTP {}", StatusCode);
}

const ForumError* Error::Forum() const {
    for (const Error* e = this; e; e = e->cause.get()) {
        if (auto* f = std::get_if<ForumError>(&e->detail)) return f;
    }
    return nullptr;
}

std::string APIError::ErrorMessage() const {
    if (!Message.empty()) return Message;
    if (!Code.empty()) return Code;
    return fmt::format("HTTP {}", StatusCode);
}

const APIError* Error::Exchange() const {
    for (const Error* e = this; e; e = e->cause.get()) {
        if (auto* x = std::get_if<APIError>(&e->detail)) return x;
    }
    return nullptr;
}

}  // namespace lm
