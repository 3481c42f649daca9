#pragma once
// IMEIs that passed the test more than once in a range, with every test of
// theirs in it: the boards a second label may have been printed for.
#include "floor/ConnectionPool.h"
#include "records/RecordStore.h"

#include <string>

namespace kelvo {

// The answer's JSON: [{"imei","tests":[{"time","host","stand","kit","result"}]}].
bool DuplicateImeisJson(ConnectionPool& db, const TimeRange& range, std::string& json, std::string* error);

} // namespace kelvo
