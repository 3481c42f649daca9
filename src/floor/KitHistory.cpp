/*
 * Finds one kit's records by IMEI and joins them into a JSON array in the one-line export format.
 * A missing kit_records table and an IMEI with no rows both give NotFound; only a failed query
 * gives Failed.
 */
#include "floor/KitHistory.h"

#include "floor/RangeSql.h"
#include "records/RecordExport.h"
#include "records/RecordRows.h"

#include <algorithm>

namespace kelvo {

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
    if (!db.Query(RecordSelect() + "WHERE imei = $1 ORDER BY time, id", {imei}, &rows, error))
        return KitLookup::Failed;
    if (rows.Count() == 0)
        return KitLookup::NotFound;
    // The records as kelvo-cli exports them, one JSON object each.
    std::string out(1, '[');
    for (int i = 0; i < rows.Count(); ++i) {
        if (i > 0)
            out += ',';
        AppendJsonLine(out, RecordFromRow(rows, i));
        // Without this the array would hold a line feed after each object; with it the answer
        // reads [{...},{...}].
        out.pop_back(); // the line's line feed
    }
    out += ']';
    json = std::move(out);
    return KitLookup::Found;
}

} // namespace kelvo
