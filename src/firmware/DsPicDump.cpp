#include "DsPicDump.h"

#include "firmware/HexDigits.h"

namespace kelvo {

namespace {

// The column digits over a line of eight words: each word shows its odd and
// even byte address digits, high first.
std::string Heading(uint32_t address) {
    std::string text = HexDigits(address / 16, 5) + "x  ";
    for (unsigned g = 0; g < 16; g += 2)
        text += "  " + HexDigits(g + 1, 1) + "   " + HexDigits(g, 1);
    return text;
}

} // namespace

std::vector<std::string> DsPicDumpLines(uint32_t startAddress, const uint8_t* words, int count) {
    std::vector<std::string> lines;
    std::string line;
    uint32_t a = startAddress;
    for (int i = 0; i < count; ++i, a += 2) {
        if (a % 128 == 0)
            lines.push_back(Heading(a));
        if (a % 16 == 0)
            line = HexDigits(a, 6) + ": ";
        const uint8_t* w = words + 3 * i;
        line += " " + HexDigits(static_cast<uint32_t>(w[0] | w[1] << 8 | w[2] << 16), 6);
        if (a % 16 == 14) {
            lines.push_back(line);
            line.clear();
        }
    }
    return lines;
}

} // namespace kelvo
