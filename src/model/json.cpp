// Decode helpers of the record rules and the instantiations declared in json.hpp.
#include "model/json.hpp"

#include <vector>

#include <fmt/format.h>

#include "model/codec.hpp"

namespace lm::model {
namespace detail {
namespace {

// Nesting limit for free-form values, so a hostile reply cannot exhaust the stack (decoding
// recurses, also on the UI's worker threads and in sanitizer builds with their large frames);
// forum replies nest a handful of levels.
constexpr int kMaxDepth = 512;

// A member of a free-form object: its node in the map, beside the key's and the value's own size.
constexpr std::size_t kObjectMemberCost = sizeof(JsonObject::value_type) + 4 * sizeof(void*);

// The nodes link from the value up to the root, so they are gathered first and printed in reverse.
// An index joins straight on and a key takes a dot unless it comes first: topics, 0, id gives
// "topics[0].id", and a list at the top gives "[0].id".
std::string pathText(const PathNode* path) {
    std::vector<const PathNode*> nodes;
    for (const PathNode* n = path; n != nullptr; n = n->parent) nodes.push_back(n);
    std::string out;
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        const PathNode* n = *it;
        if (n->index != PathNode::npos) {
            out += fmt::format("[{}]", n->index);
        } else {
            if (!out.empty()) out += '.';
            out += n->key;
        }
    }
    return out;
}

// A null path stands for the top-level value, which has no key to name. Otherwise the text reads
// like: field "topics[2].id" of type integer.
std::string target(const PathNode* path, std::string_view want) {
    if (path == nullptr) return fmt::format("value of type {}", want);
    return fmt::format("field \"{}\" of type {}", pathText(path), want);
}

const char* kindName(JsonKind kind) {
    switch (kind) {
        case JsonKind::Null: return "null";
        case JsonKind::Bool: return "bool";
        case JsonKind::String: return "string";
        case JsonKind::Array: return "array";
        case JsonKind::Object: return "object";
        case JsonKind::Number: return "number";
        default: return "value";
    }
}

// The number as a message shows it; a float keeps a fraction mark so "1.0" does not read as an integer.
std::string numberText(const JsonNumber& n) {
    if (n.form == JsonNumber::Form::Unsigned) return std::to_string(n.u);
    if (n.form == JsonNumber::Form::Signed) return std::to_string(n.i);
    std::string out;
    AppendJsonNumber(out, n.d);
    // A double printed as "3" becomes "3.0", while "2.5" and exponent forms such as "1e30" already
    // show what they are.
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

std::string rangeError(const JsonNumber& n, const PathNode* path, std::string_view want) {
    return fmt::format("cannot decode number {} into {}: out of range", numberText(n), target(path, want));
}

}  // namespace

std::size_t decodeBudget(std::size_t size) {
    // 5 MiB / 4 keeps 1.25 MiB in whole numbers: 1310720 bytes. A reply of 1000 bytes may
    // therefore take 1310720 + 3000 = 1313720.
    constexpr std::size_t kBase = (std::size_t{5} << 20) / 4;
    return kBase + 3 * size;
}

// Comparing before subtracting keeps the unsigned budget from wrapping round. A refused charge
// leaves the budget as it was; makeRoom asks for one byte more than is left to get this error on
// purpose.
bool charge(DecodeState& s, std::size_t bytes, const PathNode* path, std::string_view want) {
    if (bytes <= s.budget) {
        s.budget -= bytes;
        return true;
    }
    s.err = fmt::format("cannot decode {}: too many values for a reply of this size", target(path, want));
    return false;
}

bool mismatch(DecodeState& s, JsonKind kind, const PathNode* path, std::string_view want) {
    // No value starts here, so s.err stays empty and finishDecode reports the reader's own message
    // instead of a type mismatch.
    if (kind == JsonKind::End || kind == JsonKind::Invalid) return s.reader.skipValue();  // sets the syntax error
    s.err = fmt::format("cannot decode {} into {}", kindName(kind), target(path, want));
    return false;
}

// Walks the field key one letter at a time while `i` moves through the JSON key by one, two or
// three bytes. A key written as U+017F followed by "lug" matches "slug": `i` goes 2, 3, 4, 5 and
// ends at the key's size. Other letters outside ASCII must match byte for byte.
bool equalFoldKey(std::string_view jsonKey, std::string_view fieldKey) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    std::size_t i = 0;
    for (const char want : fieldKey) {
        if (i >= jsonKey.size()) return false;
        // Two non-ASCII letters fold onto ASCII ones: U+017F (long s) and U+212A (Kelvin sign).
        if (jsonKey.substr(i, 2) == "\xC5\xBF") {
            if (lower(want) != 's') return false;
            i += 2;
        } else if (jsonKey.substr(i, 3) == "\xE2\x84\xAA") {
            if (lower(want) != 'k') return false;
            i += 3;
        } else {
            if (lower(jsonKey[i]) != lower(want)) return false;
            ++i;
        }
    }
    // Bytes left over mean that the JSON key is longer, so "ids" does not match "id".
    return i == jsonKey.size();
}

bool decodeBool(DecodeState& s, bool& out, const PathNode* path) {
    const JsonKind kind = s.reader.peek();
    // Null leaves `out` untouched, so the member keeps its default, or the value an earlier
    // occurrence of the same key gave it. The integer, double, string, time and object decoders
    // keep the same rule.
    if (kind == JsonKind::Null) return s.reader.readNull();
    if (kind != JsonKind::Bool) return mismatch(s, kind, path, "bool");
    return s.reader.readBool(out);
}

// `out` is written only together with `present` = true. After null the caller sees success with
// `present` false and leaves its member alone. The bounds come from the member's own type, so its
// narrowing cast in decodeValue cannot lose bits.
bool decodeInteger(DecodeState& s, std::int64_t& out, bool& present, const PathNode* path, std::int64_t min,
                   std::int64_t max) {
    present = false;
    const JsonKind kind = s.reader.peek();
    if (kind == JsonKind::Null) return s.reader.readNull();
    if (kind != JsonKind::Number) return mismatch(s, kind, path, "integer");
    JsonNumber n;
    if (!s.reader.readNumber(n)) return false;
    // This must come before the range test, which reads n.u for every form but Signed and would
    // otherwise judge a fraction by the wrong member.
    if (!n.integral()) {
        s.err = fmt::format("cannot decode number {} into {}", numberText(n), target(path, "integer"));
        return false;
    }
    // An unsigned number cannot lie below `min`, which is negative for the signed types
    // decodeValue passes, so only `max` is compared. For a 32-bit member, 3000000000 is refused
    // because it exceeds 2147483647.
    const bool fits = n.form == JsonNumber::Form::Signed
                          ? n.i >= min && n.i <= max
                          : n.u <= static_cast<std::uint64_t>(max);
    if (!fits) {
        s.err = rangeError(n, path, "integer");
        return false;
    }
    out = n.form == JsonNumber::Form::Signed ? n.i : static_cast<std::int64_t>(n.u);
    present = true;
    return true;
}

bool decodeDouble(DecodeState& s, double& out, const PathNode* path) {
    const JsonKind kind = s.reader.peek();
    if (kind == JsonKind::Null) return s.reader.readNull();
    if (kind != JsonKind::Number) return mismatch(s, kind, path, "number");
    JsonNumber n;
    if (!s.reader.readNumber(n)) return false;
    out = n.d;  // finite: the reader refuses numbers beyond the double range
    return true;
}

bool decodeString(DecodeState& s, std::string& out, const PathNode* path) {
    const JsonKind kind = s.reader.peek();
    if (kind == JsonKind::Null) return s.reader.readNull();
    if (kind != JsonKind::String) return mismatch(s, kind, path, "string");
    return s.reader.readString(out);
}

bool decodeObjectID(DecodeState& s, std::string& out, const PathNode* path) {
    return decodeObjectMember(s, out, path, "id");
}

// Expects the caller to have seen an object at the reader. The member name must match exactly,
// without the case folding of findKey. The loop goes on after a match because the reader has to
// reach the object's end; if the member comes twice, the later text stands.
bool decodeObjectMember(DecodeState& s, std::string& out, const PathNode* path, std::string_view member) {
    if (!s.reader.enterObject()) return false;
    bool seen = false;
    std::string_view key;
    while (s.reader.nextMember(key)) {
        if (key != member) {
            if (!s.reader.skipValue()) return false;
            continue;
        }
        const PathNode node{path, member};
        if (!decodeString(s, out, &node)) return false;
        seen = true;
    }
    if (!s.reader.ok()) return false;
    // `out` may still hold the text of an earlier occurrence of the field, so it is emptied when
    // the object lacks the member.
    if (!seen) out.clear();
    return true;
}

// Null is a mismatch here: decodeField handles it before calling, since there it means an absent
// list.
bool decodeNameList(DecodeState& s, std::vector<std::string>& out, const PathNode* path) {
    const JsonKind kind = s.reader.peek();
    if (kind != JsonKind::Array) return mismatch(s, kind, path, "array");
    if (!s.reader.enterArray()) return false;
    // Filled aside and moved over at the end, so a list that fails halfway leaves `out` as it was.
    std::vector<std::string> list;
    for (std::size_t i = 0; s.reader.nextElement(); ++i) {
        if (!makeRoom(s, list, path, "array")) return false;
        const PathNode node{path, {}, i};
        std::string& name = list.emplace_back();
        // A null element goes to decodeString, which leaves the new entry "", so positions in the
        // list still match the reply.
        const bool ok = s.reader.peek() == JsonKind::Object ? decodeObjectMember(s, name, &node, "name")
                                                            : decodeString(s, name, &node);
        if (!ok) return false;
    }
    if (!s.reader.ok()) return false;
    out = std::move(list);
    return true;
}

bool decodeTime(DecodeState& s, Time& out, const PathNode* path) {
    const JsonKind kind = s.reader.peek();
    if (kind == JsonKind::Null) return s.reader.readNull();
    if (kind != JsonKind::String) return mismatch(s, kind, path, "time");
    std::string_view text;
    if (!s.reader.readStringView(text)) return false;
    // Parsed before the reader moves on, as the view owns no bytes of its own.
    auto t = ParseRFC3339(text);
    if (!t) {
        s.err = fmt::format("cannot decode string into {}: {}", target(path, "time"), t.error().message);
        return false;
    }
    out = *t;
    return true;
}

bool decodeAny(DecodeState& s, JsonValue& out, const PathNode* path, int depth) {
    // Arrays and objects each add one level. A value inside 512 nested lists is still read; one
    // inside 513 is refused before any more stack is used.
    if (depth > kMaxDepth) {
        s.err = fmt::format("cannot decode {}: exceeded max depth", target(path, "any"));
        return false;
    }
    switch (s.reader.peek()) {
        // Unlike the typed decoders, null is a value here and replaces whatever `out` held.
        case JsonKind::Null: out = JsonValue(); return s.reader.readNull();
        case JsonKind::Bool: {
            bool b = false;
            if (!s.reader.readBool(b)) return false;
            out = JsonValue(b);
            return true;
        }
        case JsonKind::String: {
            std::string text;
            if (!s.reader.readString(text)) return false;
            out = JsonValue(std::move(text));
            return true;
        }
        case JsonKind::Number: {
            JsonNumber n;
            if (!s.reader.readNumber(n)) return false;
            // Free-form numbers keep only their double form, so whole numbers are exact up to
            // 2^53.
            out = JsonValue(n.d);
            return true;
        }
        case JsonKind::Array: {
            if (!s.reader.enterArray()) return false;
            JsonArray list;
            for (std::size_t i = 0; s.reader.nextElement(); ++i) {
                // Charged against the list's own path, so a spent budget names the list and not
                // one of its elements.
                if (!makeRoom(s, list, path, "any")) return false;
                const PathNode node{path, {}, i};
                if (!decodeAny(s, list.emplace_back(), &node, depth + 1)) return false;
            }
            if (!s.reader.ok()) return false;
            out = JsonValue(std::move(list));
            return true;
        }
        case JsonKind::Object: {
            JsonObject map;
            if (!decodeMembers(s, map, path, depth + 1)) return false;
            out = JsonValue(std::move(map));
            return true;
        }
        default: return s.reader.skipValue();  // sets the syntax error
    }
}

// `depth` is that of the member values, already counted by the caller, so it is passed on
// unchanged.
bool decodeMembers(DecodeState& s, JsonObject& out, const PathNode* path, int depth) {
    if (!s.reader.enterObject()) return false;
    std::string_view key;
    while (s.reader.nextMember(key)) {
        // Paid before the key is copied or a node made. A repeated key pays again although it
        // reuses its entry in the map.
        if (!charge(s, kObjectMemberCost + key.size(), path, "any")) return false;
        std::string name(key);  // the reader reuses the key's buffer
        // The node views `name`, not `key`: nested objects read their own keys while this path is
        // still needed for error messages.
        const PathNode node{path, name};
        if (!decodeAny(s, out[name], &node, depth)) return false;
    }
    return s.reader.ok();
}

bool decodeObject(DecodeState& s, JsonObject& out, const PathNode* path) {
    const JsonKind kind = s.reader.peek();
    if (kind == JsonKind::Null) return s.reader.readNull();
    if (kind != JsonKind::Object) return mismatch(s, kind, path, "object");
    // A fresh map means that a second occurrence of the field replaces the first instead of
    // merging with it.
    JsonObject map;
    if (!decodeMembers(s, map, path, 1)) return false;
    out = std::move(map);
    return true;
}

bool finishDecode(DecodeState& s, bool decoded, std::string& message) {
    // Runs even after a failed decode, because a syntax error further on outranks a value that did
    // not fit. In a reply with a text where a number belongs and a broken end, the broken end is
    // reported.
    s.reader.finish();
    if (!s.reader.ok() && !s.reader.limitError()) {
        message = s.reader.error();
    } else if (!s.err.empty()) {
        message = s.err;
    } else if (!s.reader.ok()) {
        message = s.reader.error();
    } else if (!decoded) {
        // Keeps a failure that left no error text from reaching the caller with an empty message.
        message = "cannot decode the reply";
    } else {
        return true;
    }
    return false;
}

}  // namespace detail

