#pragma once
// The stand's automatic cycle: wait for a board, program it with the test
// firmware, test it stage by stage, pass with an IMEI or fail with a fault
// state and mask, optionally program the main firmware, and start over.
#include "Scenario.h"

#include <deque>

namespace kelvo {

class CycleScenario : public Scenario {
public:
    explicit CycleScenario(double programFailRate = 0.1, double testFailRate = 0.25);

    const std::string& Name() const override { return name_; }
    std::optional<ScenarioStep> Next(ScenarioContext& context) override;
    void Rewind() override;

private:
    enum class Phase { Start, ProgramTest, ProgramTestResult, Test, ProgramMain, ProgramMainResult };

    void Plan(ScenarioContext& context);
    void PlanProgramResult(ScenarioContext& context, int imageKind, Phase next);
    void PlanTest(ScenarioContext& context);
    uint8_t ProgramOutcome(ScenarioContext& context, int imageKind);
    uint32_t RandomMask(std::mt19937_64& random);
    bool Chance(std::mt19937_64& random, double rate);

    std::string name_ = "cycle";
    double programFailRate_;
    double testFailRate_;
    Phase phase_ = Phase::Start;
    bool testPassed_ = true;
    std::deque<ScenarioStep> queue_;
};

} // namespace kelvo
