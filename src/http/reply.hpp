#pragma once
// Reading a reply the way both clients do: a status outside 2xx is a failure described by the
// client's own error decoder; a non-empty 2xx body is decoded into the caller's record.
#include <functional>
#include <string_view>
#include <utility>

#include "base/result.hpp"
#include "http/transport.hpp"

namespace lm::http {

// The longest text taken from a reply into an error, in code points; longer texts are cut with "…".
inline constexpr std::size_t kMaxErrorText = 300;

// Decodes a reply body into the caller's record; an error fails the request. The body is handed
// over: the decoder may use it up as it reads (model::DecodeJSONConsuming), and nothing reads it after.
using Decoder = std::function<Result<void>(std::string& body)>;

// A decoder that fills `target` with what `decode` makes of the body (a bounded record decoder
// such as model::DecodeJSON<T>).
template <class T, class Decode>
Decoder Into(T& target, Decode decode) {
    return [&target, decode](std::string& body) -> Result<void> {
        auto decoded = decode(body);
        if (!decoded) return tl::unexpected(decoded.error());
        target = std::move(*decoded);
        return {};
    };
}

// The error of a failure reply, in the client's own terms.
using ErrorDecoder = Error (*)(long status, std::string_view body);

// A status outside 200–299 fails with `refused(status, body)`; otherwise a non-empty body goes
// through `out` (when given), whose failure reads "decode <path>: cause" with the cause cut to
// kMaxErrorText, and is sentUnanswered: the server did what was asked, its reply is unusable.
// A decoded body is used up (see Decoder).
Result<void> Accept(HttpResponse& reply, std::string_view path, ErrorDecoder refused, const Decoder& out);

// An error body as text: trimmed of white space; an HTML page (a proxy's or the server's own
// error page) is summed up as "HTTP <status>: <page title>", or "HTTP <status>" without a title.
std::string ErrorBodyText(long status, std::string_view body);

}  // namespace lm::http
