#pragma once
// Builds Intel HEX text for the loader tests and the benchmark.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kelvo::test {

// One record with its checksum, ended by CR LF.
inline std::string HexRecord(uint8_t type, uint16_t address, const std::vector<uint8_t>& data,
                             const char* lineEnd = "\r\n") {
    std::string text = ":";
    char hex[3];
    unsigned sum = 0;
    auto put = [&](uint8_t b) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        text += hex;
        sum += b;
    };
    put(static_cast<uint8_t>(data.size()));
    put(static_cast<uint8_t>(address >> 8));
    put(static_cast<uint8_t>(address));
    put(type);
    for (uint8_t b : data)
        put(b);
    put(static_cast<uint8_t>(-static_cast<int>(sum & 0xFF)));
    return text + lineEnd;
}

inline std::string HexData(uint16_t address, const std::vector<uint8_t>& data) {
    return HexRecord(0x00, address, data);
}

inline std::string HexSegment(uint16_t segment) {
    return HexRecord(0x04, 0, {static_cast<uint8_t>(segment >> 8), static_cast<uint8_t>(segment)});
}

inline const std::string kHexEnd = ":00000001FF\r\n";

// A dsPIC33-like image: three bytes of each instruction word vary, the
// fourth (phantom) byte is 0.
inline std::vector<uint8_t> PatternImage(size_t length) {
    std::vector<uint8_t> image(length);
    for (size_t i = 0; i < length; ++i)
        image[i] = i % 4 == 3 ? 0 : static_cast<uint8_t>(i * 7 + i / 256);
    return image;
}

// The whole image as HEX text, bytesPerRecord data bytes to a record, with
// an extended linear address record at each 64 KiB boundary.
inline std::string ImageToHex(const std::vector<uint8_t>& image, size_t bytesPerRecord = 16) {
    std::string text;
    text.reserve(image.size() * 45 / 16 + 64);
    uint32_t segment = 0;
    for (size_t offset = 0; offset < image.size(); offset += bytesPerRecord) {
        if (offset >> 16 != segment || offset == 0) {
            segment = static_cast<uint32_t>(offset >> 16);
            text += HexSegment(static_cast<uint16_t>(segment));
        }
        const size_t end = std::min(image.size(), offset + bytesPerRecord);
        text += HexData(static_cast<uint16_t>(offset), {image.begin() + offset, image.begin() + end});
    }
    return text + kHexEnd;
}

} // namespace kelvo::test
