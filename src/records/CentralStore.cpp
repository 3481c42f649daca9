/*
 * Keeps the factory's PostgreSQL copy of the kit records. Ready opens the connection on demand and
 * brings the schema up to date once per connection: Migrate runs every missing numbered step in
 * one transaction under an advisory lock and records each in schema_migrations. Upsert sends a
 * batch as one multi-row INSERT whose ON CONFLICT on id replaces earlier versions. The lookups and
 * the range walk select whole records and rebuild them with RecordFromRow, while the statistics
 * are counted on the server. Each public call runs Ready first, so callers never connect or
 * migrate themselves.
 */
#include "records/CentralStore.h"

#include "records/CentralStats.h"
#include "records/Migrations.h"
#include "records/RecordColumns.h"
#include "records/RecordRows.h"
#include "settings/NumberText.h"

#include <set>

namespace kelvo {

namespace {

// Any number that marks this program's schema work among the server's locks.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(4242001)";

// Always returns false. A null error pointer only drops the text.
bool Fail(std::string* error, const std::string& text) {
    if (error)
        *error = text;
    return false;
}

// No duration gives an empty string; otherwise one decimal, so 12.345 is sent as "12.3".
std::string Duration(const std::optional<double>& d) {
    return d ? FixedText(*d, 1) : std::string();
}

// Parameters follow kRecordColumns' order, which is the order ColumnList names, so each value
// meets its own column. A missing duration is sent as SQL NULL, not as an empty string.
void AddParams(PgParams& p, const KitRecord& r) {
    for (const RecordColumn& c : kRecordColumns) {
        if (c.kind == ColumnKind::Integer)
            p.push_back(std::to_string(r.*c.number));
        else if (c.kind == ColumnKind::Duration)
            p.push_back(r.durationS ? std::optional<std::string>(Duration(r.durationS)) : std::nullopt);
        else
            p.push_back(r.*c.text);
    }
}

// Row i's placeholders start at 1 + i × columns. With 20 columns, the first row starts at $1 and
// the second at $21.
std::string UpsertSql(size_t count) {
    std::string sql = "INSERT INTO kit_records (" + ColumnList() + ") VALUES ";
    const int columns = static_cast<int>(kRecordColumns.size());
    for (size_t i = 0; i < count; ++i)
        sql += (i == 0 ? "(" : ",(") + Placeholders('$', 1 + static_cast<int>(i) * columns) + ")";
    return sql + " ON CONFLICT (id) DO UPDATE SET " + UpdateList("EXCLUDED");
}

} // namespace

// Clearing migrated_ makes the next Ready check the schema again on the new connection.
void CentralStore::Close() {
    conn_.Close();
    migrated_ = false;
}

bool CentralStore::Ready(PgClock::time_point deadline, std::string* error) {
    if (url_.empty())
        return Fail(error, "no server set");
    // A new connection may reach a different server, so the schema is checked again.
    if (!conn_.IsOpen()) {
        migrated_ = false;
        if (!conn_.Connect(url_, deadline, error))
            return false;
    }
    if (migrated_)
        return true;
    // A failed migration leaves migrated_ false, so the next call to Ready tries again.
    migrated_ = Migrate(deadline, error);
    return migrated_;
}

bool CentralStore::Migrate(PgClock::time_point deadline, std::string* error) {
    if (!conn_.Exec("BEGIN", deadline, error))
        return false;
    // Stands that connect at once take the steps one after the other.
    PgRows versions;
    // pg_advisory_xact_lock is held until COMMIT or ROLLBACK, so two stands never apply the same
    // step twice.
    bool ok = conn_.Exec(kMigrationLock, {}, deadline, nullptr, error) &&
              conn_.Exec("CREATE TABLE IF NOT EXISTS schema_migrations (version integer PRIMARY KEY, "
                         "description text NOT NULL, applied_at timestamptz NOT NULL DEFAULT now())",
                         deadline, error) &&
              conn_.Exec("SELECT version FROM schema_migrations", {}, deadline, &versions, error);
    std::set<long long> done;
    for (int i = 0; ok && i < versions.Count(); ++i)
        done.insert(versions.Int(i, 0));
    for (const Migration& m : Migrations()) {
        // Once one step fails, the remaining steps are skipped, and the ROLLBACK below undoes the
        // steps already applied in this transaction.
        if (!ok || done.count(m.version) != 0)
            continue;
        // A step with empty PostgreSQL text changes nothing on the server but is still recorded as
        // done.
        ok = (*m.postgres == '\0' || conn_.Exec(m.postgres, deadline, error)) &&
             conn_.Exec("INSERT INTO schema_migrations (version, description) VALUES ($1, $2)",
                        {std::to_string(m.version), std::string(m.description)}, deadline, nullptr, error);
    }
    if (ok && conn_.Exec("COMMIT", deadline, error))
        return true;
    // The ROLLBACK passes no error pointer, so the first failure's text is kept. It runs only
    // while the connection is still open.
    if (conn_.IsOpen())
        conn_.Exec("ROLLBACK", deadline, nullptr);
    return false;
}

bool CentralStore::Upsert(const std::vector<KitRecord>& records, PgClock::time_point deadline,
                          std::string* error) {
    // An empty batch returns true without connecting, since an INSERT with no rows is not valid
    // SQL.
    if (records.empty())
        return true;
    if (!Ready(deadline, error))
        return false;
    PgParams params;
    params.reserve(records.size() * kRecordColumns.size());
    for (const KitRecord& r : records)
        AddParams(params, r);
    return conn_.Exec(UpsertSql(records.size()), params, deadline, nullptr, error);
}

bool CentralStore::LastTestWithImei(const std::string& imei, const std::string& excludeId,
                                    PgClock::time_point deadline, std::optional<KitRecord>& found,
                                    std::string* error) {
    // found is cleared first, so every early return leaves it empty.
    found.reset();
    if (imei.empty())
        return true;
    if (!Ready(deadline, error))
        return false;
    PgRows rows;
    // id is compared as text, so excludeId can be given in its text form; an empty excludeId
    // excludes nothing.
    if (!conn_.Exec(RecordSelect() +
                        "WHERE imei = $1 AND kind = 'test' AND id::text <> $2 ORDER BY time DESC LIMIT 1",
                    {imei, excludeId}, deadline, &rows, error))
        return false;
    if (rows.Count() > 0)
        found = RecordFromRow(rows, 0);
    return true;
}

bool CentralStore::ForEach(const TimeRange& range, PgClock::time_point deadline,
                           const std::function<bool(const KitRecord&)>& visit, std::string* error) {
    if (!Ready(deadline, error))
        return false;
    PgRows rows;
    if (!conn_.Exec(
            RecordSelect() +
                "WHERE time >= to_timestamp($1::bigint / 1000.0) AND time < to_timestamp($2::bigint / "
                "1000.0) ORDER BY time, id",
            RangeParams(range), deadline, &rows, error))
        return false;
    // All rows are loaded before the first visit. A visit that returns false only stops the walk,
    // and ForEach still returns true.
    for (int i = 0; i < rows.Count(); ++i)
        if (!visit(RecordFromRow(rows, i)))
            break;
    return true;
}

bool CentralStore::Stats(const TimeRange& range, PgClock::time_point deadline, ShiftStats& stats,
                         std::string* error) {
    if (!Ready(deadline, error))
        return false;
    return CentralStats(conn_).Count(range, std::nullopt, deadline, stats, error);
}

} // namespace kelvo
