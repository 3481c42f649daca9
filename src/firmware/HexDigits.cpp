/*
 * Formats numbers as zero-padded upper-case hex through snprintf, and joins bytes into a row of
 * two-digit numbers, each followed by a blank.
 */
#include "HexDigits.h"

#include <cstdio>

namespace kelvo {

std::string HexDigits(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
    return text;
}

std::string HexByteRow(const uint8_t* bytes, size_t count) {
    std::string text;
    text.reserve(count * 3);
    for (size_t i = 0; i < count; ++i)
        text += HexDigits(bytes[i], 2) + ' ';
    return text;
}

} // namespace kelvo
