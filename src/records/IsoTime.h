#pragma once
// Record times: ISO 8601 local time with its offset and milliseconds as
// stored, milliseconds since the epoch for ranges and order, and the
// operator's "dd.mm.yyyy hh:nn:ss".
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvo {

// Milliseconds since the epoch, now.
int64_t NowMs();

// "2025-05-12T14:03:07.125+03:00" in this PC's time zone.
std::string LocalIsoTime(int64_t epochMs);

// Reads "YYYY-MM-DDTHH:MM:SS[.fff](Z|+hh:mm|-hh:mm)" (a blank may stand for
// the T). False when the text is not such a time.
bool ParseIsoTime(std::string_view text, int64_t& epochMs);

// Reads "YYYY-MM-DD", "YYYY-MM-DDTHH:MM" or "YYYY-MM-DDTHH:MM:SS" as this
// PC's local time. dateOnly tells which form it was.
bool ParseLocalTime(std::string_view text, int64_t& epochMs, bool& dateOnly);

// "dd.mm.yyyy hh:nn:ss" in this PC's time zone.
std::string DisplayTime(int64_t epochMs);

// The local midnight that starts the day after the one holding epochMs.
int64_t NextLocalMidnight(int64_t epochMs);

// Milliseconds since the epoch of a local date and time of day (mktime's
// rules for the daylight-saving gap and overlap).
int64_t LocalTimeMs(int year, int month, int day, int hour, int minute, int second = 0);

} // namespace kelvo
