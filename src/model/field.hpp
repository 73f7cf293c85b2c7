#pragma once
// Field tables: one constexpr tuple per record names each member's JSON key, in output order, and how it is
// written. The same table drives decoding (codec.hpp) and encoding (json_encode.hpp), so key names, order and
// omission rules live in one place.
//
// A module adds a table for its own record by specialising `lm::model::fields` next to the struct:
//
//     struct StoredCookie { std::string Name; std::string Value; std::string Path; /* ... */ };
//     namespace lm::model {
//     template <> constexpr auto fields<api::StoredCookie>() {
//         using api::StoredCookie;
//         return std::tuple{field("name", &StoredCookie::Name), field("value", &StoredCookie::Value),
//                           field("path", &StoredCookie::Path, kOmitEmpty)};
//     }
//     }  // namespace lm::model
//
// (an explicit specialisation must be declared in lm::model or an enclosing namespace, before first use).
//
// Member types the codec understands: std::int64_t (and other signed integers), bool, double, std::string,
// lm::Time, JsonValue, JsonObject, std::vector<X>, std::optional<std::vector<X>>, std::optional<JsonObject>,
// std::optional<std::string> and std::optional of a signed integer (nullopt is "absent", written as null), and any
// record that has a table.
#include <string_view>
#include <tuple>

namespace lm::model {

enum FieldOptions : unsigned {
    kPlain = 0,
    // Written only when not empty: not 0, not "", not false, not an empty or absent list or map.
    kOmitEmpty = 1u << 0,
    // For a text member: an object in its place is read as the text of its "id" member. The reactions plugin
    // sends the current user's reaction as {"id": "heart", "type": "emoji", ...}, not as the name alone.
    kObjectIDAsText = 1u << 1,
    // Written only when the record's `WritesGated()` says so; read like any other member. A group of
    // keys the forum sends only in some replies is written together, or not at all.
    kGated = 1u << 2,
    // Read from replies, never written: what the client needs of a reply beyond the keys it prints.
    kDecodeOnly = 1u << 3,
    // For a list of texts: an object in place of an element is read as the text of its "name" member. The
    // forum sends a topic's tags as names in some replies and as {"id", "name", "slug"} objects in others.
    kObjectNameAsText = 1u << 4,
};

template <class Record, class Member>
struct Field {
    std::string_view key;
    Member Record::*member;
    unsigned options;

    constexpr bool omitEmpty() const { return (options & kOmitEmpty) != 0; }
    constexpr bool objectIDAsText() const { return (options & kObjectIDAsText) != 0; }
    constexpr bool gated() const { return (options & kGated) != 0; }
    constexpr bool decodeOnly() const { return (options & kDecodeOnly) != 0; }
    constexpr bool objectNameAsText() const { return (options & kObjectNameAsText) != 0; }
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member, unsigned options = kPlain) {
    return Field<Record, Member>{key, member, options};
}

// The field table of Record; specialised once per record, never defined for other types.
template <class Record>
constexpr auto fields();

}  // namespace lm::model
