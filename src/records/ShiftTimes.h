#pragma once
// Shifts begin at fixed local times of day ("08:00,20:00"); each runs until
// the next one begins.
#include "records/RecordStore.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {

inline constexpr const char* kDefaultShifts = "08:00,20:00";

// Minutes after midnight of the shift starts, ascending, without repeats.
// A list with nothing readable in it gives the default's; unreadable items
// are left out.
std::vector<int> ParseShiftStarts(const std::string& text);

// The shift that holds epochMs; shifts before it when back is above 0.
TimeRange ShiftAt(int64_t epochMs, const std::vector<int>& starts, int back = 0);

// "HH:MM" of a shift start.
std::string ShiftStartText(int minutes);

} // namespace kelvo
