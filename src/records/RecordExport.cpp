#include "records/RecordExport.h"

#include "settings/NumberText.h"

#include <charconv>
#include <cstdio>

namespace kelvo {

namespace {

void AppendNumber(std::string& out, long long value) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}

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
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void AppendJsonString(std::string& out, const std::string& s) {
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

} // namespace

std::string CsvHeader() {
    std::string header;
    for (const char* column : kRecordColumns)
        header += (header.empty() ? "" : ",") + std::string(column);
    return header + "\n";
}

void AppendCsv(std::string& out, const KitRecord& r) {
    AppendCsvField(out, r.time);
    out += ',';
    AppendCsvField(out, r.kind);
    out += ',';
    AppendCsvField(out, r.result);
    out += ',';
    AppendNumber(out, r.state);
    out += ',';
    AppendCsvField(out, r.failures);
    out += ',';
    AppendCsvField(out, r.imei);
    out += ',';
    AppendCsvField(out, r.kit);
    out += ',';
    AppendCsvField(out, r.label);
    out += ',';
    AppendDuration(out, r.durationS);
    out += ',';
    AppendNumber(out, r.stand);
    out += ',';
    AppendCsvField(out, r.standVersion);
    out += ',';
    AppendNumber(out, r.copy);
    out += ',';
    AppendCsvField(out, r.host);
    out += ',';
    AppendNumber(out, r.currentMa);
    out += ',';
    AppendNumber(out, r.current0Ma);
    out += ',';
    AppendCsvField(out, r.id);
    out += '\n';
}

void AppendJsonLine(std::string& out, const KitRecord& r) {
    bool first = true;
    const auto key = [&out, &first](const char* name) {
        out += first ? "{\"" : ",\"";
        first = false;
        out += name;
        out += "\":";
    };
    key("time");
    AppendJsonString(out, r.time);
    key("kind");
    AppendJsonString(out, r.kind);
    key("result");
    AppendJsonString(out, r.result);
    key("state");
    AppendNumber(out, r.state);
    key("failures");
    AppendJsonString(out, r.failures);
    key("imei");
    AppendJsonString(out, r.imei);
    key("kit");
    AppendJsonString(out, r.kit);
    key("label");
    AppendJsonString(out, r.label);
    key("duration_s");
    if (r.durationS)
        AppendDuration(out, r.durationS);
    else
        out += "null";
    key("stand");
    AppendNumber(out, r.stand);
    key("stand_version");
    AppendJsonString(out, r.standVersion);
    key("copy");
    AppendNumber(out, r.copy);
    key("host");
    AppendJsonString(out, r.host);
    key("current_ma");
    AppendNumber(out, r.currentMa);
    key("current0_ma");
    AppendNumber(out, r.current0Ma);
    key("id");
    AppendJsonString(out, r.id);
    out += "}\n";
}

std::string CsvHeader(const char* extraColumn) {
    std::string header = CsvHeader();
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
    AppendJsonLine(out, record);
    out.resize(out.size() - 2); // "}\n"
    out += ",\"";
    out += extraColumn;
    out += "\":";
    AppendJsonString(out, extra);
    out += "}\n";
}

} // namespace kelvo
