#pragma once
// The dsPIC33 configuration words of one configuration record as the named
// fields that the configuration editor shows, and the rules that turn the
// record's bytes into fields and back. Check boxes are bools, radio groups
// and lists are item indexes, the user ID byte is the text of its field.
#include "firmware/ConfigRecord.h"

#include <array>
#include <cstdint>
#include <string>

namespace kelvo {

struct ConfigFields {
    // Position 0 (general segment) and 6 (auxiliary segment): checked means
    // the bit is 0, that is, the protection is on.
    bool gwrp = false;
    bool gss = false;
    bool awrp = false;
    bool apl = false;
    // Position 1: oscillator selection.
    int fnosc = 0; // 0..7
    bool ieso = false;
    // Position 2: oscillator configuration.
    int poscmd = 0;   // 0..3
    int osciofnc = 0; // 0..1
    int iol1way = 0;  // 0..1
    int fcksm = 0;    // 0..2; item 2 stands for both 1x values
    // Position 3: watchdog.
    int wdtpost = 0; // 0..15
    int wdtpre = 0;  // 0..1
    bool pllken = false;
    bool windis = false; // checked means the bit is 0
    int fwdten = 0;      // 0..1
    // Position 4: power-on reset and I2C pins.
    int fpwrt = 0; // 0..7
    bool boren = false;
    int alti2c1 = 0; // 0..1
    int alti2c2 = 0; // 0..1
    // Position 5: debugging and reset vector.
    int ics = 0;    // 0..3
    int rstpri = 0; // 0..1
    bool jtagen = false;
    // Position 7: the user unit ID byte, as typed (decimal).
    std::string fuid0 = "0";
};

// The eight configuration word values of a record.
using ConfigValues = std::array<uint8_t, ConfigRecord::kPositions>;

// The values the "Default" command puts into positions 0 to 6; position 7
// keeps its value.
inline constexpr std::array<uint8_t, 7> kDefaultConfigValues{0xCF, 0x7A, 0xFC, 0x7F, 0xF0, 0xDF, 0xCF};

ConfigFields DecodeConfig(const ConfigValues& values);
// Bits no field carries are stored as 0, except those the chip wants set
// (BOREN, the fixed bits of position 5, the key bits of a protected segment).
ConfigValues EncodeConfig(const ConfigFields& fields);

// A configuration byte address of the single-byte write: even, 4 to 18.
bool IsConfigByteAddress(int address);

} // namespace kelvo
