/*
 * Builds and checks the checksum byte that ends each stand packet.
 */
#include "link/Packet.h"

namespace kelvo {

void SetCS(uint8_t* buffer, size_t n) {
    if (buffer == nullptr || n == 0)
        return;
    uint8_t s = 0;
    for (size_t i = 0; i + 1 < n; ++i)
        s = static_cast<uint8_t>(s + buffer[i]);
    // Example: bytes 0x10, 0x20 sum to 0x30, so the last byte is 0xD0; with s 0, 256 narrows to 0.
    buffer[n - 1] = static_cast<uint8_t>(256 - s);
}

bool CheckCS(uint8_t code, const uint8_t* buffer, size_t n) {
    if (buffer == nullptr || n == 0 || buffer[0] != code)
        return false;
    unsigned long sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += buffer[i];
    return sum != 0 && (sum & 0xFFu) == 0;
}

bool CheckAck(const uint8_t* buffer) {
    return buffer != nullptr && static_cast<uint8_t>(buffer[0] + buffer[1]) == 0;
}

void MakeShortRequest(uint8_t code, uint8_t* buffer) {
    buffer[0] = code;
    SetCS(buffer, 2);
}

} // namespace kelvo
