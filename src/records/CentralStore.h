#pragma once
// The factory's copy of the kit records in PostgreSQL: the table kit_records
// with the local column names and id as its primary key, created on first
// connect by the same numbered schema steps as the local database. A record
// sent again replaces its earlier version, so it is stored once however
// often it is sent. One object per thread.
#include "records/KitRecord.h"
#include "records/PgConnection.h"
#include "records/RecordStore.h"
#include "records/ShiftStats.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvo {

class CentralStore {
public:
    explicit CentralStore(std::string url) : url_(std::move(url)) {}
    const std::string& Url() const { return url_; }
    // Ends every wait at once when the flag is set (see PgConnection).
    void SetCancel(const std::atomic<bool>* cancel) { conn_.SetCancel(cancel); }

    // Connects when not connected and brings the schema up to date.
    bool Ready(PgClock::time_point deadline, std::string* error);
    void Close();

    // The SQLSTATE of the last statement the server refused (PgConnection).
    const std::string& SqlState() const { return conn_.SqlState(); }
    // Adds the records or replaces their earlier versions, in one statement.
    bool Upsert(const std::vector<KitRecord>& records, PgClock::time_point deadline, std::string* error);
    // The latest test record that carries this IMEI, other than excludeId.
    bool LastTestWithImei(const std::string& imei, const std::string& excludeId, PgClock::time_point deadline,
                          std::optional<KitRecord>& found, std::string* error);
    // The records of the range in time order (times in this PC's zone).
    bool ForEach(const TimeRange& range, PgClock::time_point deadline,
                 const std::function<bool(const KitRecord&)>& visit, std::string* error);
    // The range's yield counted on the server (CentralStats).
    bool Stats(const TimeRange& range, PgClock::time_point deadline, ShiftStats& stats, std::string* error);

private:
    bool Migrate(PgClock::time_point deadline, std::string* error);

    std::string url_;
    PgConnection conn_;
    bool migrated_ = false;
};

} // namespace kelvo
