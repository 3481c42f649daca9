/*
 * Builds JSON text into one string through chained calls. Each value-writing method first calls
 * BeforeValue, which decides on the comma from a stack holding one flag per open object or array.
 * A value written right after Key takes no comma, because the key already placed it. Begin and End
 * calls must pair up, and each Key must be followed by exactly one value.
 */
#include "floor/JsonWriter.h"

#include "records/JsonString.h"

#include <charconv>
#include <cmath>

namespace kelvo {

// Example: in {"a":1,"b":2} the key "b" finds its object's flag false and writes a comma, while
// the 2 after it finds afterKey_ set and writes none. At top level the stack is empty and nothing
// is written.
void JsonWriter::BeforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!empty_.empty()) {
        if (!empty_.back())
            out_ += ',';
        empty_.back() = false;
    }
}

JsonWriter& JsonWriter::BeginObject() {
    BeforeValue();
    out_ += '{';
    empty_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    out_ += '}';
    empty_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    BeforeValue();
    out_ += '[';
    empty_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    out_ += ']';
    empty_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
    BeforeValue();
    AppendJsonString(out_, name, JsonMarkup::Escaped);
    out_ += ':';
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view value) {
    BeforeValue();
    AppendJsonString(out_, value, JsonMarkup::Escaped);
    return *this;
}

JsonWriter& JsonWriter::Int(long long value) {
    BeforeValue();
    char text[24];
    out_.append(text, std::to_chars(text, text + sizeof text, value).ptr);
    return *this;
}

JsonWriter& JsonWriter::Number(double value) {
    if (!std::isfinite(value))
        return Null();
    BeforeValue();
    char text[32];
    out_.append(text, std::to_chars(text, text + sizeof text, value).ptr);
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
    BeforeValue();
    out_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null() {
    BeforeValue();
    out_ += "null";
    return *this;
}

JsonWriter& JsonWriter::Raw(std::string_view json) {
    BeforeValue();
    out_ += json;
    return *this;
}

std::string JsonQuoted(std::string_view value) {
    std::string out;
    AppendJsonString(out, value, JsonMarkup::Escaped);
    return out;
}

} // namespace kelvo
