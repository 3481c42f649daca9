/*
 * Reads and builds the stand firmware header within one flash half. InspectFlashHalf takes the
 * checksum and LastAdr from offset 512 and sums bytes 520..LastAdr. FindFirmwareVersion searches
 * the same range for VER= text. BuildFactoryFirmware writes a body, version text and header that
 * both accept.
 */
#include "StandFirmwareImage.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace kelvo {

namespace {

// LastAdr must lie in 575..32767; anything else, including an erased 0xFFFF, leaves the half
// invalid.
constexpr uint16_t kSmallestLastAdr = 575;
constexpr size_t kFactoryLength = 2048;

uint16_t ReadLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void WriteLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

bool LastAdrInRange(uint16_t lastAdr) {
    return lastAdr >= kSmallestLastAdr && lastAdr < kFlashHalfSize;
}

// Both ends are included, and the sum wraps modulo 65536.
uint16_t SumBytes(const uint8_t* data, size_t from, size_t to) {
    uint16_t sum = 0;
    for (size_t i = from; i <= to; ++i)
        sum = static_cast<uint16_t>(sum + data[i]);
    return sum;
}

// Reads at most three digits and needs at least one, with a value of 255 or less: "300" fails, and
// "1234" gives 123 with next on the 4.
bool ParseNumber(const uint8_t* p, const uint8_t* end, unsigned& value, const uint8_t*& next) {
    value = 0;
    const uint8_t* q = p;
    while (q < end && *q >= '0' && *q <= '9' && q - p < 3)
        value = value * 10 + (*q++ - '0');
    next = q;
    return q != p && value <= 255;
}

} // namespace

FlashHalfInfo InspectFlashHalf(const uint8_t* half) {
    FlashHalfInfo info;
    info.headerChecksum = ReadLe16(half + kImageHeaderOffset);
    info.lastAdr = ReadLe16(half + kImageHeaderOffset + 2);
    if (!LastAdrInRange(info.lastAdr))
        return info;
    info.checksum = SumBytes(half, kImageDataOffset, info.lastAdr);
    info.valid = info.checksum == info.headerChecksum;
    return info;
}

std::optional<FirmwareVersion> FindFirmwareVersion(const uint8_t* half) {
    FlashHalfInfo info = InspectFlashHalf(half);
    if (!LastAdrInRange(info.lastAdr))
        return std::nullopt;
    const uint8_t* end = half + info.lastAdr + 1;
    static const char kMarker[] = "VER=";
    // The scan runs only while at least one byte follows the marker, and a failed parse moves on
    // to the next byte.
    for (const uint8_t* p = half + kImageDataOffset; p + 4 < end; ++p) {
        if (std::memcmp(p, kMarker, 4) != 0)
            continue;
        unsigned major = 0, minor = 0;
        const uint8_t* next = nullptr;
        if (!ParseNumber(p + 4, end, major, next) || next >= end || *next != '.')
            continue;
        if (!ParseNumber(next + 1, end, minor, next))
            continue;
        return FirmwareVersion{static_cast<uint8_t>(major), static_cast<uint8_t>(minor)};
    }
    return std::nullopt;
}

void BuildFactoryFirmware(uint8_t* half, FirmwareVersion version) {
    std::memset(half, 0xFF, kFlashHalfSize);
    // A recognisable, deterministic body so that the half checksums stay the
    // same from run to run.
    uint32_t x = 0x2545F491u;
    // The pseudo-random fill also covers the header bytes, which are written afterwards.
    for (size_t i = 0; i < kFactoryLength; ++i) {
        x = x * 1664525u + 1013904223u;
        half[i] = static_cast<uint8_t>(x >> 24);
    }
    char text[32];
    int n = std::snprintf(text, sizeof text, "KELVO STAND VER=%u.%u", version.major, version.minor);
    std::memcpy(half + kImageDataOffset + 16, text, static_cast<size_t>(n));
    auto lastAdr = static_cast<uint16_t>(kFactoryLength - 1);
    WriteLe16(half + kImageHeaderOffset + 2, lastAdr);
    // The checksum is written last so that it covers the version text at offset 536.
    WriteLe16(half + kImageHeaderOffset, SumBytes(half, kImageDataOffset, lastAdr));
}

} // namespace kelvo
