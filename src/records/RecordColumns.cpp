/*
 * Builds the comma-separated column, update and placeholder lists from kRecordColumns in that
 * table's order, so every statement made from them lines up column for column.
 */
#include "records/RecordColumns.h"

namespace kelvo {

std::string ColumnList(const char* prefix) {
    std::string list;
    for (const RecordColumn& c : kRecordColumns)
        list += (list.empty() ? "" : ", ") + std::string(prefix) + c.name;
    return list;
}

std::string UpdateList(const char* excluded) {
    std::string list;
    for (const RecordColumn& c : kRecordColumns)
        if (c.kind != ColumnKind::Uuid)
            list += (list.empty() ? "" : ", ") + std::string(c.name) + " = " + excluded + "." + c.name;
    return list;
}

std::string Placeholders(char mark, int first) {
    std::string list;
    // Placeholders('$', 3) starts at "$3" and adds one per column, so parameters placed before the
    // record keep their numbers.
    for (size_t i = 0; i < kRecordColumns.size(); ++i)
        list += (i == 0 ? "" : ", ") + std::string(1, mark) + std::to_string(first + static_cast<int>(i));
    return list;
}

} // namespace kelvo
