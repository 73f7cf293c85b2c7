/*
 * Turns a sequence of calls into indented JSON text, with no tree or stack of open containers.
 * Commas and line breaks come from the depth and two flags: one says the innermost container is
 * still empty, the other that a key awaits its value. Calls must nest properly, with a key before
 * each object member, since nothing here checks it. Values that JSON cannot hold become null and
 * leave the first error behind, so the caller must look at the error after writing.
 */
#include "model/json_writer.hpp"

#include "base/strings.hpp"
#include "base/terminal_text.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

namespace lm::model {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, unsigned code) {
    out += "\\u";
    out += kHex[(code >> 12) & 0xF];
    out += kHex[(code >> 8) & 0xF];
    out += kHex[(code >> 4) & 0xF];
    out += kHex[code & 0xF];
}

// Civil year of a local instant, for the range check of times.
bool yearInRange(const Time& t) {
    // 0000-01-01T00:00:00 and 9999-12-31T23:59:59 as seconds since the epoch.
    constexpr std::int64_t kMin = -62167219200;
    constexpr std::int64_t kMax = 253402300799;
    // The offset decides the year: 253402300799 seconds with an offset of 3600 falls in local year
    // 10000 and is rejected.
    const std::int64_t local = t.seconds + t.offset;
    return local >= kMin && local <= kMax;
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    char32_t cp;
    const std::size_t n = DecodeUTF8(s, i, cp);
    // The decoder's length 1 is ambiguous: on a byte of 0x80 or more it marks a malformed
    // sequence, since only ASCII is one byte long.
    return n == 1 && static_cast<unsigned char>(s[i]) >= 0x80 ? 0 : n;
}

void AppendJsonString(std::string& out, std::string_view s) {
    out += '"';
    std::size_t run = 0;  // start of the pending run of bytes that need no escape
    std::size_t i = 0;
    // Copies up to the current i, so it must run before i moves past the byte being replaced.
    auto flush = [&] { out.append(s.data() + run, i - run); };
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (c >= 0x20 && c != 0x7F && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
                ++i;
                continue;
            }
            flush();
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default: appendUnicodeEscape(out, c); break;
            }
            run = ++i;
            continue;
        }
        const std::size_t n = Utf8SequenceLength(s, i);
        if (n == 0) {
            flush();
            out += "\\ufffd";
            // Advances one byte only, so a valid character right after a bad byte is still read.
            run = ++i;
            continue;
        }
        // C1 controls, the bidirectional controls and the line separators: escaped like the C0 ones, so
        // no terminal reads them raw; the decoded text stays the same.
        char32_t cp = 0;
        DecodeUTF8(s, i, cp);
        if (cp <= 0x9F || IsFormatControl(cp)) {
            flush();
            appendUnicodeEscape(out, static_cast<unsigned>(cp));
            i += n;
            run = i;
            continue;
        }
        i += n;
    }
    flush();
    out += '"';
}

void AppendJsonNumber(std::string& out, double d) {
    char buf[64];
    const double magnitude = std::fabs(d);
    // Zero is tested apart because it lies below 1e-6 and would otherwise be written as 0e+00.
    const bool exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
    const auto res = std::to_chars(buf, buf + sizeof buf, d,
                                   exponent ? std::chars_format::scientific : std::chars_format::fixed);
    out.append(buf, res.ptr);
}

void JsonWriter::newline() {
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
}

// Every value passes through here first. After a key the separator is already written, so only the
// flag is cleared; at depth 0 there is nothing to separate.
void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (depth_ == 0) return;
    if (!first_) out_ += ',';
    first_ = false;
    newline();
}

void JsonWriter::BeginObject() {
    beforeValue();
    out_ += '{';
    ++depth_;
    first_ = true;
}

void JsonWriter::Key(std::string_view key) {
    if (!first_) out_ += ',';
    first_ = false;
    newline();
    if (!checking()) AppendJsonString(out_, key);
    out_ += ": ";
    afterKey_ = true;
}

void JsonWriter::EndObject() {
    // Depth drops before the line break so that the brace lines up with its parent; an empty
    // object stays {}.
    --depth_;
    if (!first_) newline();
    out_ += '}';
    // The closed object is itself an entry of its parent, so the parent cannot be empty; this is
    // why no stack of flags is needed.
    first_ = false;
    maybeDrain();
}

void JsonWriter::BeginArray() {
    beforeValue();
    out_ += '[';
    ++depth_;
    first_ = true;
}

void JsonWriter::EndArray() {
    --depth_;
    if (!first_) newline();
    out_ += ']';
    first_ = false;
    maybeDrain();
}

void JsonWriter::Null() {
    beforeValue();
    out_ += "null";
}

void JsonWriter::Bool(bool b) {
    beforeValue();
    out_ += b ? "true" : "false";
}

void JsonWriter::Int(std::int64_t n) {
    beforeValue();
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, res.ptr);
}

void JsonWriter::Double(double d) {
    beforeValue();
    if (!std::isfinite(d)) {
        if (!error_) error_ = fmt::format("unsupported value: {}", d);
        out_ += "null";
        return;
    }
    AppendJsonNumber(out_, d);
}

void JsonWriter::String(std::string_view s) {
    beforeValue();
    // Returns only after beforeValue(), so the key flag is cleared in checking mode too.
    if (checking()) return;
    AppendJsonString(out_, s);
    maybeDrain();
}

void JsonWriter::TimeValue(const Time& t) {
    beforeValue();
    if (!yearInRange(t)) {
        if (!error_) error_ = "cannot write time: year outside of range [0,9999]";
        out_ += "null";
        return;
    }
    out_ += '"';
    out_ += FormatRFC3339(t);
    out_ += '"';
}

void JsonWriter::Object(const JsonObject& o) {
    BeginObject();
    for (const auto& [key, member] : o) {
        Key(key);
        value(member);
    }
    EndObject();
}

void JsonWriter::Value(const JsonValue& v) { value(v); }

// Recurses through Object() and itself, using call stack for each level of nesting. The
// dereferenced pointers are non-null because kind() has just selected that alternative.
void JsonWriter::value(const JsonValue& v) {
    switch (v.kind()) {
        case JsonValue::Kind::Null: Null(); break;
        case JsonValue::Kind::Bool: Bool(*v.AsBool()); break;
        case JsonValue::Kind::Number: Double(*v.AsNumber()); break;
        case JsonValue::Kind::String: String(*v.AsString()); break;
        case JsonValue::Kind::Array:
            BeginArray();
            for (const JsonValue& e : *v.AsArray()) value(e);
            EndArray();
            break;
        case JsonValue::Kind::Object: Object(*v.AsObject()); break;
    }
}

}  // namespace lm::model
