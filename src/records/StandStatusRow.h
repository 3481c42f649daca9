#pragma once
// What one running copy tells the factory about its stand right now: the row
// it keeps in the server's table stand_status. Unknown values are "" or 0.
#include "firmware/StoredImageInfo.h"

#include <cstdint>
#include <string>

namespace kelvo {

struct StandStatusRow {
    std::string host;
    int copy = 0;
    int stand = 0;
    std::string kelvoVersion;
    std::string standVersion; // as shown, "v2.15"
    bool linkOk = false;      // the last poll had a good reply
    int state = 0;
    std::string stateText;
    int stage = 0;
    std::string stageText;
    double currentMa = 0;
    double current0Ma = 0;
    std::string imei; // the last board's
    int64_t kit = 0;  // the kit number the next print gives
    // Tests of this copy since local midnight, as its kit records count them.
    int passedToday = 0;
    int failedToday = 0;
    StoredImages firmware;

    bool operator==(const StandStatusRow&) const = default;
};

// Whether b differs from a in more than its currents, which change with
// every poll and only ride the heartbeat.
bool StatusChanged(const StandStatusRow& a, const StandStatusRow& b);

} // namespace kelvo
