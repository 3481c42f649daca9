/*
 * Converts between epoch milliseconds and three text forms: the stored ISO 8601 time with its
 * offset, the operator's local dates and the dd.mm.yyyy display. The parsers share small cursor
 * helpers (Digits, Expect and the Read functions), which move pos only past what they accept and
 * fail on any mismatch. ParseIsoTime computes UTC itself from the civil fields, while local times
 * go through mktime and localtime_r.
 */
#include "records/IsoTime.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kelvo {

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Moves January and February to the end of the year before, so the leap day comes last, then
    // counts days from March 1 in 400-year eras. Example: 1970-01-01 gives y=1969, era=4, yoe=369,
    // doy=306 and doe=135080, and 4*146097+135080-719468 = 0. Likewise, 2000-03-01 gives 11017.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Reads exactly n digits at pos.
bool Digits(std::string_view text, size_t& pos, int n, int& value) {
    if (pos + n > text.size())
        return false;
    value = 0;
    for (int i = 0; i < n; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    pos += n;
    return true;
}

bool Expect(std::string_view text, size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

struct CivilTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

bool ReadDate(std::string_view text, size_t& pos, CivilTime& t) {
    // The month must be 1..12 and the day 1..31; the day is not checked against the month's
    // length.
    return Digits(text, pos, 4, t.year) && Expect(text, pos, '-') && Digits(text, pos, 2, t.month) &&
           Expect(text, pos, '-') && Digits(text, pos, 2, t.day) && t.month >= 1 && t.month <= 12 &&
           t.day >= 1 && t.day <= 31;
}

bool ReadTimeSeparator(std::string_view text, size_t& pos) {
    return Expect(text, pos, 'T') || Expect(text, pos, ' ');
}

bool ReadHourMinute(std::string_view text, size_t& pos, CivilTime& t) {
    return Digits(text, pos, 2, t.hour) && Expect(text, pos, ':') && Digits(text, pos, 2, t.minute) &&
           t.hour <= 23 && t.minute <= 59;
}

std::tm LocalTm(int64_t epochMs) {
    const std::time_t seconds =
        static_cast<std::time_t>(epochMs >= 0 ? epochMs / 1000 : (epochMs - 999) / 1000);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    return tm;
}

} // namespace

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string LocalIsoTime(int64_t epochMs) {
    const std::tm tm = LocalTm(epochMs);
    // Also floored: -1 ms gives 999, which matches the -1 s second that LocalTm chose.
    const int ms = static_cast<int>(((epochMs % 1000) + 1000) % 1000);
    // tm_gmtoff is seconds east of UTC, so +10800 becomes 180 minutes and prints as "+03:00". A
    // negative offset prints its absolute value after '-'.
    const long offset = tm.tm_gmtoff / 60;
    const long absOffset = offset < 0 ? -offset : offset;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms, offset < 0 ? '-' : '+',
                  absOffset / 60, absOffset % 60);
    return text;
}

bool ParseIsoTime(std::string_view text, int64_t& epochMs) {
    size_t pos = 0;
    CivilTime t;
    if (!ReadDate(text, pos, t) || !ReadTimeSeparator(text, pos) || !ReadHourMinute(text, pos, t) ||
        !Expect(text, pos, ':') || !Digits(text, pos, 2, t.second) || t.second > 60)
        return false;
    int ms = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        // Any number of fraction digits is read, but only the first three count: ".5" gives 500
        // and ".125" gives 125. ".1259" still gives 125, because scale has reached 0.
        int scale = 100;
        const size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            ms += (text[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start)
            return false;
    }
    int offsetMinutes = 0;
    if (pos < text.size() && text[pos] == 'Z') {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        int hours = 0, minutes = 0;
        if (!Digits(text, pos, 2, hours))
            return false;
        if (pos < text.size() && text[pos] == ':')
            ++pos;
        if (pos < text.size() && !Digits(text, pos, 2, minutes))
            return false;
        offsetMinutes = sign * (hours * 60 + minutes);
    } else {
        return false;
    }
    if (pos != text.size())
        return false;
    const int64_t days = DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day));
    // Subtracting the offset turns the wall time into UTC: "...T14:00:00+03:00" yields 11:00 UTC.
    const int64_t seconds = days * 86400 + t.hour * 3600 + t.minute * 60 + t.second - offsetMinutes * 60;
    epochMs = seconds * 1000 + ms;
    return true;
}

int64_t LocalTimeMs(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    // tm_isdst -1 lets mktime decide whether daylight saving applies. mktime also normalizes
    // out-of-range fields, and its failure value -1 comes back as -1000.
    return static_cast<int64_t>(std::mktime(&tm)) * 1000;
}

bool ParseLocalTime(std::string_view text, int64_t& epochMs, bool& dateOnly) {
    size_t pos = 0;
    CivilTime t;
    if (!ReadDate(text, pos, t))
        return false;
    // A bare date means local midnight, because hour, minute and second stay 0.
    dateOnly = pos == text.size();
    if (!dateOnly) {
        if (!ReadTimeSeparator(text, pos) || !ReadHourMinute(text, pos, t))
            return false;
        // Seconds are optional here, and 60 is refused, unlike in ParseIsoTime.
        if (pos < text.size() &&
            (!Expect(text, pos, ':') || !Digits(text, pos, 2, t.second) || t.second > 59))
            return false;
        if (pos != text.size())
            return false;
    }
    epochMs = LocalTimeMs(t.year, t.month, t.day, t.hour, t.minute, t.second);
    return true;
}

std::string DisplayTime(int64_t epochMs) {
    const std::tm tm = LocalTm(epochMs);
    char text[80];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

int64_t NextLocalMidnight(int64_t epochMs) {
    const std::tm tm = LocalTm(epochMs);
    // mktime normalizes tm_mday+1, so the last day of a month rolls over: January 31 becomes
    // February 1.
    return LocalTimeMs(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday + 1, 0, 0);
}

} // namespace kelvo
