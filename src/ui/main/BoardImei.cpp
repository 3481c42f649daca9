/*
 * Checks a string for the 15-digit board IMEI shape, and renders any text for display with
 * non-printable bytes and backslashes written as \xNN escapes.
 */
#include "ui/main/BoardImei.h"

#include <algorithm>
#include <cstdio>

namespace kelvo {

bool IsBoardImei(std::string_view text) {
    return text.size() == 15 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string PrintableImei(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Escaping the backslash itself keeps the output unambiguous: a tab gives \x09, and a real
        // backslash gives \x5C.
        if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            shown += c;
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        shown += escaped;
    }
    return shown;
}

} // namespace kelvo
