/*
 * Keeps the end time of the current step and, on each Advance, enters every following step whose
 * start has come, passing it to the enter callback. Start and Interrupt enter a step at once. A
 * step of time 0 sets no deadline and lasts until the next Start or Interrupt. The hold callback
 * can keep an ended step, and when the scenario ends its last step stays.
 */
#include "ScenarioPlayer.h"

namespace kelvo {

namespace {
// After a long stall (a suspended machine, a debugger) the player skips ahead
// instead of replaying thousands of steps.
constexpr int kMaxCatchUpSteps = 1000;
} // namespace

ScenarioPlayer::ScenarioPlayer(double timeScale, EnterStep enter)
    : timeScale_(timeScale > 0 ? timeScale : 1.0), enter_(std::move(enter)) {}

std::string ScenarioPlayer::Name() const {
    return scenario_ ? scenario_->Name() : std::string("manual");
}

std::optional<SimTime> ScenarioPlayer::Deadline() const {
    if (held_)
        return std::nullopt;
    return stepEnd_;
}

void ScenarioPlayer::Enter(const ScenarioStep& step, SimTime start) {
    held_ = false;
    enter_(step);
    if (step.durationMs == 0) {
        stepEnd_.reset();
        return;
    }
    // Example: 2000 ms at time scale 4 ends 500 ms of real time after start.
    auto real = std::chrono::duration<double, std::milli>(step.durationMs / timeScale_);
    stepEnd_ = start + std::chrono::duration_cast<SimDuration>(real);
}

void ScenarioPlayer::Start(std::unique_ptr<Scenario> scenario, SimTime now, ScenarioContext& context) {
    scenario_ = std::move(scenario);
    stepEnd_.reset();
    if (!scenario_)
        return;
    scenario_->Rewind();
    if (auto step = scenario_->Next(context))
        Enter(*step, now);
}

void ScenarioPlayer::Stop() {
    scenario_.reset();
    stepEnd_.reset();
}

void ScenarioPlayer::Interrupt(const ScenarioStep& step, SimTime now) {
    // Rewinding makes the scenario's first step follow the interrupting one.
    if (scenario_)
        scenario_->Rewind();
    Enter(step, now);
}

void ScenarioPlayer::Advance(SimTime now, ScenarioContext& context) {
    // Each overdue step starts when the one before was due, so timing does not drift between
    // calls; after kMaxCatchUpSteps the start is now, which ends the loop.
    for (int i = 0; stepEnd_ && *stepEnd_ <= now; ++i) {
        if (holding_ && holding_()) {
            held_ = true;
            return;
        }
        // A step that was held ends now, not when it was due.
        SimTime start = i < kMaxCatchUpSteps && !held_ ? *stepEnd_ : now;
        stepEnd_.reset();
        if (!scenario_)
            return;
        auto step = scenario_->Next(context);
        // When the scenario has ended, stepEnd_ stays empty, so the last step holds.
        if (!step)
            return;
        Enter(*step, start);
    }
}

} // namespace kelvo
