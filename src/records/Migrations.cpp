#include "records/Migrations.h"

namespace kelvo {

const std::vector<Migration>& Migrations() {
    static const std::vector<Migration> steps = {
        {1, "kit records",
         // Local times keep the stand's offset; julianday() orders them
         // across offsets and serves the range queries.
         "CREATE TABLE kit_records ("
         " id TEXT PRIMARY KEY NOT NULL,"
         " time TEXT NOT NULL,"
         " kind TEXT NOT NULL,"
         " result TEXT NOT NULL,"
         " state INTEGER NOT NULL,"
         " failures TEXT NOT NULL DEFAULT '',"
         " imei TEXT NOT NULL DEFAULT '',"
         " kit TEXT NOT NULL DEFAULT '',"
         " label TEXT NOT NULL DEFAULT '',"
         " duration_s REAL,"
         " stand INTEGER NOT NULL,"
         " stand_version TEXT NOT NULL,"
         " copy INTEGER NOT NULL,"
         " host TEXT NOT NULL,"
         " current_ma INTEGER NOT NULL,"
         " current0_ma INTEGER NOT NULL);"
         "CREATE INDEX kit_records_time ON kit_records (julianday(time));"
         "CREATE INDEX kit_records_imei ON kit_records (imei);",
         "CREATE TABLE kit_records ("
         " id uuid PRIMARY KEY,"
         " time timestamptz NOT NULL,"
         " kind text NOT NULL,"
         " result text NOT NULL,"
         " state integer NOT NULL,"
         " failures text NOT NULL DEFAULT '',"
         " imei text NOT NULL DEFAULT '',"
         " kit text NOT NULL DEFAULT '',"
         " label text NOT NULL DEFAULT '',"
         " duration_s numeric(10,1),"
         " stand integer NOT NULL,"
         " stand_version text NOT NULL,"
         " copy integer NOT NULL,"
         " host text NOT NULL,"
         " current_ma integer NOT NULL,"
         " current0_ma integer NOT NULL);"
         "CREATE INDEX kit_records_time ON kit_records (time);"
         "CREATE INDEX kit_records_imei ON kit_records (imei);"},
        {2, "outbox of records not yet on the server",
         // A change takes a new seq (INSERT OR REPLACE), never one used
         // before: the sender removes exactly the versions it delivered.
         "CREATE TABLE outbox (seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE);", ""},
        {3, "records the server refused, set aside with its reason",
         // Out of the outbox, so that the others go on; a new version of
         // the record, or kelvo-cli records --retry-rejected, queues it again.
         "CREATE TABLE rejected (id TEXT PRIMARY KEY NOT NULL, reason TEXT NOT NULL, at TEXT NOT NULL);", ""},
    };
    return steps;
}

} // namespace kelvo
