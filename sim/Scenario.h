#pragma once
// Scenarios drive the stand's state, stage, fault mask, board current and
// board text over time. A scenario hands out steps one at a time; a step lasts
// durationMs of stand time (0: hold until something else happens).
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kelvo {

struct ScenarioStep {
    std::optional<uint8_t> state;
    std::optional<uint8_t> stage;
    std::optional<uint32_t> mask;
    std::optional<uint16_t> current; // board current in mA, before noise
    uint32_t durationMs = 0;
    std::string boardText; // queued for '$' when the step starts
    bool newImei = false;  // the board's IMEI has been read
};

// What a scenario may ask of the stand it runs on.
class ScenarioContext {
public:
    virtual ~ScenarioContext() = default;
    // Programs the board's dsPIC33 from a stored image (0 test, 1 main);
    // returns 0 or the stand's fault code.
    virtual uint8_t ProgramBoard(int imageKind) = 0;
    // Flags byte of the stand's parameter block (bit 0 test, bit 1 program
    // test firmware, bit 2 program main firmware).
    virtual uint8_t CycleFlags() = 0;
    virtual std::mt19937_64& Random() = 0;
};

class Scenario {
public:
    virtual ~Scenario() = default;
    virtual const std::string& Name() const = 0;
    // The next step, or nothing when the scenario has ended (the last step holds).
    virtual std::optional<ScenarioStep> Next(ScenarioContext& context) = 0;
    virtual void Rewind() = 0;
};

// A list of steps, played once or over and over.
class ScriptScenario : public Scenario {
public:
    ScriptScenario(std::string name, std::vector<ScenarioStep> steps, bool loop);
    const std::string& Name() const override { return name_; }
    std::optional<ScenarioStep> Next(ScenarioContext& context) override;
    void Rewind() override { next_ = 0; }

private:
    std::string name_;
    std::vector<ScenarioStep> steps_;
    bool loop_;
    size_t next_ = 0;
};

// Parses the text script format described in sim/README.md.
std::unique_ptr<Scenario> ParseScenarioScript(const std::string& text, const std::string& name,
                                              std::string* error);

// A built-in scenario by name ("idle", "cycle", "current", "restart"), else a
// script file by path.
std::unique_ptr<Scenario> MakeScenario(const std::string& nameOrPath, std::string* error);

std::vector<std::string> BuiltinScenarioNames();

} // namespace kelvo
