// From the states the window presents to records: which changes end a step,
// what the record says, and how a passed test is completed by its IMEI and
// its labels.
#include "records/StepRecorder.h"
#include "records/IsoTime.h"
#include "records/ScopedTimeZone.h"

#include <gtest/gtest.h>

namespace kelvo::test {
namespace {

// Builds the status the window presents for one state. Only state, fault mask and current vary
// between calls; the zero-current reading, stand number and stand version stay fixed, so the
// parameterized test can check them for every case.
StepStatus At(int state, uint32_t mask = 0, int current = 120) {
    StepStatus s;
    s.state = state;
    s.faultMask = mask;
    s.current = current;
    s.current0 = 48;
    s.stand = 3;
    s.standVersion = "v2.15";
    return s;
}

// One state change in a sequence: the state entered, its fault mask, and an offset that the test
// adds to both clocks passed to EnterState.
struct Enter {
    int state;
    uint32_t mask;
    int64_t atMs; // since the start of the sequence
};

// One parameter row: the states in order, then what the single record must hold. When gives is
// false, the other fields stay at empty values and are not checked.
struct SequenceCase {
    const char* name;
    std::vector<Enter> states;
    // The one record the sequence gives, or none.
    bool gives;
    const char* kind;
    const char* result;
    int state;
    const char* failures;
    // Seconds as the record carries them, or nullopt when the recorder saw no start of the step
    // and so has nothing to measure from.
    std::optional<double> duration;
};

// Names each parameterized case by its name field in the test output instead of dumping the
// struct's bytes.
void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << c.name;
}

class StepSequence : public ::testing::TestWithParam<SequenceCase> {};

// Feeds each state to one recorder in order and collects every record returned. A case must yield
// exactly one record or none, so a sequence that closed two steps fails the size check.
TEST_P(StepSequence, GivesTheRecordOfTheStepItEnds) {
    const SequenceCase& c = GetParam();
    // Copy number 2 and this host name are checked on the record below, showing that the recorder
    // stamps them from its constructor.
    StepRecorder recorder(2, "stand-pc");
    // Base of the wall clock for record times. The second clock starts at 5000, and both clocks
    // advance by the same atMs, so durations come out the same whichever clock the recorder
    // measures with.
    const int64_t wall = 1747040400000;
    std::vector<KitRecord> records;
    for (const Enter& e : c.states)
        if (auto r = recorder.EnterState(At(e.state, e.mask), wall + e.atMs, 5000 + e.atMs))
            records.push_back(*r);
    if (!c.gives) {
        EXPECT_TRUE(records.empty());
        return;
    }
    // The assertion stops the case before records[0] is read if no record came.
    ASSERT_EQ(records.size(), 1u);
    const KitRecord& r = records[0];
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(r.failures, c.failures);
    // Durations are tenths of a second from the start state to the end state. For example, 3149 -
    // 100 = 3049 ms gives 3.0, 1234 ms gives 1.2, and 7050 ms gives 7.1.
    EXPECT_EQ(r.durationS, c.duration);
    int64_t ms = 0;
    // The record time must be text that ParseIsoTime accepts, and it must read back to the wall
    // time of the last state, the one that closed the step.
    ASSERT_TRUE(ParseIsoTime(r.time, ms)) << r.time;
    EXPECT_EQ(ms, wall + c.states.back().atMs) << "the time of the end";
    // The id is checked only for its length of 36 characters.
    EXPECT_EQ(r.id.size(), 36u);
    EXPECT_EQ(r.stand, 3);
    EXPECT_EQ(r.standVersion, "v2.15");
    EXPECT_EQ(r.copy, 2);
    EXPECT_EQ(r.host, "stand-pc");
    EXPECT_EQ(r.currentMa, 120);
    EXPECT_EQ(r.current0Ma, 48);
    // A new record has no IMEI, kit or label; these are filled in later through ImeiRead and
    // LabelsPrinted.
    EXPECT_EQ(r.imei, "");
    EXPECT_EQ(r.kit, "");
    EXPECT_EQ(r.label, "");
}

// Sub-test faults name one code per set mask bit, lowest bit first. For example, 0x21 sets bits 0
// and 5 and gives E1 E6, while bits 1, 12 and 22 give E2 ED EN. A mask on a state with fixed
// failure text, an empty mask, or only bits past the named ones all fall back to the state's own
// text. States 255, 254, 32 and 33 close no step, and a final state seen first gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, StepSequence,
    ::testing::Values(
        SequenceCase{"test firmware programmed",
                     {{255, 0, 0}, {0, 0, 100}, {19, 0, 3149}},
                     true,
                     "program",
                     "passed",
                     19,
                     "",
                     3.0},
        SequenceCase{
            "main firmware programmed", {{13, 0, 0}, {19, 0, 2960}}, true, "program", "passed", 19, "", 3.0},
        SequenceCase{"bootloader, supply fault",
                     {{14, 0, 0}, {1, 0, 1234}},
                     true,
                     "program",
                     "failed",
                     1,
                     "Большой ток",
                     1.2},
        SequenceCase{"programming fault with a mask is still its text",
                     {{0, 0, 0}, {9, 0x3, 500}},
                     true,
                     "program",
                     "failed",
                     9,
                     "Нет программы",
                     0.5},
        SequenceCase{"test with two sub-test faults",
                     {{20, 0, 0}, {26, 0x21, 7050}},
                     true,
                     "test",
                     "failed",
                     26,
                     "E1 E6",
                     7.1},
        SequenceCase{"sub-tests in bit order, past the digits",
                     {{20, 0, 0}, {24, (1u << 22) | (1u << 12) | 2, 10}},
                     true,
                     "test",
                     "failed",
                     24,
                     "E2 ED EN",
                     0.0},
        SequenceCase{"failure without a mask",
                     {{20, 0, 0}, {22, 0, 2000}},
                     true,
                     "test",
                     "failed",
                     22,
                     "Нет ответа",
                     2.0},
        SequenceCase{"masked state with an empty mask",
                     {{20, 0, 0}, {26, 0, 100}},
                     true,
                     "test",
                     "failed",
                     26,
                     "Ошибка звук",
                     0.1},
        SequenceCase{"bits past the sub-tests name none",
                     {{20, 0, 0}, {24, 0x80000000u, 100}},
                     true,
                     "test",
                     "failed",
                     24,
                     "Плата неисправна",
                     0.1},
        SequenceCase{"operator stopped the test",
                     {{20, 0, 0}, {30, 0, 100}},
                     true,
                     "test",
                     "failed",
                     30,
                     "Тест прерван оператором",
                     0.1},
        SequenceCase{"passed test", {{20, 0, 0}, {31, 0, 9000}}, true, "test", "passed", 31, "", 9.0},
        SequenceCase{"end seen without its start",
                     {{255, 0, 0}, {31, 0, 100}},
                     true,
                     "test",
                     "passed",
                     31,
                     "",
                     std::nullopt},
        SequenceCase{"stand already in a final state when watching starts",
                     {{31, 0, 0}},
                     false,
                     "",
                     "",
                     0,
                     "",
                     std::nullopt},
        SequenceCase{"restart in a programming fault, then a new test",
                     {{7, 0, 0}, {20, 0, 100}, {31, 0, 4100}},
                     true,
                     "test",
                     "passed",
                     31,
                     "",
                     4.0},
        SequenceCase{"a test that never ends",
                     {{20, 0, 0}, {255, 0, 100}, {254, 0, 200}},
                     false,
                     "",
                     "",
                     0,
                     "",
                     std::nullopt},
        SequenceCase{"programming that never ends",
                     {{0, 0, 0}, {13, 0, 100}, {255, 0, 200}},
                     false,
                     "",
                     "",
                     0,
                     "",
                     std::nullopt},
        SequenceCase{
            "current control is no step", {{32, 0, 0}, {33, 0, 100}}, false, "", "", 0, "", std::nullopt}));

