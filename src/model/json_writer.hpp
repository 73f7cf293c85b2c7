#pragma once
// The one JSON writer behind `--json` and the session files: indented by two spaces per level, keys in the
// order they are given, HTML-safe string escapes, numbers in their shortest round-trip form.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/time.hpp"
#include "model/json_value.hpp"

namespace lm::model {

// Takes the text a streaming writer has produced so far.
using JsonDrain = std::function<void(std::string_view)>;

class JsonWriter {
public:
    // Appends to `out`, which must outlive the writer.
    explicit JsonWriter(std::string& out) : out_(out) {}
    // Hands `out` to `drain` and empties it whenever it holds kDrainAt bytes or more after a string or a
    // container; the caller drains what is left at the end. `drain` must outlive the writer.
    JsonWriter(std::string& out, const JsonDrain& drain) : out_(out), drain_(&drain) {}
    static constexpr std::size_t kDrainAt = 64 * 1024;

    // A writer that only looks for values JSON cannot hold (error()): the text it produces is not kept and
    // its strings are not escaped.
    static JsonWriter Checker(std::string& scratch) {
        JsonWriter w(scratch);
        w.checking_ = true;
        return w;
    }

    void BeginObject();
    // Starts a member of the innermost object; the member's value is written next.
    void Key(std::string_view key);
    void EndObject();
    void BeginArray();
    void EndArray();

    void Null();
    void Bool(bool b);
    void Int(std::int64_t n);
    // NaN and infinities have no JSON form: they write null and set the error.
    void Double(double d);
    void String(std::string_view s);
    // RFC 3339 in the time's own offset; a year outside 0..9999 writes null and sets the error.
    void TimeValue(const Time& t);
    void Value(const JsonValue& v);
    void Object(const JsonObject& o);

    // The first value that could not be written, if any.
    const std::optional<std::string>& error() const { return error_; }

private:
    void beforeValue();
    void newline();
    void value(const JsonValue& v);
    void maybeDrain() {
        if ((drain_ || checking_) && out_.size() >= kDrainAt) {
            if (drain_) (*drain_)(out_);
            out_.clear();
        }
    }
    bool checking() const { return checking_; }

    std::string& out_;
    const JsonDrain* drain_ = nullptr;
    bool checking_ = false;
    int depth_ = 0;
    bool first_ = true;       // nothing written yet in the innermost container
    bool afterKey_ = false;   // the next value belongs to the key just written
    std::optional<std::string> error_;
};

// Appends `s` as a JSON string literal: \" \\ \n \r \t, other controls as \u00XX, < > & U+2028 U+2029 as
// \u escapes, each byte of invalid UTF-8 as \ufffd.
void AppendJsonString(std::string& out, std::string_view s);

// Appends the shortest text that reads back as `d`: plain notation for magnitudes in [1e-6, 1e21) and for
// zero, exponent notation outside (1e+21, 1e-07). `d` must be finite.
void AppendJsonNumber(std::string& out, double d);

// Length of the well-formed UTF-8 sequence that starts at s[i] (1 for ASCII), or 0 when the bytes there are
// not one (overlong forms, surrogates, code points above U+10FFFF, truncated sequences).
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i);

}  // namespace lm::model
