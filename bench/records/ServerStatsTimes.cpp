// The shift report read from a factory database that holds 1 000 000 records
// (50 stands, 30 days): the server counts the shift (GROUP BY) and the PC
// folds the groups. Prints the query's times over many runs, beside the
// stand and duplicate queries the floor view makes and, once, the old way of
// fetching every record of the shift and counting here.
//
//   bench_records_server_stats [--url URL]   (default: $KELVO_TEST_PG_URL,
//                                 else a throwaway server of scripts/pg-server.sh)
#include "BenchRecords.h"
#include "records/CentralStats.h"
#include "records/CentralStore.h"
#include "records/ShiftTimes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unistd.h>

using namespace kelvo;
using namespace kelvo::bench;

namespace {

// A million rows at one step every 2.592 s span 2 592 000 s, which is exactly the 30 days of kDays
// (30 × 86 400 s), so the generated rows fill the timed month.
constexpr long kRecords = 1000000;
constexpr int kDays = 30;
// Each timed query runs this many times, and the percentiles are taken over these runs.
constexpr int kRuns = 40;

// Returns the command's standard output, or an empty string if popen fails; the command's exit
// status is not checked.
std::string Shell(const std::string& command) {
    std::string text;
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr)
        return text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr)
        text += buffer;
    pclose(out);
    return text;
}

// Returns the text after the first "key=" up to the end of that line, or to the end of the text if
// no newline follows; returns an empty string if the key is absent.
std::string Value(const std::string& text, const std::string& key) {
    const size_t at = text.find(key + "=");
    if (at == std::string::npos)
        return "";
    const size_t end = text.find('\n', at);
    return text.substr(at + key.size() + 1, end - at - key.size() - 1);
}

// A line's month: a step every 2.592 s across 50 stands, a third of them
// programming runs, a fifth failed with one of several failures.
std::string FillSql(int64_t startMs) {
    // A single INSERT … SELECT over generate_series, so the server makes all the rows itself
    // without a round trip per record. For example, with i = 15: i % 3 = 0 gives 'program', i % 5
    // = 0 gives 'failed', state 7, the failure is array entry 1 + 3 = 4, the IMEI is empty and the
    // stand is 16.
    return "INSERT INTO kit_records (id, time, kind, result, state, failures, imei, kit, label, duration_s, "
           "stand, stand_version, copy, host, current_ma, current0_ma) SELECT gen_random_uuid(), "
           "to_timestamp(" +
           std::to_string(startMs) +
           " / 1000.0) + i * interval '2592 milliseconds', CASE WHEN i % 3 = 0 THEN 'program' ELSE 'test' "
           "END, "
           "CASE WHEN i % 5 = 0 THEN 'failed' ELSE 'passed' END, CASE WHEN i % 5 <> 0 THEN 31 WHEN i % 3 = 0 "
           "THEN 7 ELSE 26 END, CASE WHEN i % 5 <> 0 THEN '' ELSE (ARRAY['E1 E6', 'E6', 'Большой ток', 'E7', "
           "'E2 E3 E4', 'E9'])[1 + (i / 5) % 6] END, CASE WHEN i % 5 <> 0 AND i % 3 <> 0 THEN "
           "'35847611' || lpad((i % 9000000)::text, 7, '0') ELSE '' END, '', '', 7.5, 1 + i % 50, 'v2.15', "
           "0, "
           "'stand-pc', 120, 48 FROM generate_series(0, " +
           std::to_string(kRecords - 1) + ") AS i";
}

// Stops at the first failed run, prints only "failed" for it, and discards the times gathered so
// far.
void Time(const char* what, const std::function<bool()>& query) {
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        const Clock::time_point t = Clock::now();
        if (!query()) {
            std::printf("%s: failed\n", what);
            return;
        }
        ms.push_back(MsSince(t));
    }
    PrintLatencies(what, ms);
}

} // namespace

