/*
 * Computes the stored-image checksum by adding three of every four bytes into an unsigned total
 * and cutting it to 16 bits; ImageChecksum runs this over whole AT25 pages.
 */
#include "ImageChecksum.h"

#include "firmware/ImageKind.h"

namespace kelvo {

uint16_t AddImageChecksum(uint16_t sum, const uint8_t* bytes, size_t size) {
    unsigned total = sum;
    size_t i = 0;
    for (; i + 4 <= size; i += 4)
        total += bytes[i] + bytes[i + 1] + bytes[i + 2];
    // A trailing partial group adds at most its first three bytes; for size 10, bytes 0-2 and 4-6
    // are added, then 8 and 9.
    for (size_t k = 0; i + k < size && k < 3; ++k)
        total += bytes[i + k];
    return static_cast<uint16_t>(total);
}

uint16_t ImageChecksum(const uint8_t* image, int pages) {
    if (pages <= 0)
        return 0;
    return AddImageChecksum(0, image, static_cast<size_t>(pages) * kAt25PageSize);
}

} // namespace kelvo
