#pragma once
// Plays a scenario against the clock: each step starts when the previous one
// has lasted its time, scaled by the stand's time scale.
#include "Scenario.h"
#include "SimClock.h"

#include <functional>
#include <memory>
#include <optional>

namespace kelvo {

class ScenarioPlayer {
public:
    using EnterStep = std::function<void(const ScenarioStep&)>;

    ScenarioPlayer(double timeScale, EnterStep enter);
    // While holding() is true an ended step is not left; the next one starts
    // when it turns false.
    void SetHold(std::function<bool()> holding) { holding_ = std::move(holding); }

    void Start(std::unique_ptr<Scenario> scenario, SimTime now, ScenarioContext& context);
    // Manual control: no scenario runs until the next Start.
    void Stop();
    // Plays the given step first, then the current scenario again from its start.
    void Interrupt(const ScenarioStep& step, SimTime now);
    void Advance(SimTime now, ScenarioContext& context);

    bool Running() const { return scenario_ != nullptr; }
    std::string Name() const;
    // When the current step ends; nothing while a step holds.
    std::optional<SimTime> Deadline() const;
    // The current step has ended but is held.
    bool Held() const { return held_; }

private:
    void Enter(const ScenarioStep& step, SimTime start);

    double timeScale_;
    EnterStep enter_;
    std::unique_ptr<Scenario> scenario_;
    std::optional<SimTime> stepEnd_;
    std::function<bool()> holding_;
    bool held_ = false;
};

} // namespace kelvo
