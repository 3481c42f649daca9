/*
 * Carries out the tag scanner and its text helpers. Next looks at the byte under pos_ and does one
 * of four things: returns text up to the next '<', returns a CDATA section raw, skips a comment or
 * declaration, or hands off to ReadTag. ReadTag reads the name and attributes through ReadName,
 * ReadValue and SkipBlanks. Each helper moves the shared pos_ forward and stops at the end of the
 * source.
 */
#include "labels/engine/XmlTagScanner.h"

#include "settings/Cp1251.h"

#include <cstdint>
#include <cstdlib>

namespace kelvo {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Decodes one entity body (between '&' and ';'); false when unknown.
bool DecodeEntity(std::string_view body, std::string& out) {
    // Only the five named entities and numeric ones are known. A numeric one must be all digits in
    // its base and name a code point from 1 to 0x10FFFF, so #x41 and #65 both give 'A'.
    if (body == "lt")
        out += '<';
    else if (body == "gt")
        out += '>';
    else if (body == "amp")
        out += '&';
    else if (body == "quot")
        out += '"';
    else if (body == "apos")
        out += '\'';
    else if (body.size() > 1 && body[0] == '#') {
        const bool hex = body[1] == 'x' || body[1] == 'X';
        const std::string digits(body.substr(hex ? 2 : 1));
        if (digits.empty())
            return false;
        char* end = nullptr;
        const unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
        if (*end != '\0' || cp == 0 || cp > 0x10FFFF)
            return false;
        AppendUtf8(out, static_cast<uint32_t>(cp));
    } else {
        return false;
    }
    return true;
}

// An '&' is decoded only when a ';' follows within 12 characters and the body is known; otherwise
// it stays literal. Decoding is a single pass, so "&amp;lt;" gives "&lt;", not '<'.
std::string DecodeEntities(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&') {
            const size_t semi = s.find(';', i + 1);
            if (semi != std::string_view::npos && semi - i <= 12 &&
                DecodeEntity(s.substr(i + 1, semi - i - 1), out)) {
                i = semi;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

} // namespace

// Searches linearly, so with duplicate names the first one wins. The pointer lives only as long as
// the token.
const std::string* XmlToken::Attr(std::string_view attrName) const {
    for (const auto& [n, v] : attrs)
        if (n == attrName)
            return &v;
    return nullptr;
}

// Picks the byte count from the code point's range; for example, 0x41A becomes 0xD0 0x9A. Values
// above 0x10FFFF are not checked here, so callers must keep to that range.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Lead bytes C0, C1, and F5 and up are refused outright. A sequence cut off by the end fails (for
// example, a lone 0xD0), and every following byte must have the form 10xxxxxx.
bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t extra = 0;
        if (c < 0x80)
            extra = 0;
        else if (c >= 0xC2 && c <= 0xDF)
            extra = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            extra = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            extra = 3;
        else
            return false;
        if (extra > 0 && i + extra >= s.size())
            return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

// The check covers the whole chunk, so one stray byte makes all of it be read as Windows-1251.
// Entities are decoded afterwards, so numeric ones always come out as UTF-8.
std::string DecodeXmlValue(std::string_view raw) {
    return IsValidUtf8(raw) ? DecodeEntities(raw) : DecodeEntities(Cp1251ToUtf8(raw));
}

// Apostrophes are left as they are, so the result belongs inside double quotes. CR, LF and tab
// become character references, so an XML reader keeps them instead of folding them into spaces.
std::string EncodeXmlValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\r':
            out += "&#13;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\t':
            out += "&#9;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A UTF-8 byte order mark is skipped, but token offsets still count from the start of the source.
XmlTagScanner::XmlTagScanner(std::string_view source) : s_(source) {
    if (s_.substr(0, 3) == "\xEF\xBB\xBF")
        pos_ = 3;
}

XmlToken XmlTagScanner::Next() {
    while (pos_ < s_.size()) {
        if (s_[pos_] != '<') {
            const size_t lt = s_.find('<', pos_);
            const size_t end = lt == std::string_view::npos ? s_.size() : lt;
            XmlToken t;
            t.kind = XmlToken::Text;
            t.text = DecodeXmlValue(s_.substr(pos_, end - pos_));
            t.begin = pos_;
            t.end = end;
            pos_ = end;
            return t;
        }
        const std::string_view rest = s_.substr(pos_);
        if (rest.substr(0, 4) == "<!--") {
            // An unclosed comment or declaration ends the scan: SkipPast moves to the end and the
            // loop returns End.
            if (!SkipPast("-->"))
                break;
        } else if (rest.substr(0, 9) == "<![CDATA[") {
            // CDATA text is returned raw, without entity decoding or code-page conversion. An
            // unclosed section runs to the end of the source.
            const size_t end = s_.find("]]>", pos_ + 9);
            XmlToken t;
            t.kind = XmlToken::Text;
            t.text = std::string(
                s_.substr(pos_ + 9, (end == std::string_view::npos ? s_.size() : end) - pos_ - 9));
            t.begin = pos_;
            pos_ = end == std::string_view::npos ? s_.size() : end + 3;
            t.end = pos_;
            return t;
        } else if (rest.substr(0, 2) == "<?" || rest.substr(0, 2) == "<!") {
            if (!SkipPast(">"))
                break;
        } else {
            const size_t begin = pos_;
            XmlToken t = ReadTag();
            t.begin = begin;
            t.end = pos_;
            return t;
        }
    }
    return XmlToken{};
}

bool XmlTagScanner::SkipPast(std::string_view marker) {
    const size_t at = s_.find(marker, pos_);
    pos_ = at == std::string_view::npos ? s_.size() : at + marker.size();
    return at != std::string_view::npos;
}

void XmlTagScanner::SkipBlanks() {
    while (pos_ < s_.size() && IsBlank(s_[pos_]))
        ++pos_;
}

std::string XmlTagScanner::ReadName() {
    const size_t start = pos_;
    while (pos_ < s_.size() && !IsBlank(s_[pos_]) && s_[pos_] != '>' && s_[pos_] != '/' && s_[pos_] != '=')
        ++pos_;
    return std::string(s_.substr(start, pos_ - start));
}

// A quoted value runs to the matching quote, or to the end when unclosed. An unquoted value stops
// at a blank or '>', so a '/' before '>' becomes part of it.
std::string XmlTagScanner::ReadValue() {
    if (pos_ < s_.size() && (s_[pos_] == '"' || s_[pos_] == '\'')) {
        const char quote = s_[pos_++];
        const size_t end = s_.find(quote, pos_);
        const size_t stop = end == std::string_view::npos ? s_.size() : end;
        std::string value = DecodeXmlValue(s_.substr(pos_, stop - pos_));
        pos_ = end == std::string_view::npos ? s_.size() : end + 1;
        return value;
    }
    const size_t start = pos_;
    while (pos_ < s_.size() && !IsBlank(s_[pos_]) && s_[pos_] != '>')
        ++pos_;
    return DecodeXmlValue(s_.substr(start, pos_ - start));
}

XmlToken XmlTagScanner::ReadTag() {
    XmlToken t;
    ++pos_; // '<'
    // A closing tag keeps only its name; anything up to the next '>' is skipped.
    if (pos_ < s_.size() && s_[pos_] == '/') {
        ++pos_;
        t.kind = XmlToken::Close;
        t.name = ReadName();
        SkipPast(">");
        return t;
    }
    t.kind = XmlToken::Open;
    t.name = ReadName();
    while (pos_ < s_.size()) {
        SkipBlanks();
        if (pos_ >= s_.size())
            break;
        if (s_[pos_] == '>') {
            ++pos_;
            return t;
        }
        // A '/' not followed by '>' is passed over and scanning goes on.
        if (s_[pos_] == '/') {
            ++pos_;
            if (pos_ < s_.size() && s_[pos_] == '>') {
                ++pos_;
                t.selfClosing = true;
                return t;
            }
            continue;
        }
        const size_t attrBegin = pos_;
        std::string attrName = ReadName();
        if (attrName.empty()) {
            ++pos_; // a stray character: step over it
            continue;
        }
        // The span covers the name alone for a bare attribute, or the name through the value
        // otherwise. A bare attribute is stored with an empty value.
        size_t attrEnd = pos_;
        SkipBlanks();
        std::string value;
        if (pos_ < s_.size() && s_[pos_] == '=') {
            ++pos_;
            SkipBlanks();
            value = ReadValue();
            attrEnd = pos_;
        }
        t.attrs.emplace_back(std::move(attrName), std::move(value));
        t.attrSpans.emplace_back(attrBegin, attrEnd);
    }
    // The file ended inside the tag: take it as it is, closed.
    t.selfClosing = true;
    return t;
}

} // namespace kelvo