// DecodeJSON and DecodeJSONConsuming are defined in codec.hpp, so callers that include only
// json.hpp link against the instantiations made here.
#define LM_MODEL_CODEC(T)                                      \
    template Result<T> DecodeJSON<T>(std::string_view text); \
    template Result<T> DecodeJSONConsuming<T>(std::string& text); \
    template Result<std::string> EncodeJSON<T>(const T& value); \
    template Result<void> EncodeJSONTo<T>(const T& value, const JsonDrain& drain);

LM_MODEL_CODEC(Topic)
LM_MODEL_CODEC(TopicDetail)
LM_MODEL_CODEC(TopicDetails)
LM_MODEL_CODEC(PostStream)
LM_MODEL_CODEC(Post)
LM_MODEL_CODEC(ActionSummary)
LM_MODEL_CODEC(Reaction)
LM_MODEL_CODEC(User)
LM_MODEL_CODEC(CurrentUser)
LM_MODEL_CODEC(CurrentUserResponse)
LM_MODEL_CODEC(Category)
LM_MODEL_CODEC(CategoryList)
LM_MODEL_CODEC(CategoriesResponse)
LM_MODEL_CODEC(SiteResponse)
LM_MODEL_CODEC(Notification)
LM_MODEL_CODEC(NotificationsResponse)
LM_MODEL_CODEC(TopicList)
LM_MODEL_CODEC(TopicListResponse)
LM_MODEL_CODEC(SearchResponse)
LM_MODEL_CODEC(GroupedSearchResult)
LM_MODEL_CODEC(SearchPost)
LM_MODEL_CODEC(CreatePostResponse)
LM_MODEL_CODEC(ForumError)
#undef LM_MODEL_CODEC

template Result<std::string> EncodeJSON<TopicPage>(const TopicPage& value);
// TopicPage gets the two encoders alone; no decoder is instantiated for it here.
template Result<void> EncodeJSONTo<TopicPage>(const TopicPage& value, const JsonDrain& drain);

}  // namespace lm::model
