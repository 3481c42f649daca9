/*
 * Builds the duplicate-IMEI answer from a single query. It first checks that the records table
 * exists, then lists every test of each IMEI that passed more than once in the range. The rows
 * come back sorted by IMEI, and consecutive rows with the same IMEI are grouped into one object.
 */
#include "floor/DuplicateImeis.h"

#include "floor/JsonWriter.h"
#include "floor/RangeSql.h"
#include "records/IsoTime.h"

namespace kelvo {

bool DuplicateImeisJson(ConnectionPool& db, const TimeRange& range, std::string& json, std::string* error) {
    JsonWriter j;
    j.BeginArray();
    PgRows exists;
    if (!db.Query(kRecordsTableExists, {}, &exists, error))
        return false;
    // With no records table yet, the answer is an empty array "[]", not a database error.
    if (!HasRecordsTable(exists)) {
        json = j.EndArray().Take();
        return true;
    }
    PgParams params;
    AddRangeParams(params, range);
    PgRows rows;
    // The subquery picks the non-empty IMEIs that have more than one passed test in the range. The
    // outer query then lists all of their tests in that range, whatever the result.
    if (!db.Query("SELECT imei, (extract(epoch FROM time) * 1000)::bigint, host, stand, kit, result "
                  "FROM kit_records WHERE kind = 'test' AND " +
                      TimeInRange(1) +
                      " AND imei IN (SELECT imei FROM kit_records WHERE kind = 'test' AND result = 'passed' "
                      "AND imei <> '' AND " +
                      TimeInRange(1) +
                      " GROUP BY imei HAVING count(*) > 1) "
                      "ORDER BY imei, time, id",
                  params, &rows, error))
        return false;
    std::string imei;
    for (int i = 0; i < rows.Count(); ++i) {
        // A new IMEI closes the previous group's tests array and object before opening its own.
        // This only works because of the ORDER BY imei.
        if (i == 0 || rows.Text(i, 0) != imei) {
            if (i > 0)
                j.EndArray().EndObject();
            imei = rows.Text(i, 0);
            j.BeginObject().Key("imei").String(imei).Key("tests").BeginArray();
        }
        j.BeginObject();
        j.Key("time").String(LocalIsoTime(rows.Int(i, 1)));
        j.Key("host").String(rows.Text(i, 2));
        j.Key("stand").Int(rows.Int(i, 3));
        j.Key("kit").String(rows.Text(i, 4));
        j.Key("result").String(rows.Text(i, 5));
        j.EndObject();
    }
    // Closes the last group. With no rows, no group was ever opened.
    if (rows.Count() > 0)
        j.EndArray().EndObject();
    json = j.EndArray().Take();
    return true;
}

} // namespace kelvo
