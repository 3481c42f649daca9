/*
 * Reads the stand_status rows heard from within kListedDays, turns each into a StandRow, marks
 * firmware drift across the list and renders one stand or the whole list as JSON. ReadStands first
 * checks that the table exists, then runs kSelect with the online window and the listing age as
 * parameters. It maps each row through StandFromRows by column position and finally calls
 * MarkDrift. WriteStand is shared by StandJson and StandsJson, so both give objects of the same
 * shape.
 */
#include "floor/StandBoard.h"

#include "floor/JsonWriter.h"
#include "records/IsoTime.h"

#include <charconv>
#include <map>

namespace kelvo {

namespace {

constexpr const char* kExists = "SELECT to_regclass('stand_status') IS NOT NULL";

// The column order here is what StandFromRows reads by index, so adding or moving a column shifts
// every index after it. The online flag is computed against the database's own now(), and
// updated_at leaves as whole milliseconds since the epoch.
constexpr const char* kSelect =
    "SELECT host, copy, stand, now() - updated_at <= make_interval(secs => $1::int), "
    "(extract(epoch FROM updated_at) * 1000)::bigint, link, state, state_text, stage, stage_text, "
    "current_ma, current0_ma, imei, kit, passed_today, failed_today, kelvo_version, stand_version, "
    "fw_test_file, fw_test_length, fw_test_checksum, fw_main_file, fw_main_length, fw_main_checksum, "
    "fw_boot_file, fw_boot_length, fw_boot_checksum "
    "FROM stand_status WHERE updated_at > now() - make_interval(days => $2::int) "
    "ORDER BY stand, host, copy";

// A text that from_chars cannot parse leaves value at 0, so an empty current reads as 0 mA;
// from_chars also ignores the locale.
double Real(const PgRows& rows, int row, int column) {
    const std::string text = rows.Text(row, column);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

StandRow StandFromRows(const PgRows& rows, int i) {
    StandRow s;
    s.host = rows.Text(i, 0);
    s.copy = static_cast<int>(rows.Int(i, 1));
    s.stand = static_cast<int>(rows.Int(i, 2));
    s.online = rows.Text(i, 3) == "t";
    s.lastSeenMs = rows.Int(i, 4);
    s.link = rows.Text(i, 5);
    s.state = static_cast<int>(rows.Int(i, 6));
    s.stateText = rows.Text(i, 7);
    s.stage = static_cast<int>(rows.Int(i, 8));
    s.stageText = rows.Text(i, 9);
    s.currentMa = Real(rows, i, 10);
    s.current0Ma = Real(rows, i, 11);
    s.imei = rows.Text(i, 12);
    s.kit = rows.Int(i, 13);
    s.passedToday = static_cast<int>(rows.Int(i, 14));
    s.failedToday = static_cast<int>(rows.Int(i, 15));
    s.kelvoVersion = rows.Text(i, 16);
    s.standVersion = rows.Text(i, 17);
    // Columns 18 to 26 come in three groups of file, length and checksum; for k = 1 ("main") that
    // is columns 21, 22 and 23.
    const char* kinds[] = {"test", "main", "boot"};
    for (int k = 0; k < 3; ++k) {
        FirmwareImage& f = s.firmware[k];
        f.kind = kinds[k];
        f.file = rows.Text(i, 18 + 3 * k);
        f.length = rows.Int(i, 19 + 3 * k);
        f.checksum = rows.Text(i, 20 + 3 * k);
    }
    return s;
}

} // namespace

bool ReadStands(ConnectionPool& db, std::vector<StandRow>& stands, std::string* error) {
    stands.clear();
    PgRows exists;
    if (!db.Query(kExists, {}, &exists, error))
        return false;
    // Returning true here keeps a database no stand has written to yet from being reported as an
    // error.
    if (exists.Text(0, 0) != "t")
        return true;
    PgRows rows;
    if (!db.Query(kSelect, {std::to_string(kOnlineSeconds), std::to_string(kListedDays)}, &rows, error))
        return false;
    for (int i = 0; i < rows.Count(); ++i)
        stands.push_back(StandFromRows(rows, i));
    MarkDrift(stands);
    return true;
}

void MarkDrift(std::vector<StandRow>& stands) {
    for (size_t k = 0; k < 3; ++k) {
        std::map<std::string, int> holders;
        for (const StandRow& s : stands)
            if (!s.firmware[k].checksum.empty())
                ++holders[s.firmware[k].checksum];
        std::string line;
        int most = 0;
        bool tie = false;
        // Example: counts A=2, B=2, C=3 set a tie at B, and C then clears it and becomes the
        // line's. Counts A=2, B=3, C=3 end with the tie set, so no stand is marked. The map's
        // ordering by checksum makes the outcome independent of stand order.
        for (const auto& [checksum, count] : holders) {
            if (count > most) {
                line = checksum;
                most = count;
                tie = false;
            } else if (count == most) {
                tie = true;
            }
        }
        for (StandRow& s : stands) {
            const std::string& checksum = s.firmware[k].checksum;
            // Example: line B with a stand holding A marks that stand; a stand holding B, or no
            // checksum at all, is never marked.
            s.firmware[k].drift = !tie && !checksum.empty() && checksum != line;
        }
    }
}

namespace {

void WriteStand(JsonWriter& j, const StandRow& s, bool withLastSeen) {
    j.BeginObject();
    j.Key("host").String(s.host);
    j.Key("copy").Int(s.copy);
    j.Key("stand").Int(s.stand);
    j.Key("online").Bool(s.online);
    if (withLastSeen)
        j.Key("last_seen").String(LocalIsoTime(s.lastSeenMs));
    j.Key("link").String(s.link);
    j.Key("state").Int(s.state);
    j.Key("state_text").String(s.stateText);
    j.Key("stage").Int(s.stage);
    j.Key("stage_text").String(s.stageText);
    j.Key("current_ma").Number(s.currentMa);
    j.Key("current0_ma").Number(s.current0Ma);
    j.Key("imei").String(s.imei);
    j.Key("kit").Int(s.kit);
    j.Key("passed_today").Int(s.passedToday);
    j.Key("failed_today").Int(s.failedToday);
    j.Key("kelvo_version").String(s.kelvoVersion);
    j.Key("stand_version").String(s.standVersion);
    j.Key("firmware").BeginArray();
    for (const FirmwareImage& f : s.firmware) {
        j.BeginObject();
        j.Key("kind").String(f.kind);
        j.Key("file").String(f.file);
        j.Key("length").Int(f.length);
        j.Key("checksum").String(f.checksum);
        j.Key("drift").Bool(f.drift);
        j.EndObject();
    }
    j.EndArray();
    j.EndObject();
}

} // namespace

std::string StandJson(const StandRow& stand, bool withLastSeen) {
    JsonWriter j;
    WriteStand(j, stand, withLastSeen);
    return j.Take();
}

std::string StandsJson(const std::vector<StandRow>& stands) {
    JsonWriter j;
    j.BeginArray();
    for (const StandRow& s : stands)
        WriteStand(j, s, true);
    j.EndArray();
    return j.Take();
}

} // namespace kelvo
