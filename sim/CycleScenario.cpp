/*
 * Hands out the stand's cycle one step at a time: Next takes steps from a queue and, when it is
 * empty, calls Plan, which queues the steps for the current phase and moves the phase on. A cycle
 * goes Start, ProgramTest, ProgramTestResult, Test, ProgramMain, ProgramMainResult, then back to
 * Start. A phase is skipped when the context's cycle flags lack its bit, and any failure returns
 * to Start. testPassed_ is set at Start and cleared by each failure, so main firmware is
 * programmed only after a cycle without failures. All random draws use the context's generator.
 */
#include "CycleScenario.h"

#include <array>

namespace kelvo {

namespace {

constexpr uint8_t kFlagTest = 0x01;
constexpr uint8_t kFlagProgramTest = 0x02;
constexpr uint8_t kFlagProgramMain = 0x04;
constexpr uint8_t kIdle = 255;
constexpr uint8_t kProgrammingTest = 0;
constexpr uint8_t kProgrammingMain = 13;
constexpr uint8_t kProgrammingOk = 19;
constexpr uint8_t kTesting = 20;
constexpr uint8_t kTestOk = 31;
constexpr uint8_t kLastStage = 10;
// Mask bits are drawn from 0 to kSubTests - 1, that is bits 0 to 22.
constexpr int kSubTests = 23;

// Board current while each test stage runs (index = stage).
constexpr std::array<uint16_t, kLastStage + 1> kStageCurrent = {0,   12,  85, 120, 150, 175,
                                                                140, 220, 95, 18,  130};

// Where a test fails for each failure state: the stage it happens at.
struct Failure {
    uint8_t state;
    uint8_t stage;
};
// Each failure state from 21 to 30 is paired with the stage at which the test stops.
constexpr std::array<Failure, 10> kFailures = {
    {{21, 4}, {22, 2}, {23, 3}, {24, 5}, {25, 6}, {26, 7}, {27, 8}, {28, 9}, {29, 10}, {30, 5}}};

ScenarioStep Step(uint8_t state, uint8_t stage, uint16_t current, uint32_t ms) {
    ScenarioStep s;
    s.state = state;
    s.stage = stage;
    s.current = current;
    s.mask = 0;
    s.durationMs = ms;
    return s;
}

} // namespace

CycleScenario::CycleScenario(double programFailRate, double testFailRate)
    : programFailRate_(programFailRate), testFailRate_(testFailRate) {}

void CycleScenario::Rewind() {
    phase_ = Phase::Start;
    queue_.clear();
}

bool CycleScenario::Chance(std::mt19937_64& random, double rate) {
    return std::uniform_real_distribution<double>(0.0, 1.0)(random) < rate;
}

std::optional<ScenarioStep> CycleScenario::Next(ScenarioContext& context) {
    // Every pass through Start queues a step, so this ends.
    while (queue_.empty())
        Plan(context);
    ScenarioStep s = queue_.front();
    queue_.pop_front();
    return s;
}

void CycleScenario::Plan(ScenarioContext& context) {
    // The flags are read again on each planning pass, so a change during a cycle affects only the
    // phases still ahead.
    uint8_t flags = context.CycleFlags();
    switch (phase_) {
    case Phase::Start:
        testPassed_ = true;
        queue_.push_back(Step(kIdle, 0, 0, 2000));
        phase_ = Phase::ProgramTest;
        break;
    case Phase::ProgramTest:
        phase_ = Phase::Test;
        if (flags & kFlagProgramTest) {
            queue_.push_back(Step(kProgrammingTest, 0, 60, 3000));
            phase_ = Phase::ProgramTestResult;
        }
        break;
    case Phase::ProgramTestResult:
        PlanProgramResult(context, 0, Phase::Test);
        break;
    case Phase::Test:
        phase_ = Phase::ProgramMain;
        if (flags & kFlagTest)
            PlanTest(context);
        break;
    case Phase::ProgramMain:
        phase_ = Phase::Start;
        // If testing is turned off, testPassed_ keeps the true value set at Start, so main
        // programming can still run.
        if ((flags & kFlagProgramMain) && testPassed_) {
            queue_.push_back(Step(kProgrammingMain, 0, 60, 3000));
            phase_ = Phase::ProgramMainResult;
        }
        break;
    case Phase::ProgramMainResult:
        PlanProgramResult(context, 1, Phase::Start);
        break;
    }
}

uint8_t CycleScenario::ProgramOutcome(ScenarioContext& context, int imageKind) {
    // A nonzero code from the context always wins; only after a real success is a random failure
    // code from 1 to 12 drawn at programFailRate_.
    uint8_t code = context.ProgramBoard(imageKind);
    if (code != 0)
        return code;
    if (!Chance(context.Random(), programFailRate_))
        return 0;
    return static_cast<uint8_t>(std::uniform_int_distribution<int>(1, 12)(context.Random()));
}

void CycleScenario::PlanProgramResult(ScenarioContext& context, int imageKind, Phase next) {
    uint8_t code = ProgramOutcome(context, imageKind);
    if (code == 0) {
        queue_.push_back(Step(kProgrammingOk, 0, 40, 1000));
        phase_ = next;
        return;
    }
    // Failure code 1 is shown with a current of 450 and every other code with 35; the cycle then
    // restarts at Start.
    queue_.push_back(Step(code, 0, code == 1 ? 450 : 35, 3000));
    testPassed_ = false;
    phase_ = Phase::Start;
}

uint32_t CycleScenario::RandomMask(std::mt19937_64& random) {
    uint32_t mask = 0;
    // One to three bits are drawn, and the same bit can be drawn twice, so the mask may end up
    // with fewer bits set.
    int bits = std::uniform_int_distribution<int>(1, 3)(random);
    for (int i = 0; i < bits; ++i)
        mask |= 1u << std::uniform_int_distribution<int>(0, kSubTests - 1)(random);
    return mask;
}

void CycleScenario::PlanTest(ScenarioContext& context) {
    auto& random = context.Random();
    bool fails = Chance(random, testFailRate_);
    // A stage of kLastStage + 1 means no failure, so the loop below queues all ten stages.
    Failure failure{0, kLastStage + 1};
    if (fails)
        failure = kFailures[std::uniform_int_distribution<size_t>(0, kFailures.size() - 1)(random)];
    // For failure {22, 2}, stages 1 and 2 are queued, then the failure step at stage 2.
    for (uint8_t stage = 1; stage <= kLastStage && stage <= failure.stage; ++stage)
        queue_.push_back(Step(kTesting, stage, kStageCurrent[stage], 700));
    if (fails) {
        ScenarioStep s = Step(failure.state, failure.stage, failure.state == 21 ? 480 : 30, 4000);
        // Only failure states 24 to 29 carry a sub-test mask; the others keep 0.
        if (failure.state >= 24 && failure.state <= 29)
            s.mask = RandomMask(random);
        queue_.push_back(s);
        testPassed_ = false;
        phase_ = Phase::Start;
        return;
    }
    // On a pass, phase_ was already set to ProgramMain by Plan, so the cycle goes on to main
    // programming.
    ScenarioStep pass = Step(kTestOk, kLastStage, 30, 3000);
    pass.newImei = true;
    queue_.push_back(pass);
}

} // namespace kelvo
