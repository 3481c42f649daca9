// The factory database counts a period itself: its figures equal the shift
// report's own count of the same records, in a time zone whose hours are not
// the server's; by stand; the IMEIs tested twice.
#include "records/CentralStats.h"
#include "records/CentralStore.h"
#include "records/PgTestServer.h"
#include "records/RecordSamples.h"
#include "records/ScopedTimeZone.h"

#include <gtest/gtest.h>

namespace kelvo::test {
namespace {

class CentralStatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_SKIP_WITHOUT_PG();
        db = std::make_unique<PgTestDatabase>();
        std::string error;
        ASSERT_TRUE(conn.Connect(db->Url(), PgDeadline(30000), &error)) << error;
    }
    void Put(const std::vector<KitRecord>& records) {
        CentralStore central(db->Url());
        std::string error;
        ASSERT_TRUE(central.Upsert(records, PgDeadline(30000), &error)) << error;
    }
    // What the shift report counts of the records itself.
    static ShiftStats Counted(const std::vector<KitRecord>& records, const TimeRange& range) {
        StatsBuilder builder;
        for (const KitRecord& r : records) {
            int64_t ms = 0;
            if (ParseIsoTime(r.time, ms) && ms >= range.fromMs && ms < range.toMs)
                builder.Add(r);
        }
        return builder.Finish(range.fromMs, range.toMs);
    }

    std::unique_ptr<PgTestDatabase> db;
    PgConnection conn;
};

// Every 7 minutes from 05:00 UTC for ten hours, in a zone half an hour off
// the whole hours: failures by sub-test, by a state's text and by a state
// alone; programming runs; four stands.
std::vector<KitRecord> Shift() {
    const int64_t start = 1747026000000; // 2025-05-12 05:00 UTC
    const char* failures[] = {"E1 E6", "E6", "Большой ток", "", "E7 E1", "EZ"};
    std::vector<KitRecord> records;
    for (int i = 0; i < 86; ++i) {
        KitRecord r = SampleRecord(i, start);
        r.time = LocalIsoTime(start + int64_t{i} * 7 * 60000);
        if (r.result == kResultFailed) {
            r.failures = failures[(i / 3) % 6];
            r.state = r.failures.empty() ? 23 : 26;
        }
        records.push_back(r);
    }
    return records;
}

TEST_F(CentralStatsTest, CountsEqualTheShiftReportsOwnCountInAnyTimeZone) {
    const ScopedTimeZone india("IST-5:30");
    const std::vector<KitRecord> records = Shift();
    Put(records);
    CentralStats stats(conn);
    const int64_t start = 1747026000000;
    const TimeRange ranges[] = {
        {start, start + 10 * 3600000},                        // everything
        {start + 2 * 3600000 + 1800000, start + 6 * 3600000}, // a shift from a local whole hour
        {start - 3600000, start},                             // nothing
        {},                                                   // open
    };
    for (const TimeRange& range : ranges) {
        ShiftStats server;
        std::string error;
        ASSERT_TRUE(stats.Count(range, std::nullopt, PgDeadline(30000), server, &error)) << error;
        const ShiftStats own = Counted(records, range);
        EXPECT_EQ(server.tests, own.tests) << range.fromMs;
        EXPECT_EQ(server.programs, own.programs) << range.fromMs;
        EXPECT_EQ(server.failures, own.failures) << range.fromMs;
        EXPECT_EQ(server.perHour, own.perHour) << range.fromMs;
    }
    ShiftStats whole;
    ASSERT_TRUE(stats.Count(ranges[0], std::nullopt, PgDeadline(30000), whole, nullptr));
    EXPECT_GT(whole.failures.size(), 3u);
    EXPECT_EQ(whole.perHour.size(), 11u) << "local hours 10:30 to 20:30 touch eleven of them";

    std::vector<KitRecord> two;
    for (const KitRecord& r : records)
        if (r.stand == 2)
            two.push_back(r);
    ShiftStats stand;
    ASSERT_TRUE(stats.Count(ranges[0], 2, PgDeadline(30000), stand, nullptr));
    EXPECT_EQ(stand, Counted(two, ranges[0]));
}

