#pragma once
// Records for the tests, unlike each other in every field that matters.
#include "records/IsoTime.h"
#include "records/KitRecord.h"
#include "records/RecordExport.h"
#include "records/Uuid.h"

#include <cstdio>
#include <ostream>
#include <string>

namespace kelvo {

// A record in a failed expectation reads as its JSON line, not as bytes.
inline void PrintTo(const KitRecord& record, std::ostream* out) {
    std::string line;
    AppendJsonLine(line, record);
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    *out << line;
}

} // namespace kelvo

namespace kelvo::test {

// The i-th test record of a series that starts at startMs, one a minute.
inline KitRecord SampleRecord(int i, int64_t startMs = 1747040400000 /* 2025-05-12 09:00 UTC */) {
    KitRecord r;
    r.id = NewUuid();
    r.time = LocalIsoTime(startMs + int64_t{i} * 60000);
    r.kind = i % 5 == 4 ? kKindProgram : kKindTest;
    const bool passed = i % 3 != 2;
    r.result = passed ? kResultPassed : kResultFailed;
    r.state = r.kind == kKindTest ? (passed ? 31 : 26) : (passed ? 19 : 1);
    r.failures = passed ? "" : (r.kind == kKindTest ? "E1 E6" : "Большой ток");
    if (r.kind == kKindTest && passed) {
        char imei[32];
        std::snprintf(imei, sizeof imei, "35847611%07d", i);
        r.imei = imei;
        char kit[32];
        std::snprintf(kit, sizeof kit, "%06d", i + 1);
        r.kit = kit;
        r.label = "printed";
    }
    r.durationS =
        (i % 7 == 6) ? std::optional<double>() : std::optional<double>((123 + 10 * (i % 10)) / 10.0);
    r.stand = 1 + i % 4;
    r.standVersion = "v2.15";
    r.copy = i % 2;
    r.host = "stand-pc";
    r.currentMa = 100 + i % 50;
    r.current0Ma = 48;
    return r;
}

} // namespace kelvo::test
