#pragma once
// The stand controller's own firmware as it lies in one 32 KiB half of its
// program flash: the bytes of file offsets 0..32767, with the 4-byte header
// (checksum, LastAdr) at offset 512 and the checked bytes at 520..LastAdr.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kelvo {

constexpr size_t kFlashHalfSize = 0x8000;
constexpr size_t kImageHeaderOffset = 512;
constexpr size_t kImageDataOffset = 520;

struct FlashHalfInfo {
    uint16_t lastAdr = 0xFFFF;   // as the header gives it
    uint16_t checksum = 0;       // computed over 520..LastAdr, 0 when LastAdr is out of range
    uint16_t headerChecksum = 0; // as the header gives it
    bool valid = false;          // LastAdr in range and both checksums agree
};

struct FirmwareVersion {
    uint8_t major = 0;
    uint8_t minor = 0;
};

FlashHalfInfo InspectFlashHalf(const uint8_t* half);

// The version a firmware carries as the ASCII text "VER=<major>.<minor>"
// somewhere between offset 520 and LastAdr.
std::optional<FirmwareVersion> FindFirmwareVersion(const uint8_t* half);

// Fills a half with a small valid firmware that carries the given version.
void BuildFactoryFirmware(uint8_t* half, FirmwareVersion version);

} // namespace kelvo
