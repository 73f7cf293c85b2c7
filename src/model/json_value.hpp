#pragma once
// Any JSON value, for the parts of a reply whose shape the forum does not fix (a notification's "data").
// Numbers are held as double, as the record rules ask; object keys are kept sorted, which is also the order
// in which they are written.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace lm::model {

class JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::map<std::string, JsonValue, std::less<>>;

class JsonValue {
public:
    enum class Kind { Null, Bool, Number, String, Array, Object };

    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    JsonValue(bool b) : value_(b) {}
    JsonValue(double n) : value_(n) {}
    JsonValue(int n) : value_(static_cast<double>(n)) {}
    JsonValue(std::string s) : value_(std::move(s)) {}
    JsonValue(const char* s) : value_(std::string(s)) {}
    JsonValue(JsonArray a) : value_(std::move(a)) {}
    JsonValue(JsonObject o) : value_(std::move(o)) {}

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool IsNull() const { return kind() == Kind::Null; }

    // The held value, or nullptr when the value is of another kind.
    const bool* AsBool() const { return std::get_if<bool>(&value_); }
    const double* AsNumber() const { return std::get_if<double>(&value_); }
    const std::string* AsString() const { return std::get_if<std::string>(&value_); }
    const JsonArray* AsArray() const { return std::get_if<JsonArray>(&value_); }
    const JsonObject* AsObject() const { return std::get_if<JsonObject>(&value_); }

    friend bool operator==(const JsonValue& a, const JsonValue& b) { return a.value_ == b.value_; }

private:
    // Alternative order matches Kind.
    std::variant<std::monostate, bool, double, std::string, JsonArray, JsonObject> value_;
};

}  // namespace lm::model
