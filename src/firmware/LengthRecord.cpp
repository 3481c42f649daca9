/*
 * Packs the page count and checksum into four little-endian bytes and back; pages 0x0123 with
 * checksum 0xABCD encodes as 23 01 CD AB.
 */
#include "LengthRecord.h"

namespace kelvo {

LengthRecord::Bytes LengthRecord::Encode() const {
    return {static_cast<uint8_t>(pages), static_cast<uint8_t>(pages >> 8), static_cast<uint8_t>(checksum),
            static_cast<uint8_t>(checksum >> 8)};
}

LengthRecord LengthRecord::Decode(const Bytes& bytes) {
    LengthRecord record;
    record.pages = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    record.checksum = static_cast<uint16_t>(bytes[2] | bytes[3] << 8);
    return record;
}

} // namespace kelvo
