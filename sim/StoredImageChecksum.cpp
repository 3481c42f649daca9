/*
 * Passing an earlier result as start sums an image in pieces, each piece beginning on a 4-byte
 * boundary.
 */
#include "StoredImageChecksum.h"

namespace kelvo {

uint16_t StoredImageChecksum(const uint8_t* data, size_t size, uint16_t start) {
    uint16_t sum = start;
    for (size_t i = 0; i < size; ++i) {
        if (i % 4 != 3)
            sum = static_cast<uint16_t>(sum + data[i]);
    }
    return sum;
}

} // namespace kelvo
