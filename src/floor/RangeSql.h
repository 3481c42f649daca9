#pragma once
// How the floor's statements name a time range: two bigint parameters in
// milliseconds since the epoch, turned into timestamps exactly (no floating
// point on the way), half-open like TimeRange.
#include "records/PgConnection.h"
#include "records/RecordStore.h"

#include <string>

namespace kelvo {

// The condition on kit_records.time for parameters $first and $first + 1.
inline std::string TimeInRange(int first) {
    const std::string a = "$" + std::to_string(first);
    const std::string b = "$" + std::to_string(first + 1);
    return "time >= 'epoch'::timestamptz + " + a +
           "::bigint * interval '1 millisecond' AND time < "
           "'epoch'::timestamptz + " +
           b + "::bigint * interval '1 millisecond'";
}

inline void AddRangeParams(PgParams& params, const TimeRange& range) {
    params.push_back(std::to_string(range.fromMs));
    params.push_back(std::to_string(range.toMs));
}

// Whether the factory has a kit_records table yet (a fresh database has none
// until the first stand sends).
inline bool HasRecordsTable(const PgRows& rows) {
    return rows.Count() > 0 && rows.Text(0, 0) == "t";
}
inline constexpr const char* kRecordsTableExists = "SELECT to_regclass('kit_records') IS NOT NULL";

} // namespace kelvo
