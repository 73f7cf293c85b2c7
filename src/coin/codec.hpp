#pragma once
// Decoding of the exchange's replies, the session file and the token payload. The JSON library stays in
// codec.cpp, where every record of this module is instantiated once.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/result.hpp"
#include "coin/client.hpp"
#include "coin/records.hpp"

namespace lm::coin {

// The exchange's failure body.
struct APIErrorDetail {
    std::string Code;
    std::string Message;
};
struct APIErrorBody {
    APIErrorDetail Error;
    std::vector<std::string> Errors;
    std::string Message;
};

// What the token's first part carries.
struct TokenValue {
    std::string Username;
};
struct TokenPayload {
    std::int64_t Exp = 0;  // milliseconds since the Unix epoch
    TokenValue Value;
};

// The record rules of model/json.hpp; instantiated in codec.cpp for the records of this module.
template <class T>
Result<T> decodeRecord(std::string_view body);

}  // namespace lm::coin

namespace lm::model {

template <>
constexpr auto fields<coin::APIErrorDetail>() {
    return std::tuple{field("code", &coin::APIErrorDetail::Code), field("message", &coin::APIErrorDetail::Message)};
}
template <>
constexpr auto fields<coin::APIErrorBody>() {
    return std::tuple{field("error", &coin::APIErrorBody::Error), field("errors", &coin::APIErrorBody::Errors),
                      field("message", &coin::APIErrorBody::Message)};
}
template <>
constexpr auto fields<coin::TokenValue>() {
    return std::tuple{field("username", &coin::TokenValue::Username)};
}
template <>
constexpr auto fields<coin::TokenPayload>() {
    return std::tuple{field("exp", &coin::TokenPayload::Exp), field("value", &coin::TokenPayload::Value)};
}

}  // namespace lm::model
