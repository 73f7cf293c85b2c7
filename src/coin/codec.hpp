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
struct apiErrorDetail {
    std::string Code;
    std::string Message;
};
struct apiErrorBody {
    apiErrorDetail Error;
    std::vector<std::string> Errors;
    std::string Message;
};

// What the token's first part carries.
struct tokenValue {
    std::string Username;
};
struct tokenPayload {
    std::int64_t Exp = 0;  // milliseconds since the Unix epoch
    tokenValue Value;
};

// The record rules of model/json.hpp; instantiated in codec.cpp for the records of this module.
template <class T>
Result<T> decodeRecord(std::string_view body);

}  // namespace lm::coin

namespace lm::model {

template <>
constexpr auto fields<coin::apiErrorDetail>() {
    return std::tuple{field("code", &coin::apiErrorDetail::Code), field("message", &coin::apiErrorDetail::Message)};
}
template <>
constexpr auto fields<coin::apiErrorBody>() {
    return std::tuple{field("error", &coin::apiErrorBody::Error), field("errors", &coin::apiErrorBody::Errors),
                      field("message", &coin::apiErrorBody::Message)};
}
template <>
constexpr auto fields<coin::tokenValue>() {
    return std::tuple{field("username", &coin::tokenValue::Username)};
}
template <>
constexpr auto fields<coin::tokenPayload>() {
    return std::tuple{field("exp", &coin::tokenPayload::Exp), field("value", &coin::tokenPayload::Value)};
}

}  // namespace lm::model
