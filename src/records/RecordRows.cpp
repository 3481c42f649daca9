/*
 * Builds the PostgreSQL select list over kRecordColumns once, and turns each answer row back into
 * a KitRecord by the same column positions.
 */
#include "records/RecordRows.h"

#include "records/IsoTime.h"
#include "records/RecordColumns.h"
#include "settings/NumberText.h"

namespace kelvo {

namespace {

std::string SelectList() {
    std::string list;
    for (const RecordColumn& c : kRecordColumns) {
        const std::string name = c.name;
        list += list.empty() ? "" : ", ";
        // extract(epoch …) gives seconds with their fraction; multiplied by 1000 and cast to
        // bigint, 1.25 s reads as 1250 ms.
        if (c.kind == ColumnKind::Time)
            list += "(extract(epoch FROM " + name + ") * 1000)::bigint";
        else if (c.kind == ColumnKind::Uuid || c.kind == ColumnKind::Duration)
            list += name + "::text";
        else
            list += name;
    }
    return list;
}

} // namespace

const std::string& RecordSelect() {
    // Built on first use; the trailing space lets a caller append WHERE directly.
    static const std::string select = "SELECT " + SelectList() + " FROM kit_records ";
    return select;
}

KitRecord RecordFromRow(const PgRows& rows, int i) {
    KitRecord r;
    for (size_t n = 0; n < kRecordColumns.size(); ++n) {
        const RecordColumn& c = kRecordColumns[n];
        const int at = static_cast<int>(n);
        // A parsed duration lands here; a NULL or unparsable value leaves durationS as a fresh
        // KitRecord has it.
        double duration = 0;
        if (c.kind == ColumnKind::Time)
            r.*c.text = LocalIsoTime(rows.Int(i, at));
        else if (c.kind == ColumnKind::Integer)
            r.*c.number = static_cast<int>(rows.Int(i, at));
        else if (c.kind != ColumnKind::Duration)
            r.*c.text = rows.Text(i, at);
        else if (const auto d = rows.Value(i, at); d && ParseDecimal(*d, duration))
            r.durationS = duration;
    }
    return r;
}

} // namespace kelvo
