#pragma once
// Rows of the table each kelvo copy keeps its row in (created with the
// writer's own kStandStatusTable), written the way the stand PCs write them
// (upsert, then NOTIFY).
#include "records/PgConnection.h"
#include "records/StandStatusWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo::test {

struct StandStatus {
    std::string host = "line-pc1";
    int copy = 0;
    int stand = 1;
    std::string link = "ok";
    int state = 3;
    std::string stateText = "Тестирование";
    int stage = 2;
    std::string stageText = "Проверка GSM";
    double currentMa = 120.5;
    std::string imei = "356938035643809";
    int passedToday = 10;
    int failedToday = 2;
    std::string testChecksum = "1A2B";
    int ageSeconds = 0; // how long ago it last wrote
};

// Writes the row as a stand PC does, then tells the listeners.
inline void WriteStandStatus(PgConnection& c, const StandStatus& s) {
    std::string error;
    const bool ok =
        c.Exec("INSERT INTO stand_status VALUES ($1, $2, $3, '1.0.0', 'v2.15', $4, $5, $6, $7, $8, $9, 3.5, "
               "$10, "
               "1001, $11, $12, 'test.hex', 4096, $13, 'main.hex', 65536, 'C0DE', 'boot.hex', 2048, 'B007', "
               "now() - make_interval(secs => $14::int)) "
               "ON CONFLICT (host, copy) DO UPDATE SET stand = EXCLUDED.stand, link = EXCLUDED.link, "
               "state = EXCLUDED.state, state_text = EXCLUDED.state_text, stage = EXCLUDED.stage, "
               "stage_text = EXCLUDED.stage_text, current_ma = EXCLUDED.current_ma, imei = EXCLUDED.imei, "
               "passed_today = EXCLUDED.passed_today, failed_today = EXCLUDED.failed_today, "
               "fw_test_checksum = EXCLUDED.fw_test_checksum, updated_at = EXCLUDED.updated_at",
               {s.host, std::to_string(s.copy), std::to_string(s.stand), s.link, std::to_string(s.state),
                s.stateText, std::to_string(s.stage), s.stageText, std::to_string(s.currentMa), s.imei,
                std::to_string(s.passedToday), std::to_string(s.failedToday), s.testChecksum,
                std::to_string(s.ageSeconds)},
               PgDeadline(30000), nullptr, &error) &&
        c.Exec("SELECT pg_notify('kelvo_status', $1)", {s.host + "/" + std::to_string(s.copy)},
               PgDeadline(30000), nullptr, &error);
    if (!ok)
        ADD_FAILURE() << "writing stand_status: " << error;
}

} // namespace kelvo::test
