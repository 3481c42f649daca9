#pragma once
// JSON text for the floor view's answers. Strings are escaped so that the
// text is safe even where a browser would read it as HTML: besides what JSON
// itself requires, '<', '>' and '&' travel as \u escapes. Numbers never follow
// the locale.
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

class JsonWriter {
public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    JsonWriter& Key(std::string_view name);
    JsonWriter& String(std::string_view value);
    JsonWriter& Int(long long value);
    // Not a finite number writes null.
    JsonWriter& Number(double value);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();
    // A value that is JSON already.
    JsonWriter& Raw(std::string_view json);

    const std::string& Text() const { return out_; }
    std::string Take() { return std::move(out_); }

private:
    void BeforeValue();

    std::string out_;
    std::vector<bool> empty_; // per open object or array: nothing in it yet
    bool afterKey_ = false;
};

// value as a JSON string, quotes included.
std::string JsonQuoted(std::string_view value);

} // namespace kelvo
