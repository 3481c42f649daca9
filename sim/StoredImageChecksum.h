#pragma once
// Checksum of a board firmware image as the stand keeps it: the 16-bit
// wrap-around sum of the first three bytes of every 4-byte group (the fourth,
// the dsPIC33 phantom byte, is left out).
#include <cstddef>
#include <cstdint>

namespace kelvo {

uint16_t StoredImageChecksum(const uint8_t* data, size_t size, uint16_t start = 0);

} // namespace kelvo