// A test a millisecond before a quarter hour belongs to the quarter before:
// in a zone 45 minutes off the whole hours, that decides its local hour.
TEST_F(CentralStatsTest, TestsAtTheEdgeOfAQuarterHourFallInTheirOwnLocalHour) {
    const ScopedTimeZone nepal("NPT-5:45");
    const int64_t start = 1747026000000; // 2025-05-12 05:00 UTC
    std::vector<KitRecord> records;
    for (int quarter = 1; quarter <= 16; ++quarter)
        for (const int64_t offsetMs : {-1, 0, 1}) {
            KitRecord r = SampleRecord(static_cast<int>(records.size()) * 5, start);
            r.time = LocalIsoTime(start + quarter * 900000 + offsetMs);
            r.result = offsetMs < 0 ? kResultFailed : kResultPassed;
            records.push_back(r);
        }
    Put(records);
    const TimeRange range{start, start + 5 * 3600000};
    ShiftStats server;
    std::string error;
    ASSERT_TRUE(CentralStats(conn).Count(range, std::nullopt, PgDeadline(30000), server, &error)) << error;
    const ShiftStats own = Counted(records, range);
    EXPECT_EQ(server.perHour, own.perHour);
    EXPECT_EQ(server.tests, own.tests);
}

TEST_F(CentralStatsTest, CountsByStand) {
    const std::vector<KitRecord> records = Shift();
    Put(records);
    std::vector<StandYield> stands;
    std::string error;
    ASSERT_TRUE(CentralStats(conn).CountByStand({}, PgDeadline(30000), stands, &error)) << error;
    ASSERT_EQ(stands.size(), 4u);
    for (const StandYield& y : stands) {
        std::vector<KitRecord> own;
        for (const KitRecord& r : records)
            if (r.stand == y.stand)
                own.push_back(r);
        const ShiftStats counted = Counted(own, {});
        EXPECT_EQ(y.tests, counted.tests) << y.stand;
        EXPECT_EQ(y.programs, counted.programs) << y.stand;
    }
}

TEST_F(CentralStatsTest, DuplicatesAreTheImeisOfThePeriodTestedMoreThanOnce) {
    const int64_t start = 1747026000000;
    std::vector<KitRecord> records;
    const auto test = [&](const char* imei, int minute, int stand, const char* kind = kKindTest) {
        KitRecord r = SampleRecord(0, start);
        r.time = LocalIsoTime(start + int64_t{minute} * 60000);
        r.imei = imei;
        r.stand = stand;
        r.kind = kind;
        records.push_back(r);
    };
    test("358476110000001", -600, 3); // before the period, again in it
    test("358476110000001", 10, 1);
    test("358476110000002", 20, 2); // twice in it
    test("358476110000002", 30, 2);
    test("358476110000003", 40, 1); // once
    test("358476110000004", 50, 1); // once in it, again after it
    test("358476110000004", 900, 1);
    test("358476110000005", 60, 1, kKindProgram); // a programming run is no test
    test("358476110000005", 70, 1);
    Put(records);
    std::vector<DuplicateImei> found;
    std::string error;
    const TimeRange period{start, start + 12 * 3600000};
    ASSERT_TRUE(CentralStats(conn).Duplicates(period, 100, PgDeadline(30000), found, &error)) << error;
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].imei, "358476110000002");
    EXPECT_EQ(found[0].tests, 2);
    EXPECT_EQ(found[0].stands, std::vector<int>{2});
    EXPECT_EQ(found[1].imei, "358476110000001");
    EXPECT_EQ(found[1].firstMs, start - 600 * 60000);
    EXPECT_EQ(found[1].lastMs, start + 10 * 60000);
    EXPECT_EQ(found[1].stands, (std::vector<int>{1, 3}));
    ASSERT_TRUE(CentralStats(conn).Duplicates(period, 1, PgDeadline(30000), found, nullptr));
    EXPECT_EQ(found.size(), 1u);
}

} // namespace
} // namespace kelvo::test
