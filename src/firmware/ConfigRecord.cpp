/*
 * Turns a firmware file's configuration list into the 16-byte record, placing each even key 4 to
 * 18 at its position, and compares a stored record with a built one position by position.
 */
#include "ConfigRecord.h"

#include <cstdio>

namespace kelvo {

namespace {

std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

} // namespace

int ConfigRecord::PositionOf(uint8_t key) {
    if (key < 4 || key > 18 || key % 2 != 0)
        return -1;
    // Example: key 4 gives position 0 and key 18 gives position 7; odd keys and keys outside 4 to
    // 18 give -1.
    return (key - 4) / 2;
}

ConfigRecord ConfigRecord::Build(const ConfigList& list,
                                 const std::function<void(const std::string&)>& trace) {
    ConfigRecord record;
    auto line = [&trace](const std::string& text) {
        if (trace)
            trace(text);
    };
    if (!list.Empty())
        line("Config " + std::to_string(list.Size()) + " bytes:");
    // Every entry is traced, but one without a position is skipped, and a repeated key overwrites
    // the earlier value.
    for (const ConfigEntry& entry : list) {
        line(" Config[0xF800" + Hex2(entry.key) + "]=0x" + Hex2(entry.value));
        const int p = PositionOf(entry.key);
        if (p < 0)
            continue;
        record.Set(p, entry.value);
        line(" Eprom[" + std::to_string(p) + "]=0x" + Hex2(entry.value));
    }
    return record;
}

bool CompareConfigRecords(const ConfigRecord& stored, const ConfigRecord& file, std::string& error) {
    for (int p = 0; p < ConfigRecord::kPositions; ++p) {
        // A position present in only one record is still compared, so the absent side's value byte
        // counts; only the first difference is reported.
        if (!stored.Present(p) && !file.Present(p))
            continue;
        if (stored.Value(p) != file.Value(p)) {
            error = "Ошибка CONFIG EPROM[" + std::to_string(p) + "]:  0x" + Hex2(stored.Value(p)) +
                    " вместо 0x" + Hex2(file.Value(p));
            return false;
        }
    }
    return true;
}

} // namespace kelvo
