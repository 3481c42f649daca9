#pragma once
// What a range of records says about the yield: tests and programming runs
// passed and failed, the failures of the tests by sub-test, most frequent
// first, and the tests of every hour.
#include "records/KitRecord.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelvo {

struct StepCounts {
    int total = 0;
    int passed = 0;
    int failed = 0;
    // Passed of all, in percent; 0 when there were none.
    double PassRate() const { return total > 0 ? 100.0 * passed / total : 0.0; }
    bool operator==(const StepCounts&) const = default;
};

struct FailureCount {
    std::string code; // "E6" for a sub-test; the state number for a failure without one
    std::string text; // the sub-test's name or the state's short text
    int count = 0;
    bool operator==(const FailureCount&) const = default;
};

struct HourCount {
    int64_t hourMs = 0; // the local hour's start
    int passed = 0;
    int failed = 0;
    bool operator==(const HourCount&) const = default;
};

struct ShiftStats {
    StepCounts tests;
    StepCounts programs;
    std::vector<FailureCount> failures; // tests only; most frequent first, then by code
    std::vector<HourCount> perHour;     // tests only, every hour of the range, in order
    bool operator==(const ShiftStats&) const = default;
};

class StatsBuilder {
public:
    void Add(const KitRecord& record);
    // The same rules for records counted elsewhere (a database's GROUP BY):
    // count steps of a kind and result; count failed tests of one state
    // and failures text; count tests of one result ended at epochMs.
    void AddSteps(const std::string& kind, bool passed, int count);
    void AddFailedTests(int state, const std::string& failures, int count);
    void AddTestsAt(int64_t epochMs, bool passed, int count);
    // hourFromMs, hourToMs: the hours to list (an hour without tests lists 0);
    // an open range lists the hours from the first test to the last.
    ShiftStats Finish(int64_t hourFromMs, int64_t hourToMs) const;

private:
    ShiftStats stats_;
    std::map<std::string, FailureCount> failures_;
    std::map<int64_t, HourCount> hours_;
};

// The start of the local hour that holds epochMs.
int64_t LocalHourStart(int64_t epochMs);

// "tests: N", "passed: N", "failed: N", "pass rate: P%", then one
// "<code> - <text>: N" line per failure; every line ends with a line feed.
std::string StatsText(const ShiftStats& stats);

} // namespace kelvo
