// kelvo-floor's JSON API against a real PostgreSQL server, with the records
// written by the stand PCs' own sender.
#include "FloorProcess.h"
#include "StandStatusTable.h"
#include "floor/StandBoard.h"
#include "records/CentralStore.h"
#include "records/IsoTime.h"
#include "records/PgTestServer.h"
#include "records/RecordSamples.h"
#include "records/ScopedTimeZone.h"
#include "records/ShiftStats.h"
#include "records/ShiftTimes.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelvo::test {
namespace {

using nlohmann::json;

// The program and the test count in the same zone, one without summer time.
constexpr const char* kZone = "MSK-3";

// SetUp skips every test when no PostgreSQL server is configured. db_ is created only when
// TestServerUrl is not empty, so it is null in a skipped test.
class FloorApiTest : public ::testing::Test {
protected:
    void SetUp() override { KELVO_SKIP_WITHOUT_PG(); }

    // Writes records through CentralStore, the path the stands use, and fails the test with the
    // store's error text.
    void Send(const std::vector<KitRecord>& records) {
        CentralStore store(db_->Url());
        std::string error;
        ASSERT_TRUE(store.Upsert(records, PgDeadline(30000), &error)) << error;
    }

    // Starts kelvo-floor on first use, with shifts at 08:00 and 20:00 and TZ set to kZone, so
    // later calls in the same test reach the same process. Resetting floor_ stops it.
    FloorProcess& Floor() {
        if (!floor_)
            floor_ = std::make_unique<FloorProcess>(db_->Url(),
                                                    std::vector<std::string>{"--shifts", "08:00,20:00"},
                                                    std::vector<std::string>{std::string("TZ=") + kZone});
        return *floor_;
    }

