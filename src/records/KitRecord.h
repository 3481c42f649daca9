#pragma once
// One finished stand step as the factory traces it: a programming run or a
// test, the board's identity, the stand that did it and the currents at its end.
#include <array>
#include <optional>
#include <string>

namespace kelvo {

struct KitRecord {
    std::string id;                  // UUID: the record's key in every database
    std::string time;                // the end, ISO 8601 local time with offset and milliseconds
    std::string kind;                // "program" or "test"
    std::string result;              // "passed" or "failed"
    int state = 0;                   // the final state
    std::string failures;            // sub-test codes ("E1 E6"), a state's short text, or empty
    std::string imei;                // 15 digits or empty
    std::string kit;                 // the kit number its labels carried, or empty
    std::string label;               // "printed", "failed: <reason>" or empty
    std::optional<double> durationS; // one decimal; none when the step's start was not seen
    int stand = 0;
    std::string standVersion; // as shown, "v2.15"
    int copy = 0;             // running-copy number
    std::string host;
    int currentMa = 0;
    int current0Ma = 0;

    bool operator==(const KitRecord&) const = default;
};

inline constexpr const char* kKindProgram = "program";
inline constexpr const char* kKindTest = "test";
inline constexpr const char* kResultPassed = "passed";
inline constexpr const char* kResultFailed = "failed";

// What a column holds, which says how each database and the export write
// and read it.
enum class ColumnKind {
    Text,
    Time, // ISO 8601 text here and in SQLite, timestamptz on the server
    Integer,
    Duration, // seconds with one decimal, or none
    Uuid,     // text here and in SQLite, uuid on the server
};

struct RecordColumn {
    const char* name;
    ColumnKind kind;
    std::string KitRecord::*text = nullptr; // Text, Time, Uuid
    int KitRecord::*number = nullptr;       // Integer
    const char* sqliteType;                 // as Kelvo.db declares it
    const char* pgType;                     // as the server's information_schema names it
};

// The record's columns, the one list the local store, the server, the
// export and the tests follow, in the export's order. The schema steps
// (Migrations) are history and stay as written; the tests hold both
// databases' tables to this list.
inline constexpr std::array<RecordColumn, 16> kRecordColumns = {{
    {"time", ColumnKind::Time, &KitRecord::time, nullptr, "TEXT", "timestamp with time zone"},
    {"kind", ColumnKind::Text, &KitRecord::kind, nullptr, "TEXT", "text"},
    {"result", ColumnKind::Text, &KitRecord::result, nullptr, "TEXT", "text"},
    {"state", ColumnKind::Integer, nullptr, &KitRecord::state, "INTEGER", "integer"},
    {"failures", ColumnKind::Text, &KitRecord::failures, nullptr, "TEXT", "text"},
    {"imei", ColumnKind::Text, &KitRecord::imei, nullptr, "TEXT", "text"},
    {"kit", ColumnKind::Text, &KitRecord::kit, nullptr, "TEXT", "text"},
    {"label", ColumnKind::Text, &KitRecord::label, nullptr, "TEXT", "text"},
    {"duration_s", ColumnKind::Duration, nullptr, nullptr, "REAL", "numeric"},
    {"stand", ColumnKind::Integer, nullptr, &KitRecord::stand, "INTEGER", "integer"},
    {"stand_version", ColumnKind::Text, &KitRecord::standVersion, nullptr, "TEXT", "text"},
    {"copy", ColumnKind::Integer, nullptr, &KitRecord::copy, "INTEGER", "integer"},
    {"host", ColumnKind::Text, &KitRecord::host, nullptr, "TEXT", "text"},
    {"current_ma", ColumnKind::Integer, nullptr, &KitRecord::currentMa, "INTEGER", "integer"},
    {"current0_ma", ColumnKind::Integer, nullptr, &KitRecord::current0Ma, "INTEGER", "integer"},
    {"id", ColumnKind::Uuid, &KitRecord::id, nullptr, "TEXT", "uuid"},
}};

} // namespace kelvo
