#pragma once
// The records as text for other programs: CSV (RFC 4180 quoting, UTF-8) or
// JSON lines, with the columns of kRecordColumns in their order.
#include "records/KitRecord.h"

#include <string>

namespace kelvo {

// The header line, with its line feed.
std::string CsvHeader();
// Appends one record's line, with its line feed.
void AppendCsv(std::string& out, const KitRecord& record);
void AppendJsonLine(std::string& out, const KitRecord& record);
// The same with one more column after id (the header names it).
std::string CsvHeader(const char* extraColumn);
void AppendCsv(std::string& out, const KitRecord& record, const char* extraColumn, const std::string& extra);
void AppendJsonLine(std::string& out, const KitRecord& record, const char* extraColumn,
                    const std::string& extra);

} // namespace kelvo