    // Members are destroyed in reverse order of declaration, so floor_ stops before db_ drops its
    // database, and the zone is restored last.
    ScopedTimeZone zone_{kZone};
    std::unique_ptr<PgTestDatabase> db_ =
        TestServerUrl().empty() ? nullptr : std::make_unique<PgTestDatabase>();
    std::unique_ptr<FloorProcess> floor_;
};

// Percent-encodes only '+', since a '+' in a query string can be read as a space, which would
// change the offset of a time from LocalIsoTime.
std::string Encoded(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '+' ? std::string("%2B") : std::string(1, c);
    return out;
}

// What the shift report counts over the same records.
ShiftStats IndependentCount(const std::vector<KitRecord>& records, const TimeRange& range) {
    // Keeps records whose time parses and falls in [fromMs, toMs), start included and end
    // excluded; records whose time does not parse are left out.
    StatsBuilder builder;
    for (const KitRecord& r : records) {
        int64_t ms = 0;
        if (ParseIsoTime(r.time, ms) && ms >= range.fromMs && ms < range.toMs)
            builder.Add(r);
    }
    return builder.Finish(range.fromMs, range.toMs);
}

// Pass rate may differ by up to 0.05. Pareto and hourly rows must match count and order, and each
// hour is compared as LocalIsoTime of its start.
void ExpectYieldEquals(const json& y, const ShiftStats& s) {
    EXPECT_EQ(y["tests"], s.tests.total);
    EXPECT_EQ(y["passed"], s.tests.passed);
    EXPECT_EQ(y["failed"], s.tests.failed);
    EXPECT_NEAR(y["pass_rate"].get<double>(), s.tests.PassRate(), 0.05);
    EXPECT_EQ(y["program"]["tests"], s.programs.total);
    EXPECT_EQ(y["program"]["passed"], s.programs.passed);
    ASSERT_EQ(y["pareto"].size(), s.failures.size());
    for (size_t i = 0; i < s.failures.size(); ++i) {
        EXPECT_EQ(y["pareto"][i]["code"], s.failures[i].code);
        EXPECT_EQ(y["pareto"][i]["text"], s.failures[i].text);
        EXPECT_EQ(y["pareto"][i]["count"], s.failures[i].count);
    }
    ASSERT_EQ(y["per_hour"].size(), s.perHour.size());
    for (size_t i = 0; i < s.perHour.size(); ++i) {
        EXPECT_EQ(y["per_hour"][i]["hour"], LocalIsoTime(s.perHour[i].hourMs));
        EXPECT_EQ(y["per_hour"][i]["passed"], s.perHour[i].passed);
        EXPECT_EQ(y["per_hour"][i]["failed"], s.perHour[i].failed);
    }
}

TEST_F(FloorApiTest, YieldCountsEveryRecordInTheShiftOfItsOwnTime) {
    // The day shift runs from 08:00 to 20:00 on the day of dayStart, and the night shift starts
    // where the day ends.
    const std::vector<int> starts = ParseShiftStarts("08:00,20:00");
    const int64_t dayStart = LocalTimeMs(2025, 5, 12, 19, 30);
    const TimeRange day = ShiftAt(dayStart, starts);
    const TimeRange night = ShiftAt(day.toMs, starts);
    std::vector<KitRecord> early;
    std::vector<KitRecord> late;
    for (int i = 0; i < 60; ++i) {
        KitRecord r = SampleRecord(i, dayStart);
        // The night's records reach the server first; the day's last half
        // hour waited in an outbox and arrives after them.
        (i < 30 ? late : early).push_back(r);
    }
    // One board passed twice in the day shift.
    KitRecord again = late[0];
    // A copy of late[0] with a new id, timed 15 minutes and half a second after dayStart, is the
    // same IMEI tested twice in the day shift.
    again.id = NewUuid();
    again.time = LocalIsoTime(dayStart + 15 * 60000 + 500);
    late.push_back(again);
    Send(early);
    Send(late);
    std::vector<KitRecord> all = early;
    all.insert(all.end(), late.begin(), late.end());

    const std::string since = LocalIsoTime(day.fromMs);
    const std::string until = LocalIsoTime(day.toMs);
    // Fully encoded timestamps and bare local times without seconds must select the same shift,
    // and since and until echo back in LocalIsoTime form either way.
    for (const std::string& query :
         {"/api/yield?since=" + Encoded(since) + "&until=" + Encoded(until),
          std::string("/api/yield?since=2025-05-12T08:00&until=2025-05-12T20:00")}) {
        SCOPED_TRACE(query);
        const HttpReply reply = Floor().Get(query);
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.contentType, "application/json; charset=utf-8");
        const json y = reply.Json();
        EXPECT_EQ(y["since"], since);
        EXPECT_EQ(y["until"], until);
        ExpectYieldEquals(y, IndependentCount(all, day));
        EXPECT_EQ(y["duplicates"], 1);
        // Each stand's tests must be its passed plus failed, and the stands' tests must sum to the
        // shift total.
        int standTests = 0;
        for (const json& s : y["by_stand"]) {
            EXPECT_EQ(s["tests"].get<int>(), s["passed"].get<int>() + s["failed"].get<int>());
            EXPECT_GT(s["per_hour"].get<double>(), 0);
            standTests += s["tests"].get<int>();
        }
        EXPECT_EQ(standTests, y["tests"]);
    }
    // The night shift holds the early records and no duplicates.
    const HttpReply nightReply = Floor().Get("/api/yield?since=" + Encoded(LocalIsoTime(night.fromMs)) +
                                             "&until=" + Encoded(LocalIsoTime(night.toMs)));
    ASSERT_EQ(nightReply.status, 200) << nightReply.body;
    ExpectYieldEquals(nightReply.Json(), IndependentCount(all, night));
    EXPECT_EQ(nightReply.Json()["duplicates"], 0);

