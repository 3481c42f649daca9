#pragma once
// Reading an Intel HEX file of the board's dsPIC33 into a byte image.
#include "firmware/ConfigList.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

// Receives the loader's debug lines; may be empty.
using DebugSink = std::function<void(const std::string&)>;

// Reads the file into image[0, capacity), which is first filled with 0xFF,
// and collects its configuration words into config (emptied first).
// Returns the highest image offset written plus one, or 0 on any failure;
// never writes at or beyond capacity. Line ends must be CR LF.
int32_t ReadHexImage(const std::string& path, uint8_t* image, size_t capacity, ConfigList& config,
                     const DebugSink& debug = {});

// The same for HEX text already in memory.
int32_t ReadHexImageText(std::string_view text, uint8_t* image, size_t capacity, ConfigList& config,
                         const DebugSink& debug = {});

// A firmware image with its own buffer.
struct HexImage {
    std::vector<uint8_t> bytes; // capacity rounded up to whole 512-byte blocks, 0xFF where not given
    size_t capacity = 0;        // the limit the file was read with
    int32_t length = 0;         // 0: not read
    ConfigList config;

    // Obtains the buffer; false when the memory cannot be had.
    bool Allocate(size_t imageCapacity);
    // Reads path into the allocated buffer; false when the read fails.
    bool Read(const std::string& path, const DebugSink& debug = {});
};

} // namespace kelvo
