#pragma once
// Conversion between the program's UTF-8 texts and the Windows-1251 bytes of
// the files it shares with the outside world (settings, print list, logs).
#include <string>
#include <string_view>

namespace kelvo {

// UTF-8 to Windows-1251. A character Windows-1251 cannot hold, and any byte
// that is not part of a well-formed UTF-8 sequence, becomes '?'.
std::string Utf8ToCp1251(std::string_view utf8);

// Windows-1251 to UTF-8. The one unassigned byte (0x98) becomes '?'.
std::string Cp1251ToUtf8(std::string_view cp1251);

} // namespace kelvo
