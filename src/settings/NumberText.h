#pragma once
// Lenient number parsing shared by the INI engine and the windows' input
// fields, and the numbers other programs read: those never follow the
// process locale (a line PC's ru_RU.UTF-8 writes a decimal comma).
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvo {

// Leading white space, an optional sign, then decimal digits up to the first
// other character; no digits gives 0. Values beyond 32 bits saturate.
int32_t StrToIntDef0(std::string_view text);

// Hexadecimal digits from the start up to the first other character; no
// digits gives 0; no prefix handling ("0x10" is 0). Wraps at 32 bits.
int32_t HexToInt(std::string_view text);

// value with exactly `decimals` digits after a point ("12.3"), whatever the locale.
std::string FixedText(double value, int decimals);
// The shortest text that reads back as value ("0.1", "12"), whatever the locale.
std::string ShortestText(double value);
// A whole decimal number with a point, nothing before or after it; false otherwise.
bool ParseDecimal(std::string_view text, double& value);

} // namespace kelvo
