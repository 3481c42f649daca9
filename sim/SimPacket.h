/*
 * Builds reply packets as zero-filled byte vectors headed by their code and sealed with SetCS over
 * their full length, and reads or writes 16-bit values low byte first.
 */
#pragma once
// Small helpers for building the stand's replies.
#include "link/Packet.h"

#include <cstdint>
#include <vector>

namespace kelvo {

inline std::vector<uint8_t> NewPacket(uint8_t code, size_t length) {
    std::vector<uint8_t> p(length, 0);
    p[0] = code;
    return p;
}

inline std::vector<uint8_t> Sealed(std::vector<uint8_t> p) {
    SetCS(p.data(), p.size());
    return p;
}

inline uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

} // namespace kelvo
