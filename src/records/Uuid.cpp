#include "records/Uuid.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sys/random.h>

namespace kelvo {

namespace {

// The kernel's generator; should it ever fail, a seeded engine still keeps
// two records from sharing a key.
void RandomBytes(std::array<uint8_t, 16>& bytes) {
    if (getrandom(bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()))
        return;
    thread_local std::mt19937_64 engine{std::random_device{}()};
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(engine());
}

} // namespace

std::string NewUuid() {
    std::array<uint8_t, 16> b;
    RandomBytes(b);
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

} // namespace kelvo