// A passed test stays open after its record is returned. ImeiRead and LabelsPrinted each return
// that same record, updated, until state 20 begins another test.
TEST(StepRecorder, PassedTestIsCompletedByItsImeiAndLabelsUntilTheNextTest) {
    StepRecorder recorder(0, "pc");
    recorder.EnterState(At(20), 1000, 1000);
    const std::optional<KitRecord> passed = recorder.EnterState(At(31), 2000, 2000);
    ASSERT_TRUE(passed);
    // Labels are refused before an IMEI is known, even when the IMEI given is the right one.
    EXPECT_FALSE(recorder.LabelsPrinted("358476114357612", "000041", "printed")) << "no IMEI yet";

    // ImeiRead returns the open test's record with the IMEI filled in; the id check shows it is
    // that record, not a new one.
    std::optional<KitRecord> r = recorder.ImeiRead("358476114357612");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->id, passed->id) << "the same record, completed";
    EXPECT_EQ(r->imei, "358476114357612");

    // An empty outcome changes nothing and returns nothing, and an IMEI other than the one read is
    // refused.
    EXPECT_FALSE(recorder.LabelsPrinted("358476114357612", "000041", "")) << "nothing printed";
    EXPECT_FALSE(recorder.LabelsPrinted("111111111111111", "000041", "printed")) << "another board's print";
    // A failed print still completes the record, and the outcome text is stored as given.
    r = recorder.LabelsPrinted("358476114357612", "000041", "failed: no paper");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kit, "000041");
    EXPECT_EQ(r->label, "failed: no paper");
    // A second print with a new kit replaces both kit and label, while time and duration stay as
    // the test step set them.
    r = recorder.LabelsPrinted("358476114357612", "000042", "printed");
    ASSERT_TRUE(r) << "a reprint replaces the outcome";
    EXPECT_EQ(r->kit, "000042");
    EXPECT_EQ(r->label, "printed");
    EXPECT_EQ(r->time, passed->time);
    EXPECT_EQ(r->durationS, passed->durationS);

    // Programming the main firmware after the pass keeps the test open.
    EXPECT_TRUE(recorder.EnterState(At(13), 3000, 3000) == std::nullopt);
    // Entering 19 closes a programming step and returns its record, yet the label call after it
    // still succeeds, so the programming record does not replace the open test.
    EXPECT_TRUE(recorder.EnterState(At(19), 4000, 4000));
    EXPECT_TRUE(recorder.LabelsPrinted("358476114357612", "000043", "printed"));

    // Entering 20 starts a new test and closes the old one: OpenTest becomes false and any
    // ImeiRead returns nothing.
    recorder.EnterState(At(20), 5000, 5000);
    EXPECT_FALSE(recorder.OpenTest());
    EXPECT_FALSE(recorder.ImeiRead("358476114357613")) << "a new test closed the old one";
}

