#pragma once
// Every record of one IMEI, oldest first, with all the record's columns.
#include "floor/ConnectionPool.h"

#include <string>

namespace kelvo {

enum class KitLookup { Found, NotFound, Failed };

// True for the 15 digits an IMEI has.
bool IsImei(const std::string& text);

// json: the records as a JSON array when found.
KitLookup KitHistoryJson(ConnectionPool& db, const std::string& imei, std::string& json, std::string* error);

} // namespace kelvo
