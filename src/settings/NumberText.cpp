/*
 * Converts between numbers and text without the process locale. StrToIntDef0 and HexToInt read
 * leading digits leniently, FixedText and ShortestText print through std::to_chars, and
 * ParseDecimal demands that the whole text be one number.
 */
#include "settings/NumberText.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace kelvo {

int32_t StrToIntDef0(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    // Digits stop adding once value reaches 2^31, so the int64 never overflows however long the
    // text is; "-2147483648" still reaches the minimum exactly, while "99999999999" saturates to
    // 2147483647.
    constexpr int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (value < limit)
            value = value * 10 + (text[i] - '0');
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t HexToInt(std::string_view text) {
    uint32_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        // Bits shifted past 32 drop off, so only the last eight digits count: "123456789" gives
        // 0x23456789, and "FFFFFFFF" gives -1.
        value = (value << 4) | digit;
    }
    return static_cast<int32_t>(value);
}

std::string FixedText(double value, int decimals) {
    char text[400];
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // A huge value with many decimals can overflow the 400 bytes; it then comes out in shortest
    // form rather than not at all.
    if (r.ec != std::errc())
        return ShortestText(value);
    return std::string(text, r.ptr);
}

std::string ShortestText(double value) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, value);
    return std::string(text, r.ptr);
}

bool ParseDecimal(std::string_view text, double& value) {
    // from_chars takes no leading '+', so it is dropped here. value changes only on success. The
    // general format of from_chars also accepts an exponent such as "1e3".
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double parsed = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || text.empty())
        return false;
    value = parsed;
    return true;
}

} // namespace kelvo
