#pragma once
// Where the stand keeps each board firmware image: its area of the AT25
// serial flash and its records in the stand's EEPROM.
#include <cstddef>
#include <cstdint>

namespace kelvo {

enum class ImageKind : int {
    Test = 0, // test firmware
    Main = 1, // main firmware
    Boot = 2, // bootloader
};

// AT25 serial flash geometry.
inline constexpr size_t kAt25PageSize = 256;
inline constexpr int kAt25PageCount = 4096;
inline constexpr int kAt25PagesPerSector = 256;
inline constexpr int kAt25SectorCount = 16;

// EEPROM map: the stand's own settings bytes; the records per image are in ImageArea.
inline constexpr size_t kEepromSize = 1024;
inline constexpr uint16_t kEepromStandSettings = 1;
inline constexpr size_t kStandSettingsSize = 6;

// Capacities of the images.
inline constexpr size_t kApplicationImageCapacity = 0x55800;
inline constexpr size_t kBootImageCapacity = 0x8000;

// A stored image always fills whole 512-byte blocks (two pages).
inline constexpr size_t kStoredBlock = 512;

struct ImageArea {
    ImageKind kind;
    int firstPage;         // first AT25 page
    int lastPage;          // last AT25 page of the area
    size_t capacity;       // image buffer size for the HEX reader
    uint16_t lengthRecord; // EEPROM address of the length and checksum record
    uint16_t nameRecord;   // EEPROM address of the file name record
    bool hasConfigRecord;  // the bootloader has none
    uint16_t configRecord; // EEPROM address of the configuration record, when it has one
    char checksumCommand;  // stand command that computes the stored image's checksum
};

// The area of a kind value; nullptr for a value that names no image.
const ImageArea* FindImageArea(int kind);
inline const ImageArea* FindImageArea(ImageKind kind) {
    return FindImageArea(static_cast<int>(kind));
}

// Sector of an AT25 page.
inline int At25SectorOf(int page) {
    return page / kAt25PagesPerSector;
}

// The image length L from the HEX reader rounded up to whole 512-byte blocks.
inline uint32_t StoredLength(int32_t length) {
    const uint32_t l = length > 0 ? static_cast<uint32_t>(length) : 0;
    return (l + kStoredBlock - 1) / kStoredBlock * kStoredBlock;
}

// AT25 pages the stored image occupies (always even).
inline int StoredPages(int32_t length) {
    return static_cast<int>(StoredLength(length) / kAt25PageSize);
}

} // namespace kelvo
