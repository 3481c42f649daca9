#pragma once
#include "FaultInjector.h"

#include <array>
#include <cstdint>

namespace kelvo {

// What a simulator has seen and done since it started.
struct SimStats {
    uint64_t requests = 0;    // whole requests with a correct checksum
    uint64_t replies = 0;     // replies sent (faulty ones included)
    uint64_t badChecksum = 0; // whole requests with a wrong checksum
    uint64_t unknownCode = 0; // bytes that start no known request
    uint64_t incomplete = 0;  // partial requests dropped after the frame gap
    uint64_t ignored = 0;     // requests left unanswered by the stand itself
    uint64_t faults = 0;
    std::array<uint64_t, kFaultKindCount> faultsByKind{};
    std::array<uint64_t, 256> byCode{};
    uint64_t connections = 0; // TCP clients served
    uint64_t refused = 0;     // TCP clients turned away while another was served
    uint64_t drops = 0;       // connections the simulator closed
};

} // namespace kelvo
