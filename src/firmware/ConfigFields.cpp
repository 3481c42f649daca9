#include "ConfigFields.h"

#include "settings/NumberText.h"

namespace kelvo {

namespace {

int Bits(uint8_t value, int first, int count) {
    return (value >> first) & ((1 << count) - 1);
}

bool Bit(uint8_t value, int bit) {
    return (value >> bit) & 1;
}

uint8_t BitIf(bool on, int bit) {
    return on ? static_cast<uint8_t>(1u << bit) : 0;
}

// A code-protect pair (write-protect bit 0, protect bit 1): a segment with
// either protection on also needs both key bits 4 and 5 set.
uint8_t ProtectionByte(bool writeProtect, bool codeProtect) {
    const uint8_t value = BitIf(!writeProtect, 0) | BitIf(!codeProtect, 1);
    return value == 0x03 ? value : static_cast<uint8_t>(value | 0x30);
}

} // namespace

ConfigFields DecodeConfig(const ConfigValues& v) {
    ConfigFields f;
    f.gwrp = !Bit(v[0], 0);
    f.gss = !Bit(v[0], 1);
    f.fnosc = Bits(v[1], 0, 3);
    f.ieso = Bit(v[1], 7);
    f.poscmd = Bits(v[2], 0, 2);
    f.osciofnc = Bits(v[2], 2, 1);
    f.iol1way = Bits(v[2], 5, 1);
    f.fcksm = Bits(v[2], 6, 2) == 3 ? 2 : Bits(v[2], 6, 2);
    f.wdtpost = Bits(v[3], 0, 4);
    f.wdtpre = Bits(v[3], 4, 1);
    f.pllken = Bit(v[3], 5);
    f.windis = !Bit(v[3], 6);
    f.fwdten = Bits(v[3], 7, 1);
    f.fpwrt = Bits(v[4], 0, 3);
    f.boren = Bit(v[4], 3);
    f.alti2c1 = Bits(v[4], 4, 1);
    f.alti2c2 = Bits(v[4], 5, 1);
    f.ics = Bits(v[5], 0, 2);
    f.rstpri = Bits(v[5], 2, 1);
    f.jtagen = Bit(v[5], 5);
    f.awrp = !Bit(v[6], 0);
    f.apl = !Bit(v[6], 1);
    f.fuid0 = std::to_string(v[7]);
    return f;
}

ConfigValues EncodeConfig(const ConfigFields& f) {
    ConfigValues v{};
    v[0] = ProtectionByte(f.gwrp, f.gss);
    v[1] = static_cast<uint8_t>((f.fnosc & 7) | BitIf(f.ieso, 7));
    // FCKSM item 2 is "1x": stored as binary 10.
    v[2] = static_cast<uint8_t>((f.poscmd & 3) | (f.osciofnc & 1) << 2 | (f.iol1way & 1) << 5 |
                                (f.fcksm & 3) << 6);
    v[3] = static_cast<uint8_t>((f.wdtpost & 15) | (f.wdtpre & 1) << 4 | BitIf(f.pllken, 5) |
                                BitIf(!f.windis, 6) | (f.fwdten & 1) << 7);
    // Brown-out reset stays on whatever the box shows: a board without it
    // could start on a sagging supply.
    v[4] = static_cast<uint8_t>((f.fpwrt & 7) | BitIf(true, 3) | (f.alti2c1 & 1) << 4 | (f.alti2c2 & 1) << 5);
    v[5] = static_cast<uint8_t>(0xD0 | (f.ics & 3) | (f.rstpri & 1) << 2 | BitIf(f.jtagen, 5));
    v[6] = ProtectionByte(f.awrp, f.apl);
    v[7] = static_cast<uint8_t>(StrToIntDef0(f.fuid0) & 0xFF);
    return v;
}

bool IsConfigByteAddress(int address) {
    return address >= 0 && address <= 0xFF && ConfigRecord::PositionOf(static_cast<uint8_t>(address)) >= 0;
}

} // namespace kelvo