int main(int argc, char** argv) {
    std::string url;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--url") == 0)
            url = argv[i + 1];
    if (url.empty() && std::getenv("KELVO_TEST_PG_URL") != nullptr)
        url = std::getenv("KELVO_TEST_PG_URL");
    std::string serverDir;
    // The script prints PG_DIR and PG_URL lines, which Value picks out; without a URL there is
    // nothing to measure.
    if (url.empty()) {
        const std::string started = Shell("bash '" KELVO_SOURCE_DIR "/scripts/pg-server.sh' start");
        serverDir = Value(started, "PG_DIR");
        url = Value(started, "PG_URL");
        if (url.empty()) {
            std::fprintf(stderr, "no PostgreSQL server\n");
            return 1;
        }
    }
    // The process id in the name keeps concurrent runs from sharing a database.
    const std::string name = "kelvo_bench_" + std::to_string(getpid());
    PgConnection admin;
    std::string error;
    if (!admin.Connect(url, PgDeadline(30000), &error) ||
        !admin.Exec("CREATE DATABASE " + name, PgDeadline(60000), &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::string benchUrl = url.substr(0, url.find('/', url.find("://") + 3)) + "/" + name;
    const std::vector<int> shifts = ParseShiftStarts(kDefaultShifts);
    const int64_t endMs = NowMs();
    // The last generated row falls at startMs + 999 999 × 2.592 s, about 2.6 s before endMs, so
    // the last whole shift is full of rows.
    const int64_t startMs = endMs - int64_t{kDays} * 24 * 3600 * 1000;
    CentralStore central(benchUrl);
    PgConnection conn;
    // The ok chain short-circuits, so the fill runs only if both connections are ready.
    bool ok = central.Ready(PgDeadline(30000), &error) && conn.Connect(benchUrl, PgDeadline(30000), &error);
    const Clock::time_point filling = Clock::now();
    // ANALYZE gives the planner statistics for the freshly filled table before the grouped queries
    // are timed.
    ok = ok && conn.Exec(FillSql(startMs), PgDeadline(600000), &error) &&
         conn.Exec("ANALYZE kit_records", PgDeadline(600000), &error);
    if (!ok) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("%ld records over %d days, 50 stands, written in %.1f s\n", kRecords, kDays,
                MsSince(filling) / 1000.0);

    // The last whole shift, and the day before now.
    const TimeRange shift = ShiftAt(endMs, shifts, 1);
    // 24 * 3600 * 1000 = 86 400 000, which fits in an int.
    const TimeRange day{endMs - 24 * 3600 * 1000, endMs};
    ShiftStats stats;
    CentralStats counts(conn);
    // Counted once, untimed, only to print the shift's size; errors are ignored here.
    counts.Count(shift, std::nullopt, PgDeadline(30000), stats, nullptr);
    std::printf("the shift holds %d tests and %d programming runs\n", stats.tests.total,
                stats.programs.total);
    // Each run overwrites the same stats and error through the lambda's references.
    Time("shift report (server counts the shift)",
         [&] { return central.Stats(shift, PgDeadline(30000), stats, &error); });
    Time("shift report, the last 24 hours",
         [&] { return central.Stats(day, PgDeadline(30000), stats, &error); });
    std::vector<StandYield> stands;
    Time("yield of the shift by stand",
         [&] { return counts.CountByStand(shift, PgDeadline(30000), stands, &error); });
    std::vector<DuplicateImei> duplicates;
    Time("IMEIs of the shift tested more than once",
         [&] { return counts.Duplicates(shift, 100, PgDeadline(30000), duplicates, &error); });

    // Timed once, since fetching every row of the shift is far slower than the grouped queries.
    const Clock::time_point fetching = Clock::now();
    StatsBuilder builder;
    central.ForEach(
        shift, PgDeadline(60000),
        [&](const KitRecord& r) {
            builder.Add(r);
            return true;
        },
        &error);
    std::printf("%-60s %.3f ms (once)\n",
                "for comparison: every record of the shift fetched and counted here", MsSince(fetching));

    // Both connections are closed before the DROP; WITH (FORCE) also ends any session still open
    // on the database.
    central.Close();
    conn.Close();
    admin.Exec("DROP DATABASE " + name + " WITH (FORCE)", PgDeadline(60000), nullptr);
    // The server is removed only if this run started it.
    if (!serverDir.empty())
        Shell("bash '" KELVO_SOURCE_DIR "/scripts/pg-server.sh' remove '" + serverDir + "'");
    return 0;
}
