#pragma once
// What the server's role could change in the factory database. The view
// only reads; a role that can write is worth a warning at start, since a
// read-only role is what a floor view should be given.
#include "floor/ConnectionPool.h"

#include <string>
#include <vector>

namespace kelvo {

// Short descriptions ("superuser", "may write kit_records", …); empty when
// the role can write nothing.
bool WritePrivileges(ConnectionPool& db, std::vector<std::string>& found, std::string* error);

} // namespace kelvo