    // The one duplicate IMEI lists both of its tests in order of time, late[0] first, with the
    // second's result and kit.
    const json dups = Floor().Get("/api/duplicates?since=2025-05-12T08:00&until=2025-05-12T20:00").Json();
    ASSERT_EQ(dups.size(), 1u) << dups.dump();
    EXPECT_EQ(dups[0]["imei"], again.imei);
    ASSERT_EQ(dups[0]["tests"].size(), 2u);
    EXPECT_EQ(dups[0]["tests"][0]["time"], late[0].time);
    EXPECT_EQ(dups[0]["tests"][1]["time"], again.time);
    EXPECT_EQ(dups[0]["tests"][1]["result"], "passed");
    EXPECT_EQ(dups[0]["tests"][1]["kit"], again.kit);
}

TEST_F(FloorApiTest, WithoutARangeTheCurrentShiftIsCounted) {
    const TimeRange shift = ShiftAt(NowMs(), ParseShiftStarts("08:00,20:00"));
    // One record falls 1 s after the current shift starts and the other 61 s before it, so only
    // the first counts.
    KitRecord now = SampleRecord(0, shift.fromMs + 1000);
    KitRecord before = SampleRecord(1, shift.fromMs - 61000);
    Send({now, before});
    const json y = Floor().Get("/api/yield").Json();
    EXPECT_EQ(y["since"], LocalIsoTime(shift.fromMs));
    EXPECT_EQ(y["until"], LocalIsoTime(shift.toMs));
    EXPECT_EQ(y["tests"], 1);
    // A database no stand has sent to yet has nothing to count.
    PgTestDatabase empty;
    // No table has been created in this database, yet all three endpoints must answer 200 with
    // zero counts or empty arrays.
    FloorProcess fresh(empty.Url());
    const HttpReply reply = fresh.Get("/api/yield");
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.Json()["tests"], 0);
    EXPECT_EQ(fresh.Get("/api/duplicates").body, "[]");
    EXPECT_EQ(fresh.Get("/api/stands").body, "[]");
}

TEST_F(FloorApiTest, BadRangesAreRefusedWithAReasonInRussian) {
    // Each query is wrong in a different way: unparsable text, an impossible month and day, an end
    // before the start, a span over 31 days, and a +25:00 offset.
    const char* queries[] = {
        "since=garbage",
        "until=2025-13-45",
        "since=2025-05-12T10:00&until=2025-05-12T09:00",
        "since=2025-01-01&until=2025-03-01",
        "since=2025-05-12T08:00:00%2B25:00",
    };
    // Both endpoints must refuse every query with 400 and an error text.
    for (const char* path : {"/api/yield?", "/api/duplicates?"}) {
        for (const char* query : queries) {
            SCOPED_TRACE(std::string(path) + query);
            const HttpReply reply = Floor().Get(std::string(path) + query);
            EXPECT_EQ(reply.status, 400);
            const json body = reply.Json();
            ASSERT_TRUE(body.contains("error")) << reply.body;
            // Cyrillic letters are two bytes from 0xD0 in UTF-8.
            EXPECT_NE(body["error"].get<std::string>().find('\xD0'), std::string::npos) << reply.body;
        }
    }
    // A range of exactly 31 days, an empty one and an unencoded '+' are fine.
    EXPECT_EQ(Floor().Get("/api/yield?since=2025-01-01&until=2025-01-31").status, 200);
    EXPECT_EQ(Floor().Get("/api/yield?since=2025-01-01T00:00&until=2025-01-01T00:00").status, 200);
    EXPECT_EQ(
        Floor().Get("/api/yield?since=2025-05-12T08:00:00+03:00&until=2025-05-12T20:00:00+03:00").status,
        200);
}

