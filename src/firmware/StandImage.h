#pragma once
// The stand controller's own firmware, made ready for the stand update: the
// file image without its first 512 bytes, behind a 4-byte header of checksum
// and last address.
#include "firmware/HexImage.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvo {

// The buffer the callers pass: the whole 32 KiB program space of the stand.
inline constexpr size_t kStandImageCapacity = 32768;
// File offsets: the part before kStandImageStart stays on the stand; the
// header replaces the four bytes at kStandImageStart.
inline constexpr size_t kStandImageStart = 512;
inline constexpr size_t kStandImageChecksumStart = 520;
inline constexpr size_t kStandImageBlock = 64;

// Loads path (".hex": Intel HEX; ".s19": refused; anything else: raw binary)
// into buffer. length gives the buffer's capacity and returns the stand image
// length (0 when the file is missing). On failure message holds the one text
// for the operator. debug receives the HEX reader's debug lines.
bool LoadStandImage(const std::string& path, uint8_t* buffer, int32_t& length, std::string& message,
                    const DebugSink& debug = {});

// The file offset of the last byte the stand image carries for a file image
// of the given length: whole 64-byte blocks counted from offset 512.
uint16_t StandImageLastAdr(int32_t length);

// The 16-bit wrap-around sum of bytes[first, last].
uint16_t SumBytes(const uint8_t* bytes, size_t first, size_t last);

} // namespace kelvo