// A failed test closes the open passed test. After state 26 with mask bit 0, reached straight from
// the pass, ImeiRead finds no record to complete.
TEST(StepRecorder, FailedTestLeavesNothingOpen) {
    StepRecorder recorder(0, "pc");
    recorder.EnterState(At(20), 1000, 1000);
    recorder.EnterState(At(31), 2000, 2000);
    recorder.EnterState(At(26, 1), 3000, 3000);
    EXPECT_FALSE(recorder.ImeiRead("358476114357612"));
}

// Errors take priority over the count. With any error, the text is 'failed: ' followed by the
// errors joined with '; '. Otherwise a non-zero count gives 'printed' and zero gives an empty
// string.
TEST(LabelOutcomeText, IsPrintedFailedOrNothing) {
    EXPECT_EQ(LabelOutcomeText(2, {}), "printed");
    EXPECT_EQ(LabelOutcomeText(0, {}), "") << "an empty print list prints nothing";
    EXPECT_EQ(LabelOutcomeText(1, {"принтер не найден"}), "failed: принтер не найден");
    EXPECT_EQ(LabelOutcomeText(0, {"a", "b"}), "failed: a; b");
}

// The stored time is in UTC, marked Z. Under the zone set here it is shown three hours later, in
// day.month.year form, together with the stand and kit of the earlier record.
TEST(DuplicateImeiLine, NamesTheEarlierTestInThisPcsTime) {
    const ScopedTimeZone moscow("MSK-3");
    KitRecord earlier;
    earlier.imei = "358476114357612";
    earlier.time = "2025-05-12T06:04:05.678Z";
    earlier.stand = 7;
    earlier.kit = "000041";
    EXPECT_EQ(DuplicateImeiLine(earlier),
              "Повторный IMEI: 358476114357612 уже проверялся 12.05.2025 09:04:05, стенд 7, НК 000041");
}

} // namespace
} // namespace kelvo::test
