/*
 * Turns the since= and until= texts into a checked millisecond range.
 */
#include "floor/ApiRange.h"

#include "records/IsoTime.h"
#include "records/ShiftTimes.h"

namespace kelvo {

namespace {

// Reads one bound: ISO 8601 first, then local time, where a date alone used as until moves forward
// to the next local midnight.
bool ParseBound(std::string text, bool until, int64_t& ms) {
    // A '+' of an offset that was not percent-encoded arrives as a blank.
    for (size_t i = 17; i < text.size(); ++i)
        if (text[i] == ' ')
            text[i] = '+';
    if (ParseIsoTime(text, ms))
        return true;
    bool dateOnly = false;
    if (!ParseLocalTime(text, ms, dateOnly))
        return false;
    if (until && dateOnly)
        ms = NextLocalMidnight(ms);
    return true;
}

bool Fail(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

} // namespace

bool ResolveRange(const RangeRequest& request, int64_t nowMs, const std::vector<int>& shiftStarts,
                  TimeRange& range, std::string& error) {
    const char* example = " (например, 2025-05-12T08:00 или 2025-05-12T08:00:00+03:00)";
    int64_t since = 0;
    int64_t until = 0;
    if (request.since && !ParseBound(*request.since, false, since))
        return Fail(error, "Не удалось прочитать начало периода since" + std::string(example));
    if (request.until && !ParseBound(*request.until, true, until))
        return Fail(error, "Не удалось прочитать конец периода until" + std::string(example));
    if (!request.since && !request.until) {
        range = ShiftAt(nowMs, shiftStarts);
        return true;
    }
    if (!request.until)
        until = nowMs;
    if (!request.since)
        since = ShiftAt(until - 1, shiftStarts).fromMs;
    if (until < since)
        return Fail(error, "Конец периода (until) раньше его начала (since)");
    // The limit is 31 × 86,400,000 = 2,678,400,000 ms, which is past the int32 range, hence the
    // int64_t.
    if (until - since > int64_t{kMaxRangeDays} * 24 * 3600 * 1000)
        return Fail(error, "Период длиннее 31 дня: выберите период короче");
    range = TimeRange{since, until};
    return true;
}

} // namespace kelvo
