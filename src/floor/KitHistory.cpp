#include "floor/KitHistory.h"

#include "floor/RangeSql.h"
#include "records/IsoTime.h"
#include "records/KitRecord.h"
#include "records/RecordExport.h"

#include <algorithm>
#include <charconv>

namespace kelvo {

namespace {

constexpr const char* kSelect =
    "SELECT id::text, (extract(epoch FROM time) * 1000)::bigint, kind, result, state, failures, imei, kit, "
    "label, duration_s::text, stand, stand_version, copy, host, current_ma, current0_ma FROM kit_records "
    "WHERE imei = $1 ORDER BY time, id";

KitRecord RecordFromRows(const PgRows& rows, int i) {
    KitRecord r;
    r.id = rows.Text(i, 0);
    r.time = LocalIsoTime(rows.Int(i, 1));
    r.kind = rows.Text(i, 2);
    r.result = rows.Text(i, 3);
    r.state = static_cast<int>(rows.Int(i, 4));
    r.failures = rows.Text(i, 5);
    r.imei = rows.Text(i, 6);
    r.kit = rows.Text(i, 7);
    r.label = rows.Text(i, 8);
    if (const auto d = rows.Value(i, 9)) {
        double value = 0;
        std::from_chars(d->data(), d->data() + d->size(), value);
        r.durationS = value;
    }
    r.stand = static_cast<int>(rows.Int(i, 10));
    r.standVersion = rows.Text(i, 11);
    r.copy = static_cast<int>(rows.Int(i, 12));
    r.host = rows.Text(i, 13);
    r.currentMa = static_cast<int>(rows.Int(i, 14));
    r.current0Ma = static_cast<int>(rows.Int(i, 15));
    return r;
}

} // namespace

bool IsImei(const std::string& text) {
    return text.size() == 15 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

KitLookup KitHistoryJson(ConnectionPool& db, const std::string& imei, std::string& json, std::string* error) {
    PgRows exists;
    if (!db.Query(kRecordsTableExists, {}, &exists, error))
        return KitLookup::Failed;
    if (!HasRecordsTable(exists))
        return KitLookup::NotFound;
    PgRows rows;
    if (!db.Query(kSelect, {imei}, &rows, error))
        return KitLookup::Failed;
    if (rows.Count() == 0)
        return KitLookup::NotFound;
    // The records as kelvo-cli exports them, one JSON object each.
    std::string out(1, '[');
    for (int i = 0; i < rows.Count(); ++i) {
        if (i > 0)
            out += ',';
        AppendJsonLine(out, RecordFromRows(rows, i));
        out.pop_back(); // the line's line feed
    }
    out += ']';
    json = std::move(out);
    return KitLookup::Found;
}

} // namespace kelvo
