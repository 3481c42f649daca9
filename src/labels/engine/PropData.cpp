/*
 * Turns hex PropData text into bytes and back, reads property streams made of name and typed-value
 * records, and builds picture streams. StreamReader steps over each value by its type byte and
 * collects string values as UTF-8. VariablesFromPropData keeps only the strings found under the
 * Variables property. Pictures are found by scanning for a PNG, JPEG or BMP header, and an image
 * file is wrapped behind a class name picked from its first bytes.
 */
#include "labels/engine/PropData.h"

#include "labels/engine/XmlTagScanner.h"
#include "settings/Cp1251.h"

#include <cstdint>
#include <cstring>

namespace kelvo {
namespace {

// Value types of the property stream.
enum : uint8_t {
    vaNull = 0,
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaExtended = 5,
    vaString = 6,
    vaIdent = 7,
    vaFalse = 8,
    vaTrue = 9,
    vaBinary = 10,
    vaSet = 11,
    vaLString = 12,
    vaNil = 13,
    vaCollection = 14,
    vaSingle = 15,
    vaCurrency = 16,
    vaDate = 17,
    vaWString = 18,
    vaInt64 = 19,
    vaUTF8String = 20,
    vaDouble = 21,
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A high surrogate followed by a low one is joined and both units are consumed. For example,
// 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired half becomes '?',
// and an odd last byte is dropped.
std::string Utf16LeToUtf8(std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint32_t cp = static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8);
        const uint32_t lo = i + 3 < bytes.size() ? static_cast<uint8_t>(bytes[i + 2]) |
                                                       (static_cast<uint8_t>(bytes[i + 3]) << 8)
                                                 : 0;
        if (cp >= 0xD800 && cp < 0xDC00 && lo >= 0xDC00 && lo < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            i += 2;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = '?';
        }
        AppendUtf8(out, cp);
    }
    return out;
}

// Reads the property stream; every read checks the bounds, so a damaged
// stream ends the reading instead of running past its end.
class StreamReader {
public:
    explicit StreamReader(std::string_view b) : b_(b) {}
    bool AtEnd() const { return p_ >= b_.size(); }
    bool Byte(uint8_t& v) {
        if (p_ >= b_.size())
            return false;
        v = static_cast<uint8_t>(b_[p_++]);
        return true;
    }
    // p_ never passes b_.size(), so comparing n with what is left cannot overflow, even for a huge
    // n.
    bool Bytes(size_t n, std::string_view& v) {
        if (n > b_.size() - p_)
            return false;
        v = b_.substr(p_, n);
        p_ += n;
        return true;
    }
    bool U32(uint32_t& v) {
        std::string_view s;
        if (!Bytes(4, s))
            return false;
        v = static_cast<uint8_t>(s[0]) | (static_cast<uint8_t>(s[1]) << 8) |
            (static_cast<uint8_t>(s[2]) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24);
        return true;
    }
    bool ShortString(std::string& v) {
        uint8_t n = 0;
        std::string_view s;
        if (!Byte(n) || !Bytes(n, s))
            return false;
        v = std::string(s);
        return true;
    }

    // One value; strings are appended to `strings` (converted to UTF-8).
    bool Value(std::vector<std::string>* strings, int depth = 0) {
        uint8_t type = 0;
        // depth counts the enclosing lists. Past 16 the value is refused, so nested list bytes
        // cannot recurse without bound.
        if (depth > 16 || !Byte(type))
            return false;
        std::string_view s;
        uint32_t n = 0;
        switch (type) {
        case vaNull:
        case vaFalse:
        case vaTrue:
        case vaNil:
            return true;
        case vaInt8:
            return Bytes(1, s);
        case vaInt16:
            return Bytes(2, s);
        case vaInt32:
        case vaSingle:
            return Bytes(4, s);
        case vaInt64:
        case vaDouble:
        case vaCurrency:
        case vaDate:
            return Bytes(8, s);
        case vaExtended:
            return Bytes(10, s);
        case vaString:
        case vaIdent: {
            std::string v;
            if (!ShortString(v))
                return false;
            if (type == vaString && strings != nullptr)
                strings->push_back(Cp1251ToUtf8(v));
            return true;
        }
        // Reads a 32-bit length, then the body. Long strings are read as Windows-1251 and UTF-8
        // strings are kept as they are; binary is skipped.
        case vaLString:
        case vaUTF8String:
        case vaBinary:
            if (!U32(n) || !Bytes(n, s))
                return false;
            if (strings != nullptr && type != vaBinary)
                strings->push_back(type == vaUTF8String ? std::string(s) : Cp1251ToUtf8(s));
            return true;
        case vaWString:
            // n counts UTF-16 units. Checking it against half of what is left, before doubling,
            // keeps n * 2 from overflowing.
            if (!U32(n) || n > (b_.size() - p_) / 2 || !Bytes(size_t{n} * 2, s))
                return false;
            if (strings != nullptr)
                strings->push_back(Utf16LeToUtf8(s));
            return true;
        case vaList:
            return List(strings, depth);
        case vaSet: {
            std::string ident;
            do {
                if (!ShortString(ident))
                    return false;
            } while (!ident.empty());
            return true;
        }
        default:
            return false; // collections and anything newer: stop here
        }
    }

