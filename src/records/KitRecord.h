#pragma once
// One finished stand step as the factory traces it: a programming run or a
// test, the board's identity, the stand that did it and the currents at its end.
#include <array>
#include <optional>
#include <string>

namespace kelvo {

struct KitRecord {
    std::string id;                  // UUID: the record's key in every database
    std::string time;                // the end, ISO 8601 local time with offset and milliseconds
    std::string kind;                // "program" or "test"
    std::string result;              // "passed" or "failed"
    int state = 0;                   // the final state
    std::string failures;            // sub-test codes ("E1 E6"), a state's short text, or empty
    std::string imei;                // 15 digits or empty
    std::string kit;                 // the kit number its labels carried, or empty
    std::string label;               // "printed", "failed: <reason>" or empty
    std::optional<double> durationS; // one decimal; none when the step's start was not seen
    int stand = 0;
    std::string standVersion; // as shown, "v2.15"
    int copy = 0;             // running-copy number
    std::string host;
    int currentMa = 0;
    int current0Ma = 0;

    bool operator==(const KitRecord&) const = default;
};

inline constexpr const char* kKindProgram = "program";
inline constexpr const char* kKindTest = "test";
inline constexpr const char* kResultPassed = "passed";
inline constexpr const char* kResultFailed = "failed";

// The columns in the order of the export; the databases use the same names.
inline constexpr std::array<const char*, 16> kRecordColumns = {
    "time",       "kind",  "result",        "state", "failures", "imei",       "kit",         "label",
    "duration_s", "stand", "stand_version", "copy",  "host",     "current_ma", "current0_ma", "id"};

} // namespace kelvo
