#pragma once
// The checksum of a stored board image as the stand computes it: the 16-bit
// wrap-around sum of the first three bytes of every 4-byte group; the fourth
// (the dsPIC33 phantom byte) is left out.
#include <cstddef>
#include <cstdint>

namespace kelvo {

// Adds bytes[0, size) to sum; bytes[0] must start a 4-byte group (a page
// start or an image start), so pages can be added one at a time.
uint16_t AddImageChecksum(uint16_t sum, const uint8_t* bytes, size_t size);

// The checksum of the first pages of an image (0xFF past the file's data
// is counted like any other byte).
uint16_t ImageChecksum(const uint8_t* image, int pages);

} // namespace kelvo
