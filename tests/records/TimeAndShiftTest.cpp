// Record times, shifts and what a range of records says about the yield.
#include "records/IsoTime.h"
#include "records/RecordSamples.h"
#include "records/ScopedTimeZone.h"
#include "records/ShiftStats.h"
#include "records/ShiftTimes.h"

#include <gtest/gtest.h>

namespace kelvo::test {
namespace {

constexpr int64_t kNineUtc = 1747040400000; // 2025-05-12T09:00:00Z, a Monday

// LocalIsoTime writes the local time in the current zone, with milliseconds and the zone's offset
// as ±hh:mm, and ParseIsoTime reads that text back to the same instant. The cases cover a positive
// offset, zero, a half-hour negative offset, and one zone in both summer time and standard time
// 120 days earlier.
TEST(IsoTime, LocalTimesCarryTheirOffsetAndMillisecondsAndReadBack) {
    struct Case {
        const char* tz;
        int64_t ms;
        const char* text;
    };
    for (const Case& c :
         {Case{"MSK-3", kNineUtc + 5, "2025-05-12T12:00:00.005+03:00"},
          Case{"UTC0", kNineUtc + 999, "2025-05-12T09:00:00.999+00:00"},
          Case{"NST3:30", kNineUtc, "2025-05-12T05:30:00.000-03:30"},
          Case{"EST5EDT,M3.2.0,M11.1.0", kNineUtc, "2025-05-12T05:00:00.000-04:00"},
          Case{"EST5EDT,M3.2.0,M11.1.0", kNineUtc - 120LL * 86400000, "2025-01-12T04:00:00.000-05:00"}}) {
        // ScopedTimeZone sets the zone for this iteration only, so each case is formatted under
        // its own rule.
        const ScopedTimeZone zone(c.tz);
        EXPECT_EQ(LocalIsoTime(c.ms), c.text) << c.tz;
        int64_t back = 0;
        ASSERT_TRUE(ParseIsoTime(c.text, back)) << c.text;
        EXPECT_EQ(back, c.ms) << c.text;
    }
}

// Accepted: a trailing Z, a space instead of T, a one-digit fraction read as tenths (.5 is 500
// ms), and an offset without a colon. Refused: no zone at all, a date alone, month 13, hour 24,
// text after the zone, and an empty string.
TEST(IsoTime, ReadsTheFormsOfTheStandardThatRecordsUseAndNothingElse) {
    struct Case {
        const char* text;
        bool ok;
        int64_t ms;
    };
    for (const Case& c : {Case{"2025-05-12T09:00:00Z", true, kNineUtc},
                          Case{"2025-05-12 12:00:00.5+03:00", true, kNineUtc + 500},
                          Case{"2025-05-12T12:00:00+0300", true, kNineUtc},
                          Case{"2025-05-12T09:00:00", false, 0}, Case{"2025-05-12", false, 0},
                          Case{"2025-13-12T09:00:00Z", false, 0}, Case{"2025-05-12T24:00:00Z", false, 0},
                          Case{"2025-05-12T09:00:00Zjunk", false, 0}, Case{"", false, 0}}) {
        int64_t ms = 0;
        EXPECT_EQ(ParseIsoTime(c.text, ms), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ms, c.ms) << c.text;
        }
    }
}

// ParseLocalTime reads a local time with no zone mark. A date alone sets dateOnly and means local
// midnight, which is twelve hours before local noon.
TEST(IsoTime, CommandLineTimesAreLocalAndDisplayTimesFollowThisPc) {
    const ScopedTimeZone moscow("MSK-3");
    int64_t ms = 0;
    bool dateOnly = false;
    ASSERT_TRUE(ParseLocalTime("2025-05-12T12:00", ms, dateOnly));
    EXPECT_EQ(ms, kNineUtc);
    EXPECT_FALSE(dateOnly);
    ASSERT_TRUE(ParseLocalTime("2025-05-12", ms, dateOnly));
    EXPECT_TRUE(dateOnly);
    EXPECT_EQ(ms, kNineUtc - 12 * 3600000);
    // NextLocalMidnight gives the midnight after a moment: 5 ms past midnight yields the next
    // midnight, 24 hours later.
    EXPECT_EQ(NextLocalMidnight(ms + 5), kNineUtc + 12 * 3600000);
    // Refused: dates written day first, an hour without minutes, a zone suffix, and words.
    for (const char* bad : {"12.05.2025", "2025-05-12T12", "2025-05-12T12:00Z", "tomorrow"})
        EXPECT_FALSE(ParseLocalTime(bad, ms, dateOnly)) << bad;
    // DisplayTime shows local time. 3723000 ms is 1 h 2 min 3 s past the base, which reads
    // 12:00:00 locally in this zone, giving 13:02:03.
    EXPECT_EQ(DisplayTime(kNineUtc + 3723000), "12.05.2025 13:02:03");
}

// ParseShiftStarts turns hh:mm items into minutes since midnight, so 08:00 gives 480 and 20:00
// gives 1200.
TEST(ShiftTimes, StartsAreReadLeniently) {
    EXPECT_EQ(ParseShiftStarts("08:00,20:00"), (std::vector<int>{480, 1200}));
    // Spaces are trimmed, a one-digit hour is accepted, the list is sorted, and 8:00 given twice
    // counts once.
    EXPECT_EQ(ParseShiftStarts(" 20:00 , 8:00,08:00"), (std::vector<int>{480, 1200})) << "sorted, once each";
    EXPECT_EQ(ParseShiftStarts("07:30,15:30,23:30"), (std::vector<int>{450, 930, 1410}));
    // 25:00 and x are dropped while 06:00 is kept; the default list applies only when no item is
    // left.
    EXPECT_EQ(ParseShiftStarts("06:00,25:00,x"), (std::vector<int>{360})) << "unreadable items left out";
    EXPECT_EQ(ParseShiftStarts(""), (std::vector<int>{480, 1200})) << "nothing readable: the default";
    EXPECT_EQ(ShiftStartText(450), "07:30");
}

// ShiftAt gives the shift that contains a moment, or with back n the shift n places earlier. A
// shift includes its start but not its end, so 08:00 opens the day shift and 19:59 is still in it,
// while 03:00 belongs to the night shift that began at 20:00 the day before. From 03:00, back 1 is
// the previous day shift and back 3 is the day shift two days earlier.
TEST(ShiftTimes, TheShiftHoldingAMomentAndTheOneBefore) {
    const ScopedTimeZone moscow("MSK-3");
    const std::vector<int> starts = ParseShiftStarts("08:00,20:00");
    // Builds local wall times in the zone set above, so the expected edges are local shift starts.
    const auto local = [](int day, int h, int m) { return LocalTimeMs(2025, 5, day, h, m); };
    struct Case {
        int64_t at;
        int back;
        int64_t from, to;
    };
    for (const Case& c : {Case{local(12, 8, 0), 0, local(12, 8, 0), local(12, 20, 0)},
                          Case{local(12, 19, 59), 0, local(12, 8, 0), local(12, 20, 0)},
                          Case{local(12, 3, 0), 0, local(11, 20, 0), local(12, 8, 0)},
                          Case{local(12, 23, 0), 0, local(12, 20, 0), local(13, 8, 0)},
                          Case{local(12, 10, 0), 1, local(11, 20, 0), local(12, 8, 0)},
                          Case{local(12, 3, 0), 1, local(11, 8, 0), local(11, 20, 0)},
                          Case{local(12, 3, 0), 3, local(10, 8, 0), local(10, 20, 0)}}) {
        const TimeRange r = ShiftAt(c.at, starts, c.back);
        EXPECT_EQ(r.fromMs, c.from) << DisplayTime(c.at) << " back " << c.back << ": "
                                    << DisplayTime(r.fromMs);
        EXPECT_EQ(r.toMs, c.to) << DisplayTime(c.at) << " back " << c.back << ": " << DisplayTime(r.toMs);
    }
    // Without a back argument, the current shift is given. A single start makes each shift end at
    // the same time the next day, so 03:00 falls in the shift that began at 06:00 the day before.
    const TimeRange day = ShiftAt(local(12, 3, 0), ParseShiftStarts("06:00"));
    EXPECT_EQ(day.fromMs, local(11, 6, 0)) << "one shift a day runs 24 hours";
    EXPECT_EQ(day.toMs, local(12, 6, 0));
}

// Records go in through StatsBuilder::Add, and Finish counts those inside the given range. Test
// steps and programming steps are counted separately, and only test failures are ranked.
TEST(ShiftStats, CountsBothStepsAndRanksTheTestFailures) {
    const ScopedTimeZone moscow("MSK-3");
    StatsBuilder b;
    // Each record is a sample with its kind, result, state, failures, and a time some minutes
    // after the base, written as local ISO text in the same form the recorder writes.
    const auto add = [&](const char* kind, const char* result, int state, const char* failures, int minute) {
        KitRecord r = SampleRecord(0);
        r.kind = kind;
        r.result = result;
        r.state = state;
        r.failures = failures;
        r.time = LocalIsoTime(kNineUtc + int64_t{minute} * 60000);
        b.Add(r);
    };
    add("test", "passed", 31, "", 0);
    add("test", "failed", 26, "E1 E6", 10);
    add("test", "failed", 24, "E6", 70);
    add("test", "failed", 22, "Нет ответа", 75);
    add("test", "failed", 26, "E6 EN", 80);
    add("test", "passed", 31, "", 190);
    add("program", "failed", 1, "Большой ток", 5);
    add("program", "passed", 19, "", 6);

    // The range runs from one hour before the base to four hours after it, five hours in all.
    const ShiftStats s = b.Finish(kNineUtc - 3600000, kNineUtc + 4 * 3600000);
    EXPECT_EQ(s.tests.total, 6);
    EXPECT_EQ(s.tests.passed, 2);
    EXPECT_EQ(s.tests.failed, 4);
    // Two passes out of six tests is 33.33 per cent, which the text below prints to one decimal.
    EXPECT_NEAR(s.tests.PassRate(), 33.33, 0.01);
    EXPECT_EQ(s.programs.total, 2);
    EXPECT_EQ(s.programs.passed, 1);
    // Each code in a failure list counts once per record, and E6 appears in three records. A
    // failure given as state text counts under its state number, 22 here. Programming failures are
    // left out. Ties with a count of one appear in the order 22, E1, EN.
    EXPECT_EQ(StatsText(s), "tests: 6\npassed: 2\nfailed: 4\npass rate: 33.3%\n"
                            "E6 - CAN: 3\n22 - Нет ответа: 1\nE1 - Вход: 1\nEN - Недоступна SIM карта: 1\n");

    // Every hour of the range, empty ones included, local hours.
    ASSERT_EQ(s.perHour.size(), 5u);
    EXPECT_EQ(DisplayTime(s.perHour[0].hourMs), "12.05.2025 11:00:00");
    // Hours are local, so the first bucket starts at 11:00 here. Bucket 1 holds the pass at minute
    // 0 and the failure at minute 10, bucket 2 holds the three failures from minutes 70 to 80, and
    // bucket 4 holds the pass at minute 190. The programming records at minutes 5 and 6 add
    // nothing to the hourly test counts.
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 1}, {0, 3}, {0, 0}, {1, 0}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(s.perHour[i].passed, expected[i].first) << i;
        EXPECT_EQ(s.perHour[i].failed, expected[i].second) << i;
    }
}

// An empty range with no records gives zero counts, a pass rate of 0.0, and no failure lines or
// hours.
TEST(ShiftStats, NothingToCountIsZeroNotADivisionByZero) {
    const ShiftStats s = StatsBuilder().Finish(0, 0);
    EXPECT_EQ(StatsText(s), "tests: 0\npassed: 0\nfailed: 0\npass rate: 0.0%\n");
    EXPECT_TRUE(s.perHour.empty());
}

} // namespace
} // namespace kelvo::test
