/*
 * Appends s to out as a quoted JSON string. Quotes, backslashes and control characters are
 * escaped, and with Escaped so are '<', '>' and '&'.
 */
#include "records/JsonString.h"

namespace kelvo {

void AppendJsonString(std::string& out, std::string_view s, JsonMarkup markup) {
    static constexpr char kHex[] = "0123456789abcdef";
    const bool escapeMarkup = markup == JsonMarkup::Escaped;
    out += '"';
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || (escapeMarkup && (c == '<' || c == '>' || c == '&'))) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

} // namespace kelvo
