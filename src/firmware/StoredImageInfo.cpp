/*
 * Fills the entries for the three stored images from one piece of the stand's parameter block that
 * was read starting at a given EEPROM address. For each image kind that has an area, its length
 * record and its name record are each taken only when they lie wholly inside that piece. So pieces
 * read separately each fill in their own part, and records they do not hold stay untouched.
 */
#include "firmware/StoredImageInfo.h"

#include "firmware/FileNameRecord.h"
#include "firmware/HexDigits.h"
#include "firmware/ImageKind.h"
#include "firmware/LengthRecord.h"

#include <algorithm>

namespace kelvo {

namespace {

// The record's bytes when all of them lie in what was read.
template <size_t N>
bool Take(uint16_t address, std::span<const uint8_t> bytes, uint16_t record, std::array<uint8_t, N>& out) {
    // Reject a record that starts before the piece or runs past its end. For example, with address
    // 0x40 and 64 bytes, an 8-byte record at 0x7C would end at 0x84, past 0x80, so it is not
    // taken.
    if (record < address || record + N > address + bytes.size())
        return false;
    std::copy_n(bytes.begin() + (record - address), N, out.begin());
    return true;
}

} // namespace

bool ReadStoredImages(uint16_t address, std::span<const uint8_t> bytes, StoredImages& images) {
    bool any = false;
    for (size_t kind = 0; kind < images.size(); ++kind) {
        const ImageArea* area = FindImageArea(static_cast<int>(kind));
        if (area == nullptr)
            continue;
        LengthRecord::Bytes length;
        if (Take(address, bytes, area->lengthRecord, length)) {
            const LengthRecord record = LengthRecord::Decode(length);
            // An erased record: nothing stored.
            const bool erased = record.pages == 0xFFFF && record.checksum == 0xFFFF;
            // An erased record (both fields 0xFFFF) gives length 0 and an empty checksum, not a
            // size computed from 0xFFFF pages.
            images[kind].length = erased ? 0 : static_cast<int>(record.pages * kAt25PageSize);
            images[kind].checksum = erased ? std::string() : HexDigits(record.checksum, 4);
            any = true;
        }
        FileNameRecord name;
        if (Take(address, bytes, area->nameRecord, name.bytes)) {
            images[kind].file = name.Name();
            any = true;
        }
    }
    return any;
}

} // namespace kelvo
