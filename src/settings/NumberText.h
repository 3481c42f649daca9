#pragma once
// Lenient number parsing shared by the INI engine and the windows' input fields.
#include <cstdint>
#include <string_view>

namespace kelvo {

// Leading white space, an optional sign, then decimal digits up to the first
// other character; no digits gives 0. Values beyond 32 bits saturate.
int32_t StrToIntDef0(std::string_view text);

// Hexadecimal digits from the start up to the first other character; no
// digits gives 0; no prefix handling ("0x10" is 0). Wraps at 32 bits.
int32_t HexToInt(std::string_view text);

} // namespace kelvo