    // Peeks at the next byte. A zero ends the list and is consumed; anything else is read as a
    // value one level deeper. Running out of bytes before the zero is a failure.
    bool List(std::vector<std::string>* strings, int depth) {
        for (;;) {
            if (p_ >= b_.size())
                return false;
            if (b_[p_] == vaNull) {
                ++p_;
                return true;
            }
            if (!Value(strings, depth + 1))
                return false;
        }
    }

private:
    std::string_view b_;
    size_t p_ = 0;
};

// Needs 26 bytes and the letters BM. The file size at offset 2 must be at least 26 and fit in what
// is left, and the info-header size at offset 14 must be 12, 40, or 52 and above.
bool IsBmpAt(std::string_view b, size_t at) {
    if (b.size() - at < 26 || b[at] != 'B' || b[at + 1] != 'M')
        return false;
    const auto u32 = [&](size_t o) {
        return static_cast<uint32_t>(static_cast<uint8_t>(b[at + o]) |
                                     (static_cast<uint8_t>(b[at + o + 1]) << 8) |
                                     (static_cast<uint8_t>(b[at + o + 2]) << 16) |
                                     (static_cast<uint32_t>(static_cast<uint8_t>(b[at + o + 3])) << 24));
    };
    const uint32_t headerSize = u32(14);
    return u32(2) >= 26 && u32(2) <= b.size() - at &&
           (headerSize == 12 || headerSize == 40 || headerSize >= 52);
}

} // namespace

// Accepts both letter cases. An odd trailing digit is dropped, so "4A6" gives the single byte
// 0x4A, and a bad pair ends the output there.
std::string HexToBytes(std::string_view hex) {
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int hi = HexDigit(hex[i]);
        const int lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            break;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

std::string BytesToHex(std::string_view bytes) {
    static const char* const kDigits = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        out += kDigits[static_cast<uint8_t>(c) >> 4];
        out += kDigits[static_cast<uint8_t>(c) & 0x0F];
    }
    return out;
}

// Reads records until Variables, whose strings pair up as name, value. So A,1,B gives A=1 and B
// with an empty value, and pairs read before a damaged part are kept. Other properties are skipped
// only when their value parses, because a bad one leaves the position unknown. An empty name ends
// the stream.
std::vector<LabelVariable> VariablesFromPropData(std::string_view bytes) {
    std::vector<LabelVariable> vars;
    StreamReader r(bytes);
    while (!r.AtEnd()) {
        std::string property;
        if (!r.ShortString(property) || property.empty())
            break;
        std::vector<std::string> strings;
        const bool ok = r.Value(property == "Variables" ? &strings : nullptr);
        if (property == "Variables") {
            for (size_t i = 0; i < strings.size(); i += 2)
                vars.push_back({strings[i], i + 1 < strings.size() ? strings[i + 1] : std::string()});
            break;
        }
        if (!ok)
            break;
    }
    return vars;
}

// Returns the earliest offset where any of the three headers starts; a JPEG start needs FF D8 FF.
size_t FindImageInStream(std::string_view b) {
    for (size_t i = 0; i + 3 < b.size(); ++i) {
        if (b.compare(i, 8, "\x89PNG\r\n\x1A\n", 8) == 0)
            return i;
        if (static_cast<uint8_t>(b[i]) == 0xFF && static_cast<uint8_t>(b[i + 1]) == 0xD8 &&
            static_cast<uint8_t>(b[i + 2]) == 0xFF)
            return i;
        if (IsBmpAt(b, i))
            return i;
    }
    return std::string_view::npos;
}

// BMP and JPEG get their size as 4 little-endian bytes after the name, PNG gets none, and anything
// else is labelled PNG. For example, a 1000-byte JPEG gives 0x0A, "TJPEGImage", E8 03 00 00, then
// the image bytes.
std::string PictureStreamFromImage(std::string_view image) {
    std::string className = "TPngImage";
    bool sized = false;
    if (image.substr(0, 2) == "BM") {
        className = "TBitmap";
        sized = true;
    } else if (image.size() > 2 && static_cast<uint8_t>(image[0]) == 0xFF &&
               static_cast<uint8_t>(image[1]) == 0xD8) {
        className = "TJPEGImage";
        sized = true;
    }
    std::string out;
    out += static_cast<char>(className.size());
    out += className;
    if (sized) {
        const auto n = static_cast<uint32_t>(image.size());
        for (int k = 0; k < 4; ++k)
            out += static_cast<char>((n >> (8 * k)) & 0xFF);
    }
    out.append(image);
    return out;
}

} // namespace kelvo
