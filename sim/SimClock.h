#pragma once
#include <chrono>

namespace kelvo {

using SimClock = std::chrono::steady_clock;
using SimTime = SimClock::time_point;
using SimDuration = SimClock::duration;

} // namespace kelvo
