// Data for the floor page's browser tests and benchmarks, written the way the
// stand PCs write it:
//   floor_fixture schema URL           kit_records (by the records sender) and stand_status
//   floor_fixture records URL N        N records spread over the current shift so far, plus
//                                      one before it and one IMEI that passed twice
#include "StandStatusTable.h"
#include "records/CentralStore.h"
#include "records/IsoTime.h"
#include "records/ShiftTimes.h"
#include "records/Uuid.h"

#include <cstdio>
#include <iostream>
#include <string>

using namespace kelvo;

namespace {

KitRecord Record(int i, int64_t ms) {
    static const char* failures[] = {"E1", "E1 E6", "E3", "", "E6"};
    KitRecord r;
    r.id = NewUuid();
    r.time = LocalIsoTime(ms);
    r.kind = i % 9 == 8 ? kKindProgram : kKindTest;
    const bool passed = i % 4 != 3;
    r.result = passed ? kResultPassed : kResultFailed;
    r.state = passed ? 31 : 26;
    r.failures = passed ? "" : failures[(i / 4) % 5];
    char imei[32];
    std::snprintf(imei, sizeof imei, "35847612%07d", i);
    r.imei = imei;
    r.kit = std::to_string(5000 + i);
    r.label = passed ? "printed" : "";
    r.durationS = 30.5;
    r.stand = 1 + i % 3;
    r.standVersion = "v2.15";
    r.host = "line-pc" + std::to_string(1 + i % 3);
    r.currentMa = 110;
    r.current0Ma = 4;
    return r;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: floor_fixture schema|records URL [N]\n";
        return 2;
    }
    const std::string what = argv[1];
    CentralStore store(argv[2]);
    std::string error;
    if (what == "schema") {
        PgConnection c;
        const bool ok = store.Ready(PgDeadline(30000), &error) &&
                        c.Connect(argv[2], PgDeadline(30000), &error) &&
                        c.Exec(kStandStatusTable, PgDeadline(30000), &error);
        if (!ok)
            std::cerr << "floor_fixture: " << error << "\n";
        return ok ? 0 : 1;
    }
    if (what != "records" || argc < 4)
        return 2;
    const int count = std::stoi(argv[3]);
    const int64_t now = NowMs();
    const TimeRange shift = ShiftAt(now, ParseShiftStarts(kDefaultShifts));
    std::vector<KitRecord> records;
    for (int i = 0; i < count; ++i)
        records.push_back(Record(i, shift.fromMs + (now - 1000 - shift.fromMs) * i / count));
    // A board tested again later in the shift, and one from the shift before.
    KitRecord again = Record(0, shift.fromMs + (now - shift.fromMs) / 2);
    again.result = kResultPassed;
    records.push_back(again);
    records.push_back(Record(count + 1, shift.fromMs - 60000));
    if (!store.Upsert(records, PgDeadline(60000), &error)) {
        std::cerr << "floor_fixture: " << error << "\n";
        return 1;
    }
    return 0;
}
