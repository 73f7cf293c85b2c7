// The one translation unit of this module that compiles the JSON library: decode helpers and the
// instantiations declared in json.hpp.
#include "model/json.hpp"

#include <cmath>
#include <exception>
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

std::string target(const PathNode* path, std::string_view want) {
    if (path == nullptr) return fmt::format("value of type {}", want);
    return fmt::format("field \"{}\" of type {}", pathText(path), want);
}

const char* kindName(const Json& j) {
    switch (j.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "bool";
        case Json::value_t::string: return "string";
        case Json::value_t::array: return "array";
        case Json::value_t::object: return "object";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return "number";
        default: return "value";
    }
}

// The number as a message shows it; a float keeps a fraction mark so "1.0" does not read as an integer.
std::string numberText(const Json& j) {
    if (j.is_number_unsigned()) return std::to_string(j.get<std::uint64_t>());
    if (j.is_number_integer()) return std::to_string(j.get<std::int64_t>());
    const double d = j.get<double>();
    if (!std::isfinite(d)) return "out of range";
    std::string out;
    AppendJsonNumber(out, d);
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

// Replaces every byte that is not part of well-formed UTF-8 with U+FFFD, as the writer does; a reply with
// one bad byte in a post stays readable. Returns false when nothing needed replacing.
bool repairUtf8(std::string_view text, std::string& out) {
    std::size_t i = 0;
    for (std::size_t n; i < text.size() && (n = Utf8SequenceLength(text, i)) != 0;) i += n;
    if (i == text.size()) return false;
    out.assign(text.data(), i);
    while (i < text.size()) {
        const std::size_t n = Utf8SequenceLength(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.data() + i, n);
            i += n;
        }
    }
    return true;
}

}  // namespace

std::string typeError(const Json& j, const PathNode* path, std::string_view want) {
    if (j.is_number_float() && want == "integer")
        return fmt::format("cannot decode number {} into {}", numberText(j), target(path, want));
    return fmt::format("cannot decode {} into {}", kindName(j), target(path, want));
}

std::string rangeError(const Json& j, const PathNode* path, std::string_view want) {
    return fmt::format("cannot decode number {} into {}: out of range", numberText(j), target(path, want));
}

std::string detailError(const PathNode* path, std::string_view want, std::string_view detail) {
    return fmt::format("cannot decode string into {}: {}", target(path, want), detail);
}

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
    return i == jsonKey.size();
}

bool decodeBool(const Json& j, bool& out, const PathNode* path, std::string& err) {
    if (j.is_null()) return true;
    if (!j.is_boolean()) {
        err = typeError(j, path, "bool");
        return false;
    }
    out = j.get<bool>();
    return true;
}

bool decodeInt64(const Json& j, std::int64_t& out, const PathNode* path, std::string& err) {
    if (j.is_null()) return true;
    if (j.is_number_unsigned()) {
        const auto u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            err = rangeError(j, path, "integer");
            return false;
        }
        out = static_cast<std::int64_t>(u);
        return true;
    }
    if (j.is_number_integer()) {
        out = j.get<std::int64_t>();
        return true;
    }
    err = typeError(j, path, "integer");
    return false;
}

bool decodeDouble(const Json& j, double& out, const PathNode* path, std::string& err) {
    if (j.is_null()) return true;
    if (!j.is_number()) {
        err = typeError(j, path, "number");
        return false;
    }
    const double d = j.get<double>();
    if (!std::isfinite(d)) {
        err = fmt::format("cannot decode number into {}: out of range", target(path, "number"));
        return false;
    }
    out = d;
    return true;
}

bool decodeString(const Json& j, std::string& out, const PathNode* path, std::string& err) {
    if (j.is_null()) return true;
    if (!j.is_string()) {
        err = typeError(j, path, "string");
        return false;
    }
    out = j.get_ref<const std::string&>();
    return true;
}

bool decodeTime(const Json& j, Time& out, const PathNode* path, std::string& err) {
    if (j.is_null()) return true;
    if (!j.is_string()) {
        err = typeError(j, path, "time");
        return false;
    }
    auto t = ParseRFC3339(j.get_ref<const std::string&>());
    if (!t) {
        err = detailError(path, "time", t.error().message);
        return false;
    }
    out = *t;
    return true;
}

bool decodeAny(const Json& j, JsonValue& out, const PathNode* path, std::string& err, int depth) {
    if (depth > kMaxDepth) {
        err = fmt::format("cannot decode {}: exceeded max depth", target(path, "any"));
        return false;
    }
    switch (j.type()) {
        case Json::value_t::boolean: out = JsonValue(j.get<bool>()); return true;
        case Json::value_t::string: out = JsonValue(j.get<std::string>()); return true;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: {
            double d = 0;
            if (!decodeDouble(j, d, path, err)) return false;
            out = JsonValue(d);
            return true;
        }
        case Json::value_t::array: {
            JsonArray list(j.size());
            for (std::size_t i = 0; i < list.size(); ++i) {
                const PathNode node{path, {}, i};
                if (!decodeAny(j[i], list[i], &node, err, depth + 1)) return false;
            }
            out = JsonValue(std::move(list));
            return true;
        }
        case Json::value_t::object: {
            JsonObject map;
            for (auto it = j.begin(); it != j.end(); ++it) {
                const PathNode node{path, it.key()};
                if (!decodeAny(it.value(), map[it.key()], &node, err, depth + 1)) return false;
            }
            out = JsonValue(std::move(map));
            return true;
        }
        default: out = JsonValue(); return true;
    }
}

bool decodeObject(const Json& j, JsonObject& out, const PathNode* path, std::string& err) {
    if (j.is_null()) return true;
    if (!j.is_object()) {
        err = typeError(j, path, "object");
        return false;
    }
    JsonObject map;
    for (auto it = j.begin(); it != j.end(); ++it) {
        const PathNode node{path, it.key()};
        if (!decodeAny(it.value(), map[it.key()], &node, err, 1)) return false;
    }
    out = std::move(map);
    return true;
}

bool parseDocument(std::string_view text, Json& out, std::string& err) {
    std::string repaired;
    if (repairUtf8(text, repaired)) text = repaired;
    try {
        out = Json::parse(text.begin(), text.end());
        return true;
    } catch (const Json::exception& e) {
        // Drop the library's "[json.exception.parse_error.101] " tag; the rest is the message.
        std::string_view what = e.what();
        if (what.substr(0, 1) == "[") {
            if (const auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
        }
        err = std::string(what);
    } catch (const std::exception& e) {
        err = e.what();
    }
    return false;
}

}  // namespace detail

#define LM_MODEL_CODEC(T)                                      \
    template Result<T> DecodeJSON<T>(std::string_view text); \
    template Result<std::string> EncodeJSON<T>(const T& value);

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

}  // namespace lm::model
