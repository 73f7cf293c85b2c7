#pragma once
// Decoding of any type with a field table (see field.hpp) from JSON text. Include this header only in .cpp
// files: it brings in the JSON library. The forum records of this module are already instantiated (json.hpp).
//
// A module decodes its own record in one of its .cpp files:
//
//     #include "model/codec.hpp"
//     struct csrfReply { std::string CSRF; };
//     template <> constexpr auto lm::model::fields<csrfReply>() {
//         return std::tuple{lm::model::field("csrf", &csrfReply::CSRF)};
//     }
//     ... auto reply = lm::model::DecodeJSON<csrfReply>(body);
//
// (the specialisation is written at namespace scope outside any other namespace, or inside
// `namespace lm::model { ... }`).
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "model/json.hpp"

namespace lm::model {

namespace detail {

using Json = nlohmann::json;

// Where a value sits in the document, built on the stack while decoding and turned into text only for an
// error message ("topic_list.topics[0].id").
struct PathNode {
    const PathNode* parent = nullptr;
    std::string_view key;     // member key, when index is npos
    std::size_t index = npos;  // array index
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};

// Error texts; `want` names the field's type ("integer", "string", ...).
std::string typeError(const Json& j, const PathNode* path, std::string_view want);
std::string rangeError(const Json& j, const PathNode* path, std::string_view want);
std::string detailError(const PathNode* path, std::string_view want, std::string_view detail);

// Key matching of the record rules: exact first, then ignoring letter case.
bool equalFoldKey(std::string_view jsonKey, std::string_view fieldKey);

bool decodeAny(const Json& j, JsonValue& out, const PathNode* path, std::string& err, int depth);
bool decodeObject(const Json& j, JsonObject& out, const PathNode* path, std::string& err);
bool decodeTime(const Json& j, Time& out, const PathNode* path, std::string& err);
bool decodeString(const Json& j, std::string& out, const PathNode* path, std::string& err);
bool decodeBool(const Json& j, bool& out, const PathNode* path, std::string& err);
bool decodeDouble(const Json& j, double& out, const PathNode* path, std::string& err);
bool decodeInt64(const Json& j, std::int64_t& out, const PathNode* path, std::string& err);

// Parses `text`; on a syntax error returns false with the parser's message.
bool parseDocument(std::string_view text, Json& out, std::string& err);

template <class T>
bool decodeValue(const Json& j, T& out, const PathNode* path, std::string& err);

template <class T, class Member>
bool decodeField(const Field<T, Member>& f, const Json& j, T& out, const PathNode* path, std::string& err) {
    if constexpr (std::is_same_v<Member, std::string>) {
        if (f.objectIDAsText() && j.is_object()) {
            const auto id = j.find("id");
            if (id == j.end()) {
                (out.*(f.member)).clear();
                return true;
            }
            const PathNode node{path, "id"};
            return decodeString(*id, out.*(f.member), &node, err);
        }
    }
    return decodeValue(j, out.*(f.member), path, err);
}

template <class T>
bool decodeRecord(const Json& j, T& out, const PathNode* path, std::string& err) {
    if (j.is_null()) return true;
    if (!j.is_object()) {
        err = typeError(j, path, "object");
        return false;
    }
    constexpr auto table = fields<T>();
    constexpr std::size_t count = std::tuple_size_v<decltype(table)>;
    const auto keys = std::apply([](const auto&... f) { return std::array<std::string_view, count>{f.key...}; },
                                 table);
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& key = it.key();
        std::size_t index = count;
        for (std::size_t i = 0; i < count; ++i) {
            if (keys[i] == key) {
                index = i;
                break;
            }
        }
        if (index == count) {
            for (std::size_t i = 0; i < count; ++i) {
                if (equalFoldKey(key, keys[i])) {
                    index = i;
                    break;
                }
            }
        }
        if (index == count) continue;
        const PathNode node{path, keys[index]};
        bool ok = true;
        std::apply(
            [&](const auto&... f) {
                std::size_t i = 0;
                // Stops at the one field whose position is `index`.
                (void)((i++ == index && (ok = decodeField(f, it.value(), out, &node, err), true)) || ...);
            },
            table);
        if (!ok) return false;
    }
    return true;
}

template <class T>
bool decodeValue(const Json& j, T& out, const PathNode* path, std::string& err) {
    if constexpr (std::is_same_v<T, bool>) {
        return decodeBool(j, out, path, err);
    } else if constexpr (std::is_integral_v<T>) {
        static_assert(std::is_signed_v<T>, "integers are signed on the wire");
        std::int64_t wide = 0;
        if (!decodeInt64(j, wide, path, err)) return false;
        if (wide < std::numeric_limits<T>::min() || wide > std::numeric_limits<T>::max()) {
            err = rangeError(j, path, "integer");
            return false;
        }
        if (!j.is_null()) out = static_cast<T>(wide);
        return true;
    } else if constexpr (std::is_same_v<T, double>) {
        return decodeDouble(j, out, path, err);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return decodeString(j, out, path, err);
    } else if constexpr (std::is_same_v<T, Time>) {
        return decodeTime(j, out, path, err);
    } else if constexpr (std::is_same_v<T, JsonValue>) {
        return decodeAny(j, out, path, err, 0);
    } else if constexpr (std::is_same_v<T, JsonObject>) {
        return decodeObject(j, out, path, err);
    } else if constexpr (IsOptional<T>::value) {
        static_assert(IsVector<typename T::value_type>::value || std::is_same_v<typename T::value_type, JsonObject> ||
                          std::is_same_v<typename T::value_type, std::string>,
                      "optional members are absent-or-present lists, maps and texts");
        if (j.is_null()) {
            out.reset();
            return true;
        }
        typename T::value_type value;
        if (!decodeValue(j, value, path, err)) return false;
        out = std::move(value);
        return true;
    } else if constexpr (IsVector<T>::value) {
        if (j.is_null()) {
            out.clear();
            return true;
        }
        if (!j.is_array()) {
            err = typeError(j, path, "array");
            return false;
        }
        T list(j.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            const PathNode node{path, {}, i};
            if (!decodeValue(j[i], list[i], &node, err)) return false;
        }
        out = std::move(list);
        return true;
    } else {
        return decodeRecord(j, out, path, err);
    }
}

}  // namespace detail

// Decodes a whole reply. Fails on a syntax error (the parser's message) or on a value of the wrong JSON type
// (a message naming the key path). A top-level null gives the zero record.
template <class T>
Result<T> DecodeJSON(std::string_view text) {
    detail::Json doc;
    std::string err;
    if (!detail::parseDocument(text, doc, err)) return fail(std::move(err));
    T out{};
    if (!detail::decodeValue(doc, out, nullptr, err)) return fail(std::move(err));
    return out;
}

}  // namespace lm::model
