#pragma once
// Upper-case hexadecimal numbers with a minimum number of digits, as every
// operator and debug text of the firmware operations shows them.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvo {

// value in at least `digits` upper-case hexadecimal digits.
std::string HexDigits(uint32_t value, int digits);

// The bytes as two-digit numbers, each followed by one blank.
std::string HexByteRow(const uint8_t* bytes, size_t count);

} // namespace kelvo
