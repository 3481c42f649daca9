#include "records/CentralStats.h"

#include <cstdlib>
#include <map>
#include <sstream>

namespace kelvo {

namespace {

constexpr const char* kInRange =
    "time >= to_timestamp($1::bigint / 1000.0) AND time < to_timestamp($2::bigint / "
    "1000.0)";

// One pass over the period's rows, three groupings: steps by kind and
// result; failed tests by state and failures text; tests by result and
// quarter hour. A quarter hour lies within one local hour in every time
// zone, so the PC folds them into its own hours (the server's zone does
// not matter). The quarter comes from date_part's double, not extract's
// numeric: a sixth of the statement's time over a month of records. A
// double keeps this era's times to well under a microsecond, so a time one
// microsecond before a quarter's start still falls in the quarter before
// (both ways agree at every quarter's edge from 2020 to 2040).
std::string CountSql() {
    return std::string(
               "SELECT GROUPING(kind, passed, fstate, ffail, bucket), kind, passed, fstate, ffail, bucket, "
               "count(*) FROM (SELECT kind, result = 'passed' AS passed, "
               "CASE WHEN kind = 'test' AND result <> 'passed' THEN state END AS fstate, "
               "CASE WHEN kind = 'test' AND result <> 'passed' THEN failures END AS ffail, "
               "CASE WHEN kind = 'test' THEN floor(date_part('epoch', time) / 900)::bigint END AS bucket "
               "FROM kit_records WHERE ") +
           kInRange +
           " AND ($3::integer IS NULL OR stand = $3::integer)) r "
           "GROUP BY GROUPING SETS ((kind, passed), (fstate, ffail), (bucket, passed)) ORDER BY 1, 4, 5, 6";
}

// GROUPING()'s bits, first argument highest: 1 where a column is not grouped.
constexpr long long kStepsSet = 0b00111;
constexpr long long kFailuresSet = 0b11001;
constexpr long long kHoursSet = 0b10110;
constexpr int64_t kBucketMs = 900 * 1000;

bool Passed(const PgRows& rows, int i, int column) {
    return rows.Text(i, column) == "t";
}

int CountAt(const PgRows& rows, int i, int column) {
    return static_cast<int>(rows.Int(i, column));
}

// PostgreSQL's array text of integers, "{1,3}".
std::vector<int> IntArray(const std::string& text) {
    std::vector<int> values;
    std::string item;
    std::istringstream items(text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string());
    while (std::getline(items, item, ','))
        values.push_back(std::atoi(item.c_str()));
    return values;
}

// PostgreSQL's timestamps end at the year 294276; an open range is cut to
// years a record can have.
int64_t Clamp(int64_t ms) {
    constexpr int64_t kFirst = -62135596800000; // 0001-01-01
    constexpr int64_t kLast = 253402300800000;  // 10000-01-01
    return ms < kFirst ? kFirst : ms > kLast ? kLast : ms;
}

} // namespace

PgParams RangeParams(const TimeRange& range) {
    return {std::to_string(Clamp(range.fromMs)), std::to_string(Clamp(range.toMs))};
}

bool CentralStats::Count(const TimeRange& range, std::optional<int> stand, PgClock::time_point deadline,
                         ShiftStats& stats, std::string* error) {
    PgParams params = RangeParams(range);
    params.push_back(stand ? std::optional<std::string>(std::to_string(*stand)) : std::nullopt);
    PgRows rows;
    if (!conn_.Exec(CountSql(), params, deadline, &rows, error))
        return false;
    StatsBuilder builder;
    for (int i = 0; i < rows.Count(); ++i) {
        const long long set = rows.Int(i, 0);
        const int n = CountAt(rows, i, 6);
        if (set == kStepsSet)
            builder.AddSteps(rows.Text(i, 1), Passed(rows, i, 2), n);
        else if (set == kFailuresSet && rows.Value(i, 3))
            builder.AddFailedTests(static_cast<int>(rows.Int(i, 3)), rows.Text(i, 4), n);
        else if (set == kHoursSet && rows.Value(i, 5))
            builder.AddTestsAt(rows.Int(i, 5) * kBucketMs, Passed(rows, i, 2), n);
    }
    stats = builder.Finish(range.fromMs, range.toMs);
    return true;
}

bool CentralStats::CountByStand(const TimeRange& range, PgClock::time_point deadline,
                                std::vector<StandYield>& stands, std::string* error) {
    PgRows rows;
    if (!conn_.Exec(std::string("SELECT stand, kind, result = 'passed', count(*) FROM kit_records WHERE ") +
                        kInRange + " GROUP BY 1, 2, 3 ORDER BY 1",
                    RangeParams(range), deadline, &rows, error))
        return false;
    std::map<int, StandYield> byStand;
    for (int i = 0; i < rows.Count(); ++i) {
        StandYield& y = byStand[static_cast<int>(rows.Int(i, 0))];
        y.stand = static_cast<int>(rows.Int(i, 0));
        StepCounts& c = rows.Text(i, 1) == kKindTest ? y.tests : y.programs;
        const int n = CountAt(rows, i, 3);
        c.total += n;
        (Passed(rows, i, 2) ? c.passed : c.failed) += n;
    }
    stands.clear();
    for (auto& [number, y] : byStand)
        stands.push_back(y);
    return true;
}

bool CentralStats::Duplicates(const TimeRange& range, int limit, PgClock::time_point deadline,
                              std::vector<DuplicateImei>& found, std::string* error) {
    PgParams params = RangeParams(range);
    params.push_back(std::to_string(limit));
    PgRows rows;
    // Each IMEI of the period looked up by the IMEI index on its own (a
    // join would read the whole table).
    if (!conn_.Exec(
            std::string("SELECT r.imei, d.n, (extract(epoch FROM d.first) * 1000)::bigint, "
                        "(extract(epoch FROM d.last) * 1000)::bigint, d.stands FROM (SELECT DISTINCT imei "
                        "FROM kit_records WHERE kind = 'test' AND imei <> '' AND ") +
                kInRange +
                ") r CROSS JOIN LATERAL (SELECT count(*) AS n, min(a.time) AS first, max(a.time) AS last, "
                "array_agg(DISTINCT a.stand ORDER BY a.stand) AS stands FROM kit_records a WHERE a.imei = "
                "r.imei AND a.kind = 'test' AND a.time < to_timestamp($2::bigint / 1000.0)) d WHERE d.n > 1 "
                "ORDER BY d.last DESC, r.imei LIMIT $3::integer",
            params, deadline, &rows, error))
        return false;
    found.clear();
    for (int i = 0; i < rows.Count(); ++i)
        found.push_back({rows.Text(i, 0), CountAt(rows, i, 1), rows.Int(i, 2), rows.Int(i, 3),
                         IntArray(rows.Text(i, 4))});
    return true;
}

} // namespace kelvo
