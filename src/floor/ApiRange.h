#pragma once
// The time range a request asks for with since= and until=: ISO 8601 with an
// offset, or this PC's local time (a date alone: until reaches to the end of
// that day). Without both it is the current shift; since alone runs until
// now; until alone starts with the shift that holds it.
#include "records/RecordStore.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvo {

inline constexpr int kMaxRangeDays = 31;

struct RangeRequest {
    std::optional<std::string> since;
    std::optional<std::string> until;
};

// False with the error for the page (in Russian).
bool ResolveRange(const RangeRequest& request, int64_t nowMs, const std::vector<int>& shiftStarts,
                  TimeRange& range, std::string& error);

} // namespace kelvo
