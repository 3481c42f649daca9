/*
 * Gathers a time range's yield from kit_records and renders it as JSON. ReadYield resets the
 * report, checks that the table exists, then runs three counts at once. The line's figures go
 * through CentralStats on this thread, while the per-copy test counts and the duplicate-IMEI count
 * each run in a std::async task. Each of the three writes a different member of report. YieldJson
 * renders pass rates and per-hour rates rounded to one decimal.
 */
#include "floor/YieldReport.h"

#include "floor/JsonWriter.h"
#include "floor/RangeSql.h"
#include "records/CentralStats.h"
#include "records/IsoTime.h"

#include <algorithm>
#include <cmath>
#include <future>

namespace kelvo {

namespace {

bool CountLine(ConnectionPool& db, YieldReport& report, std::string* error) {
    return db.With(
        [&](PgConnection& conn, PgClock::time_point deadline, std::string* e) {
            return CentralStats(conn).Count(report.range, std::nullopt, deadline, report.line, e);
        },
        error);
}

bool CountCopies(ConnectionPool& db, const PgParams& range, YieldReport& report, std::string* error) {
    PgRows rows;
    if (!db.Query("SELECT host, copy, stand, result = 'passed', count(*) FROM kit_records WHERE kind = "
                  "'test' AND " +
                      TimeInRange(1) + " GROUP BY 1, 2, 3, 4 ORDER BY 3, 1, 2",
                  range, &rows, error))
        return false;
    for (int i = 0; i < rows.Count(); ++i) {
        const std::string host = rows.Text(i, 0);
        const int copy = static_cast<int>(rows.Int(i, 1));
        const int stand = static_cast<int>(rows.Int(i, 2));
        std::vector<StandTests>& all = report.byStand;
        // Rows come ordered by stand, host and copy, with at most a passed row and a failed row
        // per copy, so a copy's rows are adjacent. Example: rows (pc1,0,3,f,2) and (pc1,0,3,t,40)
        // make one entry with 42 tests, 40 passed and 2 failed.
        if (all.empty() || all.back().host != host || all.back().copy != copy || all.back().stand != stand)
            all.push_back(StandTests{host, copy, stand, {}});
        StepCounts& c = all.back().tests;
        const int n = static_cast<int>(rows.Int(i, 4));
        c.total += n;
        (rows.Text(i, 3) == "t" ? c.passed : c.failed) += n;
    }
    return true;
}

bool CountDuplicates(ConnectionPool& db, const PgParams& range, YieldReport& report, std::string* error) {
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

// Example: 87.46 becomes 874.6, rounds to 875, and gives 87.5.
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
        // line is built for the range from no records, rather than left at its default.
        report.line = StatsBuilder().Finish(range.fromMs, range.toMs);
        return true;
    }
    PgParams params;
    AddRangeParams(params, range);
    // Three statements on connections of their own at once: over a month
    // each groups half a million rows, and the server has more than one core.
    std::string copiesError;
    std::string duplicatesError;
    auto copies =
        std::async(std::launch::async, [&] { return CountCopies(db, params, report, &copiesError); });
    auto duplicates =
        std::async(std::launch::async, [&] { return CountDuplicates(db, params, report, &duplicatesError); });
    // get() waits for both tasks before report or either error string is read, since the lambdas
    // hold them by reference.
    const bool line = CountLine(db, report, error);
    const bool copiesOk = copies.get();
    const bool duplicatesOk = duplicates.get();
    // Only the first failure, in the order line, copies, duplicates, reaches error; CountLine
    // writes its own error directly.
    if (line && !copiesOk && error)
        *error = copiesError;
    if (line && copiesOk && !duplicatesOk && error)
        *error = duplicatesError;
    return line && copiesOk && duplicatesOk;
}

std::string YieldJson(const YieldReport& report, int64_t nowMs) {
    // Example: a shift from 06:00 to 14:00 read at 10:00 counts 4 hours gone, so 50 tests show as
    // 12.5 per hour. A finished range counts its whole length.
    const double hoursGone =
        static_cast<double>(std::min(report.range.toMs, nowMs) - report.range.fromMs) / (3600.0 * 1000);
    JsonWriter j;
    j.BeginObject();
    j.Key("since").String(LocalIsoTime(report.range.fromMs));
    j.Key("until").String(LocalIsoTime(report.range.toMs));
    WriteCounts(j, report.line.tests);
    j.Key("program").BeginObject();
    WriteCounts(j, report.line.programs);
    j.EndObject();
    j.Key("by_stand").BeginArray();
    for (const StandTests& s : report.byStand) {
        j.BeginObject();
        j.Key("host").String(s.host);
        j.Key("copy").Int(s.copy);
        j.Key("stand").Int(s.stand);
        WriteCounts(j, s.tests);
        // A range not begun yet gives hoursGone of zero or less, and per_hour is then 0 instead of
        // a division by it.
        j.Key("per_hour").Number(hoursGone > 0 ? OneDecimal(s.tests.total / hoursGone) : 0.0);
        j.EndObject();
    }
    j.EndArray();
    j.Key("pareto").BeginArray();
    for (const FailureCount& f : report.line.failures)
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
    for (const HourCount& h : report.line.perHour)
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
