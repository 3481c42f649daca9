#pragma once
#include "FaultInjector.h"

#include <array>
#include <cstdint>

namespace kelvo {

// What the stand's test cycles came to, counted as its state changes, by the
// rules the operator program counts them by.
struct CycleRecord {
    uint64_t tests = 0;           // state 20 entered
    uint64_t passed = 0;          // 31 entered
    uint64_t failed = 0;          // 21..30 entered
    uint64_t testProgramming = 0; // 0 entered (programming the test firmware)
    uint64_t mainProgramming = 0; // 13 entered (programming the main firmware)
    uint64_t programmed = 0;      // 19 entered
    uint64_t testProgrammed = 0;  // 19 after 0 (test firmware)
    uint64_t mainProgrammed = 0;  // 19 after 13 (main firmware)
    uint64_t changes = 0;         // state changes of any kind: the pace of the line
};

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
    uint64_t resets = 0;      // connections the simulator reset
    uint64_t unplugs = 0;     // times the serial line was pulled out
    uint64_t silences = 0;    // times the line fell silent (no FIN, no RST)
    // Milliseconds from the end of the last fault struck from outside (speak,
    // replug, drop, reset) to the first unspoilt status reply after it; -1
    // while that reply has not gone out (or no such fault came).
    int64_t healMs = -1;
    CycleRecord cycles;
    // The operator program has been sent the current state in a reply it then
    // went on from (see SimOptions::holdUntilSeen).
    bool stateSeen = false;
};

} // namespace kelvo
