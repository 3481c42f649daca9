#pragma once
// What the stand's parameter block says of the three board firmware images it
// stores: the file each came from, its length and its checksum. The block is
// read in two 64-byte halves; each half fills in what it holds.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace kelvo {

struct StoredImageInfo {
    std::string file;     // "" when the name record is erased or empty
    int length = 0;       // bytes
    std::string checksum; // four upper-case hex digits, "" until read

    bool operator==(const StoredImageInfo&) const = default;
};

// Test firmware, main firmware, bootloader (ImageKind order).
using StoredImages = std::array<StoredImageInfo, 3>;

// Takes the records that lie inside bytes, read from EEPROM address
// `address`; returns whether any did.
bool ReadStoredImages(uint16_t address, std::span<const uint8_t> bytes, StoredImages& images);

} // namespace kelvo