TEST_F(FloorApiTest, AKitsHistoryHasEveryRecordOfItsImeiOldestFirst) {
    // Until a record is sent the records table does not exist, and the lookup answers 404.
    EXPECT_EQ(Floor().Get("/api/kit/358476110000001").status, 404) << "no records table yet";
    KitRecord test = SampleRecord(0);
    KitRecord program = SampleRecord(4);
    program.imei = test.imei;
    KitRecord retest = SampleRecord(3);
    retest.imei = test.imei;
    KitRecord other = SampleRecord(1);
    // The records are sent out of order, but the reply must list test, retest and program for the
    // shared IMEI and leave out other.
    Send({retest, other, test, program});
    const HttpReply reply = Floor().Get("/api/kit/" + test.imei);
    ASSERT_EQ(reply.status, 200) << reply.body;
    std::string expected = "[";
    // The expected body is each record's AppendJsonLine with its trailing newline removed, joined
    // by commas, compared byte for byte.
    for (const KitRecord* r : {&test, &retest, &program}) {
        if (expected.size() > 1)
            expected += ',';
        AppendJsonLine(expected, *r);
        expected.pop_back();
    }
    EXPECT_EQ(reply.body, expected + "]");
    // Each object carries one field per record column.
    EXPECT_EQ(reply.Json()[0].size(), kRecordColumns.size());

    struct Case {
        std::string imei;
        // 5 digits, 16 digits, a letter and a leading encoded space are refused with 400; a
        // well-formed 15-digit IMEI with no records gets 404; every one carries an error field.
        int status;
    } cases[] = {{"12345", 400},
                 {"3584761100000011", 400},
                 {"35847611000000a", 400},
                 {"%20358476110000", 400},
                 {"358476119999999", 404}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.imei);
        const HttpReply r = Floor().Get("/api/kit/" + c.imei);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.Json().contains("error")) << r.body;
    }
}

TEST_F(FloorApiTest, StandsAreListedWithPresenceDriftAndTheirTextsEscaped) {
    PgConnection c;
    std::string error;
    ASSERT_TRUE(c.Connect(db_->Url(), PgDeadline(30000), &error)) << error;
    ASSERT_TRUE(c.Exec(kStandStatusTable, PgDeadline(30000), &error)) << error;
    // a keeps every default field, which the checks below read as host line-pc1, current 120.5 and
    // kit 1001.
    StandStatus a;
    StandStatus b;
    b.host = "line-pc2";
    b.stand = 2;
    b.stateText = "<img src=x onerror=alert(1)>";
    b.testChecksum = "FFFF";
    StandStatus silent;
    silent.host = "line-pc3";
    silent.stand = 3;
    silent.ageSeconds = 60;
    StandStatus gone;
    gone.host = "line-pc4";
    // Gone is eight days old and is left out of the list, so only three stands come back.
    gone.ageSeconds = 8 * 24 * 3600;
    for (const StandStatus* s : {&a, &b, &silent, &gone})
        WriteStandStatus(c, *s);

    const HttpReply reply = Floor().Get("/api/stands");
    ASSERT_EQ(reply.status, 200);
    // The JSON text must not carry markup as written, yet decoding it must still give back b's
    // exact state text.
    EXPECT_EQ(reply.body.find("<img"), std::string::npos) << "markup travels escaped";
    const json stands = reply.Json();
    ASSERT_EQ(stands.size(), 3u) << reply.body;
    EXPECT_EQ(stands[0]["host"], "line-pc1");
    EXPECT_EQ(stands[1]["state_text"], b.stateText);
    EXPECT_EQ(stands[0]["online"], true);
    // Silent, 60 s old, is offline, and its last_seen must be within 30 s of a minute ago.
    EXPECT_EQ(stands[2]["online"], false);
    int64_t seen = 0;
    EXPECT_TRUE(ParseIsoTime(stands[2]["last_seen"].get<std::string>(), seen));
    EXPECT_NEAR(static_cast<double>(NowMs() - seen), 60000, 30000);
    EXPECT_EQ(stands[0]["current_ma"], 120.5);
    EXPECT_EQ(stands[0]["kit"], 1001);
    for (const json& s : stands) {
        ASSERT_EQ(s["firmware"].size(), 3u);
        EXPECT_EQ(s["firmware"][0]["kind"], "test");
        // Only line-pc2 holds test checksum FFFF, so only its first firmware entry is marked as
        // drift.
        EXPECT_EQ(s["firmware"][0]["drift"], s["host"] == "line-pc2") << s.dump();
        EXPECT_EQ(s["firmware"][1]["drift"], false);
    }
}

