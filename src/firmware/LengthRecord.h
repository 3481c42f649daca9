#pragma once
// The 4-byte EEPROM record of a stored image: its page count and checksum,
// both little-endian.
#include <array>
#include <cstddef>
#include <cstdint>

namespace kelvo {

struct LengthRecord {
    static constexpr size_t kSize = 4;
    using Bytes = std::array<uint8_t, kSize>;

    uint16_t pages = 0;
    uint16_t checksum = 0;

    Bytes Encode() const;
    static LengthRecord Decode(const Bytes& bytes);
};

} // namespace kelvo
