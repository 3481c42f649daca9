/*
 * Counts a shift's kit records into step totals, failure groups and local-hour bins. StatsBuilder
 * accumulates through Add, or through AddSteps, AddTestsAt and AddFailedTests directly, each
 * taking a count. It keeps running totals in stats_, failures keyed by code in failures_ and hour
 * buckets keyed by their start in hours_. Finish copies that state, orders failures by count and
 * fills empty hours across a window. StatsText renders the result as text lines.
 */
#include "records/ShiftStats.h"

#include "records/IsoTime.h"
#include "settings/NumberText.h"
#include "worker/StandVocabulary.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sstream>

namespace kelvo {

namespace {

// The sub-test of "E" + code, or -1.
int SubTestOf(const std::string& token) {
    if (token.size() != 2 || token[0] != 'E')
        return -1;
    for (int i = 0; i < SubTestCount(); ++i)
        if (SubTestCode(i) == token[1])
            return i;
    return -1;
}

// A failure's sub-tests when its text is a list of their codes.
std::vector<int> SubTests(const std::string& failures) {
    std::vector<int> found;
    std::istringstream words(failures);
    std::string token;
    // A single word that is not a sub-test code makes the whole text count as free text, so the
    // list comes back empty; an empty text also gives an empty list.
    while (words >> token) {
        const int index = SubTestOf(token);
        if (index < 0)
            return {};
        found.push_back(index);
    }
    return found;
}

} // namespace

int64_t LocalHourStart(int64_t epochMs) {
    const std::time_t seconds = static_cast<std::time_t>(epochMs / 1000);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    // Removes local minutes, seconds and the millisecond remainder: 10:37:12.345 local time
    // becomes 10:00:00.000 of the same hour.
    return epochMs - (static_cast<int64_t>(tm.tm_min) * 60 + tm.tm_sec) * 1000 - epochMs % 1000;
}

void StatsBuilder::Add(const KitRecord& r) {
    const bool passed = r.result == kResultPassed;
    AddSteps(r.kind, passed, 1);
    // Program steps count only in the totals; hours and failure groups hold tests alone.
    if (r.kind != kKindTest)
        return;
    int64_t ms = 0;
    // A test whose time does not parse still counts in the totals but lands in no hour.
    if (ParseIsoTime(r.time, ms))
        AddTestsAt(ms, passed, 1);
    if (!passed)
        AddFailedTests(r.state, r.failures, 1);
}

void StatsBuilder::AddSteps(const std::string& kind, bool passed, int count) {
    StepCounts& counts = kind == kKindTest ? stats_.tests : stats_.programs;
    counts.total += count;
    (passed ? counts.passed : counts.failed) += count;
}

void StatsBuilder::AddTestsAt(int64_t epochMs, bool passed, int count) {
    HourCount& hour = hours_[LocalHourStart(epochMs)];
    (passed ? hour.passed : hour.failed) += count;
}

// A failure counts once for every sub-test it lists; one that lists none
// counts under its state, named by the first of its texts in byte order, so
// that the name does not depend on the order the records are counted in.
void StatsBuilder::AddFailedTests(int state, const std::string& failures, int count) {
    const std::vector<int> subTests = SubTests(failures);
    for (int index : subTests) {
        const std::string code = std::string("E") + SubTestCode(index);
        FailureCount& f = failures_[code];
        f.code = code;
        f.text = SubTestName(index);
        f.count += count;
    }
    if (subTests.empty()) {
        const std::string code = std::to_string(state);
        FailureCount& f = failures_[code];
        f.code = code;
        const std::string text = failures.empty() ? StateText(state) : failures;
        if (f.text.empty() || text < f.text)
            f.text = text;
        f.count += count;
    }
}

ShiftStats StatsBuilder::Finish(int64_t hourFromMs, int64_t hourToMs) const {
    ShiftStats stats = stats_;
    for (const auto& [code, f] : failures_)
        stats.failures.push_back(f);
    // Being stable, the sort keeps the map's code byte order among equal counts.
    std::stable_sort(stats.failures.begin(), stats.failures.end(),
                     [](const FailureCount& a, const FailureCount& b) { return a.count > b.count; });
    std::map<int64_t, HourCount> hours = hours_;
    // Empty hours are added only for a non-empty window of at most 400 days, which bounds how many
    // are inserted.
    if (hourFromMs < hourToMs && (hourToMs - hourFromMs) <= int64_t{400} * 24 * 3600 * 1000) {
        // Hour by hour in local time: the wall clock's hours, DST included.
        for (int64_t h = LocalHourStart(hourFromMs); h < hourToMs; h = LocalHourStart(h + 3600 * 1000 + 1000))
            hours.try_emplace(h);
    }
    // The map yields perHour in start order, including counted hours outside the window.
    for (auto& [start, hour] : hours) {
        hour.hourMs = start;
        stats.perHour.push_back(hour);
    }
    return stats;
}

std::string StatsText(const ShiftStats& stats) {
    const std::string rate = FixedText(stats.tests.PassRate(), 1);
    std::string text = "tests: " + std::to_string(stats.tests.total) +
                       "\npassed: " + std::to_string(stats.tests.passed) +
                       "\nfailed: " + std::to_string(stats.tests.failed) + "\npass rate: " + rate + "%\n";
    for (const FailureCount& f : stats.failures)
        text += f.code + " - " + f.text + ": " + std::to_string(f.count) + "\n";
    return text;
}

} // namespace kelvo
