#pragma once
// What the record benchmarks share: a plausible record, a clock, percentiles.
#include "records/IsoTime.h"
#include "records/KitRecord.h"
#include "records/Uuid.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace kelvo::bench {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Record i of a stand's history: one step every 20 s from startMs, a third
// of them programming runs, a fifth of the tests failed.
inline KitRecord BenchRecord(long i, int64_t startMs) {
    KitRecord r;
    r.id = NewUuid();
    r.time = LocalIsoTime(startMs + i * 20000);
    const bool test = i % 3 != 0;
    const bool passed = i % 5 != 0;
    r.kind = test ? kKindTest : kKindProgram;
    r.result = passed ? kResultPassed : kResultFailed;
    r.state = test ? (passed ? 31 : 26) : (passed ? 19 : 7);
    r.failures = passed ? "" : (test ? "E1 E6" : "Не найден dsPIC33");
    if (test && passed) {
        char imei[32];
        std::snprintf(imei, sizeof imei, "35847611%07ld", i % 10000000);
        r.imei = imei;
        char kit[32];
        std::snprintf(kit, sizeof kit, "%06ld", i % 1000000);
        r.kit = kit;
        r.label = "printed";
    }
    r.durationS = 7.5;
    r.stand = static_cast<int>(1 + i % 8);
    r.standVersion = "v2.15";
    r.copy = 0;
    r.host = "stand-pc-01";
    r.currentMa = 120;
    r.current0Ma = 48;
    return r;
}

// The value below which the given share of the samples lie.
inline double Percentile(std::vector<double> samples, double share) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const size_t at = std::min(samples.size() - 1, static_cast<size_t>(share * samples.size()));
    return samples[at];
}

inline void PrintLatencies(const char* what, const std::vector<double>& ms) {
    std::printf("%-60s n=%zu  p50 %.3f ms  p90 %.3f ms  p99 %.3f ms  max %.3f ms\n", what, ms.size(),
                Percentile(ms, 0.50), Percentile(ms, 0.90), Percentile(ms, 0.99), Percentile(ms, 1.0));
}

} // namespace kelvo::bench
