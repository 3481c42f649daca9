/*
 * Writes records as CSV or JSON lines by walking kRecordColumns and choosing by column kind:
 * integers through to_chars, durations with one decimal, and every other kind as text. The
 * variants with an extra column call the plain writers and then cut off the closing line feed
 * (and, for JSON, the brace) to append one more field.
 */
#include "records/RecordExport.h"

#include "records/JsonString.h"
#include "settings/NumberText.h"

#include <charconv>

namespace kelvo {

namespace {

void AppendNumber(std::string& out, long long value) {
    // 24 characters hold any long long, whose longest form with its sign is 20.
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}

// An absent duration leaves the CSV field empty; the JSON writer writes null instead.
void AppendDuration(std::string& out, const std::optional<double>& d) {
    if (d)
        out += FixedText(*d, 1);
}

// Quoted only when the field holds a comma, a quote or a line break.
void AppendCsvField(std::string& out, const std::string& field) {
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        out += field;
        return;
    }
    out += '"';
    // Each quote is doubled inside the quoted field, so a"b becomes "a""b".
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

} // namespace

std::string CsvHeader() {
    std::string header;
    for (const RecordColumn& c : kRecordColumns)
        header += (header.empty() ? "" : ",") + std::string(c.name);
    return header + "\n";
}

void AppendCsv(std::string& out, const KitRecord& r) {
    bool first = true;
    for (const RecordColumn& c : kRecordColumns) {
        if (!first)
            out += ',';
        first = false;
        if (c.kind == ColumnKind::Integer)
            AppendNumber(out, r.*c.number);
        else if (c.kind == ColumnKind::Duration)
            AppendDuration(out, r.durationS);
        else
            AppendCsvField(out, r.*c.text);
    }
    out += '\n';
}

void AppendJsonLine(std::string& out, const KitRecord& r) {
    bool first = true;
    for (const RecordColumn& c : kRecordColumns) {
        out += first ? "{\"" : ",\"";
        first = false;
        out += c.name;
        out += "\":";
        if (c.kind == ColumnKind::Integer)
            AppendNumber(out, r.*c.number);
        else if (c.kind != ColumnKind::Duration)
            AppendJsonString(out, r.*c.text);
        else if (r.durationS)
            AppendDuration(out, r.durationS);
        else
            out += "null";
    }
    out += "}\n";
}

std::string CsvHeader(const char* extraColumn) {
    std::string header = CsvHeader();
    // Drops the line feed so that the extra name joins the same header line.
    header.pop_back();
    return header + "," + extraColumn + "\n";
}

void AppendCsv(std::string& out, const KitRecord& record, const char*, const std::string& extra) {
    AppendCsv(out, record);
    out.pop_back();
    out += ',';
    AppendCsvField(out, extra);
    out += '\n';
}

void AppendJsonLine(std::string& out, const KitRecord& record, const char* extraColumn,
                    const std::string& extra) {
    // The closing brace and line feed are cut off so that the extra pair goes inside the same
    // object.
    AppendJsonLine(out, record);
    out.resize(out.size() - 2); // "}\n"
    out += ",\"";
    out += extraColumn;
    out += "\":";
    AppendJsonString(out, extra);
    out += "}\n";
}

} // namespace kelvo