TEST(FloorDrift, TheChecksumMostStandsHoldIsTheLines) {
    // MarkDrift looks only at firmware[2] here. It marks a stand whose checksum differs from the
    // one most stands hold; a tie leaves every stand unmarked, and an empty checksum is neither
    // counted nor marked.
    struct Case {
        std::vector<std::string> checksums;
        std::vector<bool> drift;
    } cases[] = {
        {{"AA", "AA", "BB"}, {false, false, true}},
        {{"AA", "BB"}, {false, false}},                        // a tie names no line's checksum
        {{"AA", "", "BB", "BB"}, {true, false, false, false}}, // unknown is neither counted nor marked
        {{"AA"}, {false}},
    };
    for (const Case& c : cases) {
        std::vector<StandRow> stands(c.checksums.size());
        for (size_t i = 0; i < stands.size(); ++i)
            stands[i].firmware[2].checksum = c.checksums[i];
        MarkDrift(stands);
        for (size_t i = 0; i < stands.size(); ++i)
            EXPECT_EQ(stands[i].firmware[2].drift, c.drift[i])
                << "stand " << i << " of " << c.checksums.size();
    }
}

TEST_F(FloorApiTest, ARoleThatCanWriteIsWarnedAboutAndAReadOnlyOneServes) {
    Send({SampleRecord(0)});
    PgConnection c;
    std::string error;
    ASSERT_TRUE(c.Connect(db_->Url(), PgDeadline(30000), &error)) << error;
    ASSERT_TRUE(c.Exec(kStandStatusTable, PgDeadline(30000), &error)) << error;
    WriteStandStatus(c, StandStatus{});
    // The fixture's role can write, and kelvo-floor must warn about it on stderr.
    EXPECT_NE(Floor().Stderr().find("warning"), std::string::npos);

    // The pid in the name keeps roles from test runs that share one server apart.
    const std::string role = "floor_reader_" + std::to_string(::getpid());
    PgQuery(TestServerUrl(), "CREATE ROLE " + role + " LOGIN");
    ASSERT_TRUE(c.Exec("GRANT SELECT ON kit_records, stand_status TO " + role, PgDeadline(30000), &error))
        << error;
    std::string url = db_->Url();
    // Puts the role name in place of the user between "://" and '@' in the database URL.
    url.replace(url.find("://") + 3, url.find('@') - url.find("://") - 3, role);
    {
        FloorProcess reader(url);
        EXPECT_EQ(reader.Get("/api/stands").Json().size(), 1u);
        EXPECT_EQ(reader.Get("/api/kit/" + SampleRecord(0).imei).status, 200);
        // Date-only bounds must also be accepted, and the one sample record counted.
        EXPECT_EQ(reader.Get("/api/yield?since=2025-05-12&until=2025-05-13").Json()["tests"], 1);
        EXPECT_EQ(reader.Stop(), 0);
        EXPECT_EQ(reader.Stderr().find("warning"), std::string::npos) << reader.Stderr();
    }
    // PostgreSQL will not drop a role that still holds privileges. So the connection, kelvo-floor
    // and the database go first, which also removes the role's grants.
    c.Close();
    floor_.reset();
    db_.reset();
    PgQuery(TestServerUrl(), "DROP ROLE " + role);
}

TEST(FloorOptionsTest, ArgumentsItCannotTakeEndItWithUsage) {
    // Every argument set here must make kelvo-floor exit with status 2; std::system returns a wait
    // status, decoded by WIFEXITED and WEXITSTATUS.
    for (const char* args : {"--listen nowhere", "--listen 127.0.0.1:99999", "--shifts 25:00",
                             "--shifts 08:00,x", "--port 80", "--url"}) {
        SCOPED_TRACE(args);
        const std::string command = std::string(KELVO_FLOOR) + " " + args + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
    }
}

} // namespace
} // namespace kelvo::test
