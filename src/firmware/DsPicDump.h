#pragma once
// The debug-list dump of dsPIC33 program words read with 'r': eight words a
// line behind their word address, with a heading line every 64 words.
#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {

// words holds count words of 3 bytes each, low byte first; the first word is
// at startAddress, and each next one two word addresses further on.
std::vector<std::string> DsPicDumpLines(uint32_t startAddress, const uint8_t* words, int count);

} // namespace kelvo
