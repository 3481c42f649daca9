#pragma once
// Valid stand status records as the worker hands them to the window.
#include "worker/IObdWindow.h"

#include <cstdint>

namespace kelvo::test {

// Stand number 1, version v2.15, the stand's own current 48 mA, checksum set.
inline StatusRecord MakeStatus(uint8_t state, uint8_t stage, uint16_t current = 0, uint32_t faultMask = 0) {
    StatusRecord r{};
    r[0] = 'S';
    r[1] = state;
    r[2] = stage;
    r[3] = static_cast<uint8_t>(current);
    r[4] = static_cast<uint8_t>(current >> 8);
    r[5] = 48;
    for (int i = 0; i < 4; ++i)
        r[7 + i] = static_cast<uint8_t>(faultMask >> (8 * i));
    r[11] = 1;
    r[12] = 15;
    r[13] = 2;
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < r.size(); ++i)
        sum += r[i];
    r[14] = static_cast<uint8_t>(-sum);
    return r;
}

} // namespace kelvo::test
