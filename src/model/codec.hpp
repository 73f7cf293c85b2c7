#pragma once
// Decoding of any type with a field table (see field.hpp) from JSON text. Include this header only in .cpp
// files: each record's decoder is instantiated where it is used. The forum records of this module are already
// instantiated (json.hpp).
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
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "model/json.hpp"
#include "model/json_reader.hpp"

namespace lm::model {

namespace detail {

// Where a value sits in the document, built on the stack while decoding and turned into text only for an
// error message ("topic_list.topics[0].id").
struct PathNode {
    const PathNode* parent = nullptr;
    std::string_view key;     // member key, when index is npos
    std::size_t index = npos;  // array index
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};

// One decode in progress: the reader over the reply, the first error of a value that does not fit its
// field, and what list elements and free-form values may still take. Every list pays for its buffer
// (every free-form object member for its node), so a reply of many tiny values, [{},{},...], cannot
// make records many times its own size: see decodeBudget.
struct DecodeState {
    JsonReader reader;
    std::string err;
    std::size_t budget = 0;
};

// What the records of a reply of `size` bytes may take beyond their texts: 3 bytes of record per byte of
// reply, and 1.25 MiB for any reply (room for a few thousand list entries of the widest record, a topic
// with its member's read state, when the reply holds nothing else). Real replies use far less: a forum list or topic about a quarter of its
// size, an exchange market list with every member present about 1.4 times (its records are wide). Only runs
// of tiny values, such as 60 MB of [{},{},...] in place of a list of posts, reach the limit.
std::size_t decodeBudget(std::size_t size);
// Charges `bytes` to the budget; false (with the error set) when it is spent.
bool charge(DecodeState& s, std::size_t bytes, const PathNode* path, std::string_view want);

// Room for one more element of `list`. The budget pays for the list's buffer: a new buffer (double the old
// one, or what the budget still allows) must fit beside the old one, which the move frees, so even the
// moment of growing stays within the budget.
template <class List>
bool makeRoom(DecodeState& s, List& list, const PathNode* path, std::string_view want) {
    if (list.size() < list.capacity()) return true;
    constexpr std::size_t size = sizeof(typename List::value_type);
    const std::size_t old = list.capacity();
    const std::size_t grown = std::min(std::max<std::size_t>(2 * old, 4), s.budget / size);
    if (grown <= old) return charge(s, s.budget + 1, path, want);  // fails, naming the list
    list.reserve(grown);
    s.budget -= (grown - old) * size;
    return true;
}

// The error of a value of the wrong kind (or the syntax error, when the next bytes start no value).
bool mismatch(DecodeState& s, JsonKind kind, const PathNode* path, std::string_view want);

// Key matching of the record rules: exact first, then ignoring letter case.
bool equalFoldKey(std::string_view jsonKey, std::string_view fieldKey);

bool decodeAny(DecodeState& s, JsonValue& out, const PathNode* path, int depth);
bool decodeObject(DecodeState& s, JsonObject& out, const PathNode* path);
// The members of the object at the reader into `out`, each a free-form value at `depth`.
bool decodeMembers(DecodeState& s, JsonObject& out, const PathNode* path, int depth);
bool decodeTime(DecodeState& s, Time& out, const PathNode* path);
bool decodeString(DecodeState& s, std::string& out, const PathNode* path);
// A text member that may arrive as an object: the text of its "id" member ("" when it has none).
bool decodeObjectID(DecodeState& s, std::string& out, const PathNode* path);
// The same for the text of a named member ("" when it has none).
bool decodeObjectMember(DecodeState& s, std::string& out, const PathNode* path, std::string_view member);
// A list of texts whose elements may also be objects, each read as the text of its "name" member.
bool decodeNameList(DecodeState& s, std::vector<std::string>& out, const PathNode* path);
bool decodeBool(DecodeState& s, bool& out, const PathNode* path);
bool decodeDouble(DecodeState& s, double& out, const PathNode* path);
// An integer within [min, max]; `present` is false for null.
bool decodeInteger(DecodeState& s, std::int64_t& out, bool& present, const PathNode* path, std::int64_t min,
                   std::int64_t max);

// Ends a decode: the reader checks the rest of the text. Returns false with `message` set to the error
// that counts: a syntax error anywhere, else the first value that did not fit, else a reader limit.
bool finishDecode(DecodeState& s, bool decoded, std::string& message);

template <class T>
bool decodeValue(DecodeState& s, T& out, const PathNode* path);

template <class T, class Member>
bool decodeField(DecodeState& s, const Field<T, Member>& f, T& out, const PathNode* path) {
    if constexpr (std::is_same_v<Member, std::string>) {
        if (f.objectIDAsText() && s.reader.peek() == JsonKind::Object) return decodeObjectID(s, out.*(f.member), path);
    }
    if constexpr (std::is_same_v<Member, std::optional<std::vector<std::string>>>) {
        if (f.objectNameAsText()) {
            auto& list = out.*(f.member);
            if (s.reader.peek() == JsonKind::Null) {
                list.reset();
                return s.reader.readNull();
            }
            std::vector<std::string> names;
            if (!decodeNameList(s, names, path)) return false;
            list = std::move(names);
            return true;
        }
    }
    return decodeValue(s, out.*(f.member), path);
}

template <std::size_t N>
std::size_t findKey(const std::array<std::string_view, N>& keys, std::string_view key) {
    for (std::size_t i = 0; i < N; ++i) {
        if (keys[i] == key) return i;
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (equalFoldKey(key, keys[i])) return i;
    }
    return N;
}

// Members are decoded in the order of the reply; a key that comes twice is decoded twice, the later
// value standing.
template <class T>
bool decodeRecord(DecodeState& s, T& out, const PathNode* path) {
    const JsonKind kind = s.reader.peek();
    if (kind == JsonKind::Null) return s.reader.readNull();
    if (kind != JsonKind::Object) return mismatch(s, kind, path, "object");
    if (!s.reader.enterObject()) return false;
    constexpr auto table = fields<T>();
    constexpr std::size_t count = std::tuple_size_v<decltype(table)>;
    constexpr auto keys =
        std::apply([](const auto&... f) { return std::array<std::string_view, count>{f.key...}; }, table);
    std::string_view key;
    while (s.reader.nextMember(key)) {
        const std::size_t index = findKey(keys, key);
        if (index == count) {
            if (!s.reader.skipValue()) return false;
            continue;
        }
        const PathNode node{path, keys[index]};
        bool ok = true;
        std::apply(
            [&](const auto&... f) {
                std::size_t i = 0;
                // Stops at the one field whose position is `index`.
                (void)((i++ == index && (ok = decodeField(s, f, out, &node), true)) || ...);
            },
            table);
        if (!ok) return false;
    }
    return s.reader.ok();
}

template <class T>
bool decodeValue(DecodeState& s, T& out, const PathNode* path) {
    if constexpr (std::is_same_v<T, bool>) {
        return decodeBool(s, out, path);
    } else if constexpr (std::is_integral_v<T>) {
        static_assert(std::is_signed_v<T>, "integers are signed on the wire");
        std::int64_t wide = 0;
        bool present = false;
        if (!decodeInteger(s, wide, present, path, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()))
            return false;
        if (present) out = static_cast<T>(wide);
        return true;
    } else if constexpr (std::is_same_v<T, double>) {
        return decodeDouble(s, out, path);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return decodeString(s, out, path);
    } else if constexpr (std::is_same_v<T, Time>) {
        return decodeTime(s, out, path);
    } else if constexpr (std::is_same_v<T, JsonValue>) {
        return decodeAny(s, out, path, 0);
    } else if constexpr (std::is_same_v<T, JsonObject>) {
        return decodeObject(s, out, path);
    } else if constexpr (IsOptional<T>::value) {
        static_assert(IsVector<typename T::value_type>::value || std::is_same_v<typename T::value_type, JsonObject> ||
                          std::is_same_v<typename T::value_type, std::string> ||
                          std::is_integral_v<typename T::value_type>,
                      "optional members are absent-or-present lists, maps, texts and numbers");
        if (s.reader.peek() == JsonKind::Null) {
            out.reset();
            return s.reader.readNull();
        }
        typename T::value_type value{};
        if (!decodeValue(s, value, path)) return false;
        out = std::move(value);
        return true;
    } else if constexpr (IsVector<T>::value) {
        const JsonKind kind = s.reader.peek();
        if (kind == JsonKind::Null) {
            out.clear();
            return s.reader.readNull();
        }
        if (kind != JsonKind::Array) return mismatch(s, kind, path, "array");
        if (!s.reader.enterArray()) return false;
        T list;
        for (std::size_t i = 0; s.reader.nextElement(); ++i) {
            if (!makeRoom(s, list, path, "array")) return false;
            const PathNode node{path, {}, i};
            if (!decodeValue(s, list.emplace_back(), &node)) return false;
        }
        if (!s.reader.ok()) return false;
        out = std::move(list);
        return true;
    } else {
        return decodeRecord(s, out, path);
    }
}

template <class T>
Result<T> decodeText(std::string_view text, bool giveBack) {
    DecodeState s{JsonReader(text), {}, decodeBudget(text.size())};
    if (giveBack) s.reader.GiveBackText();
    T out{};
    const bool decoded = decodeValue(s, out, nullptr);
    std::string message;
    if (!finishDecode(s, decoded, message)) return fail(std::move(message));
    return out;
}

}  // namespace detail

// Decodes a whole reply as it reads it, with no document tree. Fails on a syntax error anywhere (the
// reader's message, also when a value before it did not fit), on a value of the wrong JSON type (a message
// naming the key path), or when the reply holds more values than its size allows (see decodeBudget). A
// top-level null gives the zero record.
template <class T>
Result<T> DecodeJSON(std::string_view text) {
    return detail::decodeText<T>(text, false);
}

// The same, for a text handed over: its memory is given back as it is read (JsonReader::GiveBackText), so
// that a large reply and its records never take their two sizes at once. `text` is garbage afterwards,
// whatever the result.
template <class T>
Result<T> DecodeJSONConsuming(std::string& text) {
    return detail::decodeText<T>(text, true);
}

}  // namespace lm::model
