#pragma once
// What the stand would keep of a firmware image read from a file: stored
// size, pages, checksum and the records built from it.
#include "firmware/ConfigRecord.h"
#include "firmware/HexImage.h"
#include "firmware/LengthRecord.h"

#include <cstdint>

namespace kelvo {

struct ImageSummary {
    int32_t length = 0;        // from the HEX reader
    uint32_t storedLength = 0; // length in whole 512-byte blocks
    int pages = 0;             // AT25 pages written
    uint16_t checksum = 0;     // over the stored pages, phantom bytes left out
    ConfigRecord config;       // from the file's configuration list

    LengthRecord Length() const { return {static_cast<uint16_t>(pages), checksum}; }
};

// Summary of an image that was read successfully (image.length > 0).
ImageSummary SummarizeImage(const HexImage& image);

} // namespace kelvo
