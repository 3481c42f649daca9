#pragma once
// A forgiving scanner over XML-like text: it yields opening, closing and
// self-closing tags with their attributes, and the text between tags.
// Declarations, comments and doctype are skipped; nothing is validated, so a
// damaged file yields what can be read of it. Attribute values and text are
// returned with entities decoded; a value that is not valid UTF-8 is taken as
// Windows-1251 (older templates mix both encodings in one file).
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo {

struct XmlToken {
    enum Kind { Open, Close, Text, End };
    Kind kind = End;
    std::string name;                                       // Open, Close
    std::vector<std::pair<std::string, std::string>> attrs; // Open
    std::vector<std::pair<size_t, size_t>> attrSpans;       // Open: each whole name="value" in the source
    bool selfClosing = false;                               // Open
    std::string text;                                       // Text
    size_t begin = 0, end = 0;                              // the token in the source

    const std::string* Attr(std::string_view attrName) const;
};

class XmlTagScanner {
public:
    explicit XmlTagScanner(std::string_view source);
    XmlToken Next();

private:
    XmlToken ReadTag();
    bool SkipPast(std::string_view marker);
    void SkipBlanks();
    std::string ReadName();
    std::string ReadValue();

    std::string_view s_;
    size_t pos_ = 0;
};

// Entities (&lt; &#13; &#x41; ...) decoded after the code-page rule above.
std::string DecodeXmlValue(std::string_view raw);
// Escapes a UTF-8 text for an attribute value, line breaks as &#13;&#10;.
std::string EncodeXmlValue(std::string_view text);
bool IsValidUtf8(std::string_view s);
// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, uint32_t codePoint);

} // namespace kelvo
