/*
 * Builds the text shown for an error reply, and searches an error and its causes, from the
 * outermost inwards, for a reply or a flag.
 */
#include "base/result.hpp"

#include <fmt/format.h>

namespace lm {
std::string ForumError::ErrorMessage() const {
    if (!Errors.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < Errors.size(); ++i) {
            if (i) joined += "; ";
            joined += Errors[i];
        }
        return joined;
    }
    if (!ErrorText.empty()) return ErrorText;
    if (!ErrorType.empty()) return ErrorType;
    return fmt::format("HTTP {}", StatusCode);
}

const ForumError* Error::Forum() const {
    // wrap leaves detail empty on the outer error, so the search has to follow cause; the
    // outermost match wins.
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

bool Error::OutcomeUnknown() const {
    for (const Error* e = this; e; e = e->cause.get()) {
        // wrap does not copy the flag outwards, so testing only the outer error would miss it.
        if (e->sentUnanswered) return true;
    }
    return false;
}

}  // namespace lm
