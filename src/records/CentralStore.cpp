#include "records/CentralStore.h"

#include "records/CentralStats.h"
#include "records/IsoTime.h"
#include "records/Migrations.h"
#include "settings/NumberText.h"

#include <cstdio>
#include <set>

namespace kelvo {

namespace {

constexpr const char* kColumns =
    "id, time, kind, result, state, failures, imei, kit, label, duration_s, stand, "
    "stand_version, copy, host, current_ma, current0_ma";
// What a reader selects: times as milliseconds, read back in this PC's zone.
constexpr const char* kSelect =
    "SELECT id::text, (extract(epoch FROM time) * 1000)::bigint, kind, result, state, failures, imei, kit, "
    "label, duration_s::text, stand, stand_version, copy, host, current_ma, current0_ma FROM kit_records ";
// Any number that marks this program's schema work among the server's locks.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(4242001)";

bool Fail(std::string* error, const std::string& text) {
    if (error)
        *error = text;
    return false;
}

std::string Duration(const std::optional<double>& d) {
    return d ? FixedText(*d, 1) : std::string();
}

void AddParams(PgParams& p, const KitRecord& r) {
    p.push_back(r.id);
    p.push_back(r.time);
    p.push_back(r.kind);
    p.push_back(r.result);
    p.push_back(std::to_string(r.state));
    p.push_back(r.failures);
    p.push_back(r.imei);
    p.push_back(r.kit);
    p.push_back(r.label);
    p.push_back(r.durationS ? std::optional<std::string>(Duration(r.durationS)) : std::nullopt);
    p.push_back(std::to_string(r.stand));
    p.push_back(r.standVersion);
    p.push_back(std::to_string(r.copy));
    p.push_back(r.host);
    p.push_back(std::to_string(r.currentMa));
    p.push_back(std::to_string(r.current0Ma));
}

std::string UpsertSql(size_t count) {
    std::string sql = std::string("INSERT INTO kit_records (") + kColumns + ") VALUES ";
    int n = 1;
    for (size_t i = 0; i < count; ++i) {
        sql += i == 0 ? "(" : ",(";
        for (int c = 0; c < 16; ++c, ++n)
            sql += (c == 0 ? "$" : ",$") + std::to_string(n);
        sql += ")";
    }
    sql +=
        " ON CONFLICT (id) DO UPDATE SET time = EXCLUDED.time, kind = EXCLUDED.kind, "
        "result = EXCLUDED.result, state = EXCLUDED.state, failures = EXCLUDED.failures, "
        "imei = EXCLUDED.imei, kit = EXCLUDED.kit, label = EXCLUDED.label, duration_s = EXCLUDED.duration_s, "
        "stand = EXCLUDED.stand, stand_version = EXCLUDED.stand_version, copy = EXCLUDED.copy, "
        "host = EXCLUDED.host, current_ma = EXCLUDED.current_ma, current0_ma = EXCLUDED.current0_ma";
    return sql;
}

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
    double duration = 0;
    if (const auto d = rows.Value(i, 9); d && ParseDecimal(*d, duration))
        r.durationS = duration;
    r.stand = static_cast<int>(rows.Int(i, 10));
    r.standVersion = rows.Text(i, 11);
    r.copy = static_cast<int>(rows.Int(i, 12));
    r.host = rows.Text(i, 13);
    r.currentMa = static_cast<int>(rows.Int(i, 14));
    r.current0Ma = static_cast<int>(rows.Int(i, 15));
    return r;
}

} // namespace

void CentralStore::Close() {
    conn_.Close();
    migrated_ = false;
}

bool CentralStore::Ready(PgClock::time_point deadline, std::string* error) {
    if (url_.empty())
        return Fail(error, "no server set");
    if (!conn_.IsOpen()) {
        migrated_ = false;
        if (!conn_.Connect(url_, deadline, error))
            return false;
    }
    if (migrated_)
        return true;
    migrated_ = Migrate(deadline, error);
    return migrated_;
}

bool CentralStore::Migrate(PgClock::time_point deadline, std::string* error) {
    if (!conn_.Exec("BEGIN", deadline, error))
        return false;
    // Stands that connect at once take the steps one after the other.
    PgRows versions;
    bool ok = conn_.Exec(kMigrationLock, {}, deadline, nullptr, error) &&
              conn_.Exec("CREATE TABLE IF NOT EXISTS schema_migrations (version integer PRIMARY KEY, "
                         "description text NOT NULL, applied_at timestamptz NOT NULL DEFAULT now())",
                         deadline, error) &&
              conn_.Exec("SELECT version FROM schema_migrations", {}, deadline, &versions, error);
    std::set<long long> done;
    for (int i = 0; ok && i < versions.Count(); ++i)
        done.insert(versions.Int(i, 0));
    for (const Migration& m : Migrations()) {
        if (!ok || done.count(m.version) != 0)
            continue;
        ok = (*m.postgres == '\0' || conn_.Exec(m.postgres, deadline, error)) &&
             conn_.Exec("INSERT INTO schema_migrations (version, description) VALUES ($1, $2)",
                        {std::to_string(m.version), std::string(m.description)}, deadline, nullptr, error);
    }
    if (ok && conn_.Exec("COMMIT", deadline, error))
        return true;
    if (conn_.IsOpen())
        conn_.Exec("ROLLBACK", deadline, nullptr);
    return false;
}

bool CentralStore::Upsert(const std::vector<KitRecord>& records, PgClock::time_point deadline,
                          std::string* error) {
    if (records.empty())
        return true;
    if (!Ready(deadline, error))
        return false;
    PgParams params;
    params.reserve(records.size() * 16);
    for (const KitRecord& r : records)
        AddParams(params, r);
    return conn_.Exec(UpsertSql(records.size()), params, deadline, nullptr, error);
}

bool CentralStore::LastTestWithImei(const std::string& imei, const std::string& excludeId,
                                    PgClock::time_point deadline, std::optional<KitRecord>& found,
                                    std::string* error) {
    found.reset();
    if (imei.empty())
        return true;
    if (!Ready(deadline, error))
        return false;
    PgRows rows;
    if (!conn_.Exec(std::string(kSelect) +
                        "WHERE imei = $1 AND kind = 'test' AND id::text <> $2 ORDER BY time DESC LIMIT 1",
                    {imei, excludeId}, deadline, &rows, error))
        return false;
    if (rows.Count() > 0)
        found = RecordFromRows(rows, 0);
    return true;
}

bool CentralStore::ForEach(const TimeRange& range, PgClock::time_point deadline,
                           const std::function<bool(const KitRecord&)>& visit, std::string* error) {
    if (!Ready(deadline, error))
        return false;
    PgRows rows;
    if (!conn_.Exec(
            std::string(kSelect) +
                "WHERE time >= to_timestamp($1::bigint / 1000.0) AND time < to_timestamp($2::bigint / "
                "1000.0) ORDER BY time, id",
            RangeParams(range), deadline, &rows, error))
        return false;
    for (int i = 0; i < rows.Count(); ++i)
        if (!visit(RecordFromRows(rows, i)))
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
