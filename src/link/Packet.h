#pragma once
// Stand packet primitives: code byte, fixed-length payload, checksum byte.
// Shared by the link and the stand simulator.
#include <cstddef>
#include <cstdint>

namespace kelvo {

// Writes the two's complement of the 8-bit sum of bytes 0..n-2 into byte n-1,
// so that the 8-bit sum of the whole packet is 0.
void SetCS(uint8_t* buffer, size_t n);

// Full reply check: byte 0 equals code, and the unwrapped sum of all n bytes is
// non-zero with its low 8 bits zero (an all-zero buffer never passes).
bool CheckCS(uint8_t code, const uint8_t* buffer, size_t n);

// Two-byte acknowledgement check: (byte 0 + byte 1) mod 256 == 0.
bool CheckAck(const uint8_t* buffer);

// A request without payload: the code and its checksum, written into buffer[0..1].
void MakeShortRequest(uint8_t code, uint8_t* buffer);

} // namespace kelvo
