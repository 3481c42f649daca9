#pragma once
// Reading kit records from the factory database: the columns a reader
// selects from kit_records and the record back from a row of them. Only
// reads, so a read-only role can use it (the floor view); the schema work
// stays with CentralStore.
#include "records/KitRecord.h"
#include "records/PgConnection.h"

#include <string>

namespace kelvo {

// "SELECT … FROM kit_records " with every record column in kRecordColumns'
// order: times as milliseconds, read back in this PC's zone; numbers as the
// server writes them. The caller adds WHERE and ORDER BY.
const std::string& RecordSelect();

// Row i of an answer to RecordSelect().
KitRecord RecordFromRow(const PgRows& rows, int i);

} // namespace kelvo
