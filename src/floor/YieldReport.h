#pragma once
// The yield of a time range counted in the database, by the rules of the
// shift report and kelvo-cli records --stats: each record in the range of its
// own time, tests and programming runs apart, a failed test's sub-tests in
// the failure Pareto, tests by local hour; plus the line's stands and the
// IMEIs that passed more than once.
#include "floor/ConnectionPool.h"
#include "records/RecordStore.h"
#include "records/ShiftStats.h"

#include <string>
#include <vector>

namespace kelvo {

struct StandYield {
    std::string host;
    int copy = 0;
    int stand = 0;
    StepCounts tests;
};

struct YieldReport {
    TimeRange range;
    StepCounts tests;
    StepCounts programs;
    std::vector<StandYield> byStand;  // stands with records in the range, by stand, host, copy
    std::vector<FailureCount> pareto; // most frequent first
    std::vector<HourCount> perHour;   // every local hour of the range
    long long duplicates = 0;         // IMEIs with more than one passed test
};

bool ReadYield(ConnectionPool& db, const TimeRange& range, YieldReport& report, std::string* error);

// nowMs: a range still running counts its tests per hour over the part gone by.
std::string YieldJson(const YieldReport& report, int64_t nowMs);

} // namespace kelvo
