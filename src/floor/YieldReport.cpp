#include "floor/YieldReport.h"

#include "floor/JsonWriter.h"
#include "floor/RangeSql.h"
#include "records/IsoTime.h"
#include "records/KitRecord.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace kelvo {

namespace {

// Quarter hours: every time zone's offset is a whole number of them, so each
// falls in one local hour wherever the server runs.
constexpr int64_t kBucketMs = 15 * 60 * 1000;

bool ReadTotals(ConnectionPool& db, const PgParams& range, YieldReport& report, std::string* error) {
    PgRows rows;
    if (!db.Query(
            "SELECT host, copy, stand, kind = 'test', result = 'passed', count(*) FROM kit_records WHERE " +
                TimeInRange(1) + " GROUP BY 1, 2, 3, 4, 5 ORDER BY 3, 1, 2",
            range, &rows, error))
        return false;
    for (int i = 0; i < rows.Count(); ++i) {
        const bool test = rows.Text(i, 3) == "t";
        const bool passed = rows.Text(i, 4) == "t";
        const int count = static_cast<int>(rows.Int(i, 5));
        StepCounts& line = test ? report.tests : report.programs;
        line.total += count;
        (passed ? line.passed : line.failed) += count;
        if (!test)
            continue;
        const std::string host = rows.Text(i, 0);
        const int copy = static_cast<int>(rows.Int(i, 1));
        const int stand = static_cast<int>(rows.Int(i, 2));
        if (report.byStand.empty() || report.byStand.back().host != host ||
            report.byStand.back().copy != copy || report.byStand.back().stand != stand)
            report.byStand.push_back(StandYield{host, copy, stand, {}});
        StepCounts& own = report.byStand.back().tests;
        own.total += count;
        (passed ? own.passed : own.failed) += count;
    }
    return true;
}

// The failed tests go through the shift report's own counting, one kind of
// failure at a time, so the Pareto names and orders them as it does.
bool ReadPareto(ConnectionPool& db, const PgParams& range, YieldReport& report, std::string* error) {
    PgRows rows;
    if (!db.Query(
            "SELECT state, failures, count(*) FROM kit_records WHERE kind = 'test' AND result <> 'passed' "
            "AND " +
                TimeInRange(1) + " GROUP BY 1, 2",
            range, &rows, error))
        return false;
    StatsBuilder builder;
    for (int i = 0; i < rows.Count(); ++i) {
        KitRecord r;
        r.kind = kKindTest;
        r.result = kResultFailed;
        r.state = static_cast<int>(rows.Int(i, 0));
        r.failures = rows.Text(i, 1);
        for (long long n = rows.Int(i, 2); n > 0; --n)
            builder.Add(r);
    }
    report.pareto = builder.Finish(0, 0).failures;
    return true;
}

bool ReadHours(ConnectionPool& db, const PgParams& range, YieldReport& report, std::string* error) {
    PgRows rows;
    if (!db.Query(
            "SELECT floor(extract(epoch FROM time) * 1000 / $3)::bigint, result = 'passed', count(*) "
            "FROM kit_records WHERE kind = 'test' AND " +
                TimeInRange(1) + " GROUP BY 1, 2",
            [&] {
                PgParams p = range;
                p.push_back(std::to_string(kBucketMs));
                return p;
            }(),
            &rows, error))
        return false;
    // Every hour of the range, tests or not, as the shift report lists them.
    const ShiftStats empty = StatsBuilder().Finish(report.range.fromMs, report.range.toMs);
    std::map<int64_t, HourCount> hours;
    for (const HourCount& h : empty.perHour)
        hours[h.hourMs] = h;
    for (int i = 0; i < rows.Count(); ++i) {
        const int64_t hour = LocalHourStart(rows.Int(i, 0) * kBucketMs);
        HourCount& h = hours[hour];
        h.hourMs = hour;
        (rows.Text(i, 1) == "t" ? h.passed : h.failed) += static_cast<int>(rows.Int(i, 2));
    }
    for (const auto& [start, h] : hours)
        report.perHour.push_back(h);
    return true;
}

bool ReadDuplicateCount(ConnectionPool& db, const PgParams& range, YieldReport& report, std::string* error) {
    PgRows rows;
    if (!db.Query(
            "SELECT count(*) FROM (SELECT imei FROM kit_records WHERE kind = 'test' AND result = 'passed' "
            "AND imei <> '' AND " +
                TimeInRange(1) + " GROUP BY imei HAVING count(*) > 1) AS d",
            range, &rows, error))
        return false;
    report.duplicates = rows.Int(0, 0);
    return true;
}

double OneDecimal(double value) {
    return std::round(value * 10) / 10;
}

void WriteCounts(JsonWriter& j, const StepCounts& c) {
    j.Key("tests").Int(c.total);
    j.Key("passed").Int(c.passed);
    j.Key("failed").Int(c.failed);
    j.Key("pass_rate").Number(OneDecimal(c.PassRate()));
}

} // namespace

bool ReadYield(ConnectionPool& db, const TimeRange& range, YieldReport& report, std::string* error) {
    report = YieldReport{};
    report.range = range;
    PgRows exists;
    if (!db.Query(kRecordsTableExists, {}, &exists, error))
        return false;
    if (!HasRecordsTable(exists)) {
        StatsBuilder none;
        report.perHour = none.Finish(range.fromMs, range.toMs).perHour;
        return true;
    }
    PgParams params;
    AddRangeParams(params, range);
    return ReadTotals(db, params, report, error) && ReadPareto(db, params, report, error) &&
           ReadHours(db, params, report, error) && ReadDuplicateCount(db, params, report, error);
}

std::string YieldJson(const YieldReport& report, int64_t nowMs) {
    const double hoursGone =
        static_cast<double>(std::min(report.range.toMs, nowMs) - report.range.fromMs) / (3600.0 * 1000);
    JsonWriter j;
    j.BeginObject();
    j.Key("since").String(LocalIsoTime(report.range.fromMs));
    j.Key("until").String(LocalIsoTime(report.range.toMs));
    WriteCounts(j, report.tests);
    j.Key("program").BeginObject();
    WriteCounts(j, report.programs);
    j.EndObject();
    j.Key("by_stand").BeginArray();
    for (const StandYield& s : report.byStand) {
        j.BeginObject();
        j.Key("host").String(s.host);
        j.Key("copy").Int(s.copy);
        j.Key("stand").Int(s.stand);
        WriteCounts(j, s.tests);
        j.Key("per_hour").Number(hoursGone > 0 ? OneDecimal(s.tests.total / hoursGone) : 0.0);
        j.EndObject();
    }
    j.EndArray();
    j.Key("pareto").BeginArray();
    for (const FailureCount& f : report.pareto)
        j.BeginObject()
            .Key("code")
            .String(f.code)
            .Key("text")
            .String(f.text)
            .Key("count")
            .Int(f.count)
            .EndObject();
    j.EndArray();
    j.Key("per_hour").BeginArray();
    for (const HourCount& h : report.perHour)
        j.BeginObject()
            .Key("hour")
            .String(LocalIsoTime(h.hourMs))
            .Key("passed")
            .Int(h.passed)
            .Key("failed")
            .Int(h.failed)
            .EndObject();
    j.EndArray();
    j.Key("duplicates").Int(report.duplicates);
    j.EndObject();
    return j.Take();
}

} // namespace kelvo
