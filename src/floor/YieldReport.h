#pragma once
// The yield of a time range as the floor shows it: the line's figures counted
// on the server by CentralStats, as the shift report and kelvo-cli records
// --stats count them (each record in the range of its own time); each stand
// PC's tests; and how many IMEIs passed more than once.
#include "floor/ConnectionPool.h"
#include "records/RecordStore.h"
#include "records/ShiftStats.h"

#include <string>
#include <vector>

namespace kelvo {

// One running copy's tests (a stand number may move between PCs).
struct StandTests {
    std::string host;
    int copy = 0;
    int stand = 0;
    StepCounts tests;
};

struct YieldReport {
    TimeRange range;
    ShiftStats line;                 // tests, programming runs, Pareto, every local hour
    std::vector<StandTests> byStand; // copies with tests in the range, by stand, host, copy
    long long duplicates = 0;        // IMEIs with more than one passed test
};

bool ReadYield(ConnectionPool& db, const TimeRange& range, YieldReport& report, std::string* error);

// nowMs: a range still running counts its tests per hour over the part gone by.
std::string YieldJson(const YieldReport& report, int64_t nowMs);

} // namespace kelvo
