#pragma once
// Errors are values: every operation returns Result<T>; nothing throws across a module boundary.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

namespace lm {

// The forum's error reply (status and messages), carried by an Error so callers can read it.
struct ForumError {
    std::int64_t StatusCode = 0;      // HTTP status of the reply
    std::vector<std::string> Errors;  // "errors"
    std::string ErrorText;            // "error", or the raw reply text
    std::string ErrorType;            // "error_type"
    std::int64_t Status = 0;          // "status" as the body gives it; not used for the message

    // The text a user reads: errors joined by "; ", else the error text, else the type, else "HTTP n".
    std::string ErrorMessage() const;
};

// The exchange's error reply, carried by an Error so callers can read status and code.
struct APIError {
    std::int64_t StatusCode = 0;  // HTTP status of the reply
    std::string Code;             // machine-readable code, may be empty
    std::string Message;          // may be empty

    // Message, else Code, else "HTTP n".
    std::string ErrorMessage() const;
};

struct Error {
    std::string message;                 // exactly what the user reads on stderr
    std::shared_ptr<const Error> cause;  // wrapped error, reachable by callers
    std::variant<std::monostate, ForumError, APIError> detail;
    // The request left this machine and no usable reply came back (a time limit or a lost connection
    // after sending, a 2xx reply that does not decode): the server may have acted on it.
    bool sentUnanswered = false;

    // The forum error this error is, or wraps; nullptr when there is none.
    const ForumError* Forum() const;
    // The exchange error this error is, or wraps; nullptr when there is none.
    const APIError* Exchange() const;
    // Whether this error, or one it wraps, is sentUnanswered.
    bool OutcomeUnknown() const;
};

template <class T>
using Result = tl::expected<T, Error>;

inline tl::unexpected<Error> fail(std::string message) {
    return tl::unexpected(Error{std::move(message), nullptr, {}});
}

// "<prefix><cause>", keeping the cause reachable.
inline tl::unexpected<Error> wrap(const std::string& prefix, Error cause) {
    std::string message = prefix + cause.message;
    return tl::unexpected(Error{std::move(message), std::make_shared<const Error>(std::move(cause)), {}});
}

inline tl::unexpected<Error> fail(ForumError forum) {
    std::string message = forum.ErrorMessage();
    return tl::unexpected(Error{std::move(message), nullptr, std::move(forum)});
}

inline tl::unexpected<Error> fail(APIError exchange) {
    std::string message = exchange.ErrorMessage();
    return tl::unexpected(Error{std::move(message), nullptr, std::move(exchange)});
}

}  // namespace lm
