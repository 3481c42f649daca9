#pragma once
// The keywords and values libpq connects with, taken from a connection
// string or URI, with every host name already looked up (HostLookup) within
// the caller's deadline: the addresses go to libpq as hostaddr, so that it
// never looks a name up itself without a deadline, and host stays as given,
// for TLS verification and the password file.
#include "records/PgConnection.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace kelvo {

using PgParamList = std::vector<std::pair<std::string, std::string>>;

bool PgConnectParams(const std::string& url, PgClock::time_point deadline, const std::atomic<bool>* cancel,
                     PgParamList& params, std::string* error);

} // namespace kelvo
