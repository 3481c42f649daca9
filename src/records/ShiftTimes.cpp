/*
 * Turns a list of local shift start times into sorted minutes after midnight, then finds the shift
 * that holds a moment, or one some shifts earlier, as the range from one start to the next.
 * ShiftAt builds every start around the moment's local day from the parsed list and picks one by
 * binary search.
 */
#include "records/ShiftTimes.h"

#include "records/IsoTime.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sstream>

namespace kelvo {

namespace {

// Spaces are dropped first, so " 8:05 " reads as 485. sscanf must fill exactly two fields, so
// trailing text such as "08:00x" fills the %c and is refused.
bool ReadStart(std::string item, int& minutes) {
    item.erase(std::remove(item.begin(), item.end(), ' '), item.end());
    int h = 0, m = 0;
    char extra = 0;
    if (std::sscanf(item.c_str(), "%d:%d%c", &h, &m, &extra) != 2 || h < 0 || h > 23 || m < 0 || m > 59)
        return false;
    minutes = h * 60 + m;
    return true;
}

std::tm LocalDay(int64_t epochMs) {
    const std::time_t seconds = static_cast<std::time_t>(epochMs / 1000);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    return tm;
}

// The local time of a shift start on the day dayOffset days from tm's.
int64_t StartOn(const std::tm& tm, int dayOffset, int minutes) {
    return LocalTimeMs(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday + dayOffset, minutes / 60, minutes % 60);
}

} // namespace

std::vector<int> ParseShiftStarts(const std::string& text) {
    std::vector<int> starts;
    std::istringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        int minutes = 0;
        if (ReadStart(item, minutes))
            starts.push_back(minutes);
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    // The comparison with the default keeps the fallback from recursing again.
    if (starts.empty() && text != kDefaultShifts)
        return ParseShiftStarts(kDefaultShifts);
    return starts;
}

TimeRange ShiftAt(int64_t epochMs, const std::vector<int>& starts, int back) {
    const std::vector<int> list = starts.empty() ? ParseShiftStarts(kDefaultShifts) : starts;
    const std::tm day = LocalDay(epochMs);
    // Every start from yesterday to tomorrow, in order: the shift holding
    // the moment begins at the last of them not after it.
    std::vector<int64_t> all;
    // Each whole day's worth of back steps adds one earlier day of starts, so the index below can
    // still reach far enough back.
    for (int offset = -1 - back / static_cast<int>(list.size()); offset <= 1; ++offset)
        for (int minutes : list)
            all.push_back(StartOn(day, offset, minutes));
    std::sort(all.begin(), all.end());
    // With 08:00 and 20:00 at 14:00 today, upper_bound finds today's 20:00 at index 3. With back
    // 0, i becomes 2, giving today's 08:00 to 20:00; with back 1 it gives yesterday's 20:00 to
    // today's 08:00.
    size_t i = static_cast<size_t>(std::upper_bound(all.begin(), all.end(), epochMs) - all.begin());
    i = i > 0 ? i - 1 : 0;
    i = i >= static_cast<size_t>(back) ? i - back : 0;
    return TimeRange{all[i], all[i + 1]};
}

std::string ShiftStartText(int minutes) {
    char text[32];
    // 485 prints as "08:05".
    std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
    return text;
}

} // namespace kelvo
