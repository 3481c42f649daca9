#pragma once
// Turns the state changes that the main window presents into kit records:
// a programming run (state 0, 13 or 14) ends in 19 or in a programming fault
// (1 to 12); a test (state 20) ends in 31 or in a test failure (21 to 30).
// A passed test stays open for its IMEI and its labels until the next test.
// The first state seen only tells where the stand is: a final one ended a
// step before this program watched.
#include "records/KitRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvo {

// What a status record says at the moment of a state change.
struct StepStatus {
    int state = 0;
    uint32_t faultMask = 0;
    int current = 0;  // board, mA
    int current0 = 0; // stand, mA
    int stand = 0;
    std::string standVersion;
};

class StepRecorder {
public:
    StepRecorder(int copy, std::string host) : copy_(copy), host_(std::move(host)) {}

    // The window entered a state at nowMs (wall clock) and monotonicMs (a
    // steady clock for durations). Returns the record of a step it ended.
    std::optional<KitRecord> EnterState(const StepStatus& status, int64_t nowMs, int64_t monotonicMs);
    // The IMEI read after the last passed test: that record, completed.
    std::optional<KitRecord> ImeiRead(const std::string& imei);
    // A print command for the IMEI of the last passed test: that record with
    // the kit number and the outcome (see LabelOutcomeText); an empty outcome
    // (nothing to print) leaves it as it is.
    std::optional<KitRecord> LabelsPrinted(const std::string& imei, const std::string& kit,
                                           const std::string& outcome);
    // The passed test that its IMEI and labels complete, if one is open.
    const std::optional<KitRecord>& OpenTest() const { return openTest_; }

private:
    KitRecord NewRecord(const StepStatus& status, const char* kind, bool passed, int64_t nowMs,
                        std::optional<int64_t> startMs, int64_t monotonicMs) const;

    int copy_;
    std::string host_;
    bool watching_ = false; // a state was seen since the start
    std::optional<int64_t> programStart_;
    std::optional<int64_t> testStart_;
    std::optional<KitRecord> openTest_;
};

// The failures of a failed step: "E" + the code of every sub-test its fault
// lines name, separated by one blank; the state's short text when it names
// none (a programming fault, a test failure without a mask).
std::string FailureText(int state, uint32_t faultMask);

// "printed" when every label printed, "failed: <reasons>" when one did not,
// empty when there was nothing to print.
std::string LabelOutcomeText(int printed, const std::vector<std::string>& errors);

// "Повторный IMEI: <imei> уже проверялся <dd.mm.yyyy hh:nn:ss>, стенд <n>, НК <kit>".
std::string DuplicateImeiLine(const KitRecord& earlier);

} // namespace kelvo
