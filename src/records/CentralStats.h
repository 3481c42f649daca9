#pragma once
// The factory database counts a period itself (GROUP BY on the server), so
// that a shift of a line with a million records on the server answers at
// once: the shift report, kelvo-cli records --stats and the floor view ask
// here and fold the groups with the shift report's own rules (StatsBuilder),
// so they all agree. Every step has the caller's deadline; the connection
// belongs to the caller (one thread at a time).
#include "records/PgConnection.h"
#include "records/RecordStore.h"
#include "records/ShiftStats.h"

#include <optional>
#include <string>
#include <vector>

namespace kelvo {

// One stand's steps of a period.
struct StandYield {
    int stand = 0;
    StepCounts tests;
    StepCounts programs;
};

// An IMEI tested in the period that was tested more than once up to its end.
struct DuplicateImei {
    std::string imei;
    int tests = 0;           // its tests up to the period's end
    int64_t firstMs = 0;     // its first test
    int64_t lastMs = 0;      // its last test
    std::vector<int> stands; // the stands that tested it, ascending
};

class CentralStats {
public:
    explicit CentralStats(PgConnection& conn) : conn_(conn) {}

    // Tests and programming runs, the failures of the tests most frequent
    // first, and the tests of every local hour of range (as StatsBuilder
    // gives them). stand: only that stand's records.
    bool Count(const TimeRange& range, std::optional<int> stand, PgClock::time_point deadline,
               ShiftStats& stats, std::string* error);
    // Each stand's tests and programming runs, by stand number.
    bool CountByStand(const TimeRange& range, PgClock::time_point deadline, std::vector<StandYield>& stands,
                      std::string* error);
    // The IMEIs of the period's tests seen in more than one test, the
    // latest first, at most limit of them.
    bool Duplicates(const TimeRange& range, int limit, PgClock::time_point deadline,
                    std::vector<DuplicateImei>& found, std::string* error);

private:
    PgConnection& conn_;
};

// A range's bounds as the queries' $1 and $2 (milliseconds since the epoch,
// cut to the years PostgreSQL's timestamps hold).
PgParams RangeParams(const TimeRange& range);

} // namespace kelvo
