#pragma once
// Encoding of any type with a field table (see field.hpp) into the `--json` form. No JSON library involved,
// so modules may encode their own records by including this header (json.hpp includes it).
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/result.hpp"
#include "base/time.hpp"
#include "model/field.hpp"
#include "model/json_value.hpp"
#include "model/json_writer.hpp"

namespace lm::model {

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
inline constexpr bool kIsScalar = std::is_arithmetic_v<T> || std::is_same_v<T, std::string> ||
                                  std::is_same_v<T, Time> || std::is_same_v<T, JsonValue> ||
                                  std::is_same_v<T, JsonObject>;

template <class T>
void encodeValue(JsonWriter& w, const T& v);

// Whether a member marked kOmitEmpty is left out: the zero number, false, "", and absent or empty lists and
// maps. Times and records are never empty: they are always written.
template <class T>
bool isEmpty(const T& v) {
    if constexpr (std::is_arithmetic_v<T>) {
        return v == T{};
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, JsonObject> || IsVector<T>::value) {
        return v.empty();
    } else if constexpr (std::is_same_v<T, JsonValue>) {
        return v.IsNull();
    } else if constexpr (IsOptional<T>::value) {
        return !v || isEmpty(*v);
    } else {
        return false;
    }
}

template <class T>
void encodeRecord(JsonWriter& w, const T& record) {
    w.BeginObject();
    std::apply(
        [&](const auto&... f) {
            (
                [&] {
                    const auto& member = record.*(f.member);
                    if (f.decodeOnly() || (f.omitEmpty() && isEmpty(member))) return;
                    w.Key(f.key);
                    encodeValue(w, member);
                }(),
                ...);
        },
        fields<T>());
    w.EndObject();
}

template <class T>
void encodeValue(JsonWriter& w, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        w.Bool(v);
    } else if constexpr (std::is_integral_v<T>) {
        static_assert(std::is_signed_v<T>, "integers are signed 64-bit on the wire");
        w.Int(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        w.Double(static_cast<double>(v));
    } else if constexpr (std::is_same_v<T, std::string>) {
        w.String(v);
    } else if constexpr (std::is_same_v<T, Time>) {
        w.TimeValue(v);
    } else if constexpr (std::is_same_v<T, JsonValue>) {
        w.Value(v);
    } else if constexpr (std::is_same_v<T, JsonObject>) {
        w.Object(v);
    } else if constexpr (IsOptional<T>::value) {
        if (v) {
            encodeValue(w, *v);
        } else {
            w.Null();
        }
    } else if constexpr (IsVector<T>::value) {
        w.BeginArray();
        for (const auto& e : v) encodeValue(w, e);
        w.EndArray();
    } else {
        encodeRecord(w, v);
    }
}

}  // namespace detail

// The `--json` text of `value`, without a trailing newline. Fails only for values JSON cannot hold (NaN,
// infinities, years outside 0..9999).
template <class T>
Result<std::string> EncodeJSON(const T& value) {
    std::string out;
    JsonWriter w(out);
    detail::encodeValue(w, value);
    if (w.error()) return fail(*w.error());
    return out;
}

// The same text handed to `drain` in pieces of about JsonWriter::kDrainAt bytes, so that a long text is
// never held whole. The value is checked first: when it cannot be encoded, `drain` is never called.
template <class T>
Result<void> EncodeJSONTo(const T& value, const JsonDrain& drain) {
    std::string out;
    {
        JsonWriter check = JsonWriter::Checker(out);
        detail::encodeValue(check, value);
        if (check.error()) return fail(*check.error());
    }
    out.clear();
    out.reserve(JsonWriter::kDrainAt + JsonWriter::kDrainAt / 4);  // a piece ends a little past kDrainAt
    JsonWriter w(out, drain);
    detail::encodeValue(w, value);
    if (!out.empty()) drain(out);
    return {};
}

}  // namespace lm::model
