#pragma once
// The SQL lists that follow from kRecordColumns, for the statements of both
// databases.
#include "records/KitRecord.h"

#include <string>

namespace kelvo {

// "time, kind, …, id"; every name after prefix ("k.") when one is given.
std::string ColumnList(const char* prefix = "");
// "time = excluded.time, …" for every column but id (an upsert's update).
std::string UpdateList(const char* excluded);
// "first, first+1, …" placeholders for one record: "?1, ?2, …" (SQLite) or
// "$1, $2, …" (PostgreSQL), numbered from first.
std::string Placeholders(char mark, int first);

} // namespace kelvo
