/*
 * Turns a stand's status record into the values and texts the window shows, with no widgets
 * involved. ParseStatus unpacks the fixed byte offsets. The state number then selects the history
 * phrase, the counter changes, the picture and tooltip, and whether the fault list applies. The
 * fault list is built from the mask's bits. AssembleUartText keeps a partial text line across
 * calls in the string the caller passes in.
 */
#include "ui/main/StatePresentation.h"

#include "link/Packet.h"
#include "worker/StandVocabulary.h"

#include <array>

namespace kelvo {

namespace {

constexpr int kFaultBits = 23; // bits 23..31 of the mask name nothing

constexpr std::array<const char*, 8> kGraphStages{
    "Этап 1",      "Этап 2", "Этап 3", "Этап 4", "Проверка звука", "Проверка аккум.", "Проверка мин. тока",
    "Чтение IMEI",
};

} // namespace

bool StatusValid(const StatusRecord& record) {
    return CheckCS('S', record.data(), record.size());
}

StatusFields ParseStatus(const StatusRecord& r) {
    StatusFields f;
    f.state = r[1];
    f.stage = r[2];
    // Little-endian: r[3] 0x2C and r[4] 0x01 give 0x012C, which is 300.
    f.current = static_cast<uint16_t>(r[3] | r[4] << 8);
    f.current0 = static_cast<uint16_t>(r[5] | r[6] << 8);
    // The top byte is widened to uint32_t before the shift. A plain uint8_t promotes to int, and
    // shifting a value of 0x80 or more left by 24 would overflow int.
    f.faultMask = r[7] | r[8] << 8 | r[9] << 16 | static_cast<uint32_t>(r[10]) << 24;
    f.standNumber = r[11];
    f.versionMinor = r[12];
    f.versionMajor = r[13];
    return f;
}

std::string VersionText(const StatusFields& f) {
    return "v" + std::to_string(f.versionMajor) + "." + std::to_string(f.versionMinor);
}

std::string GraphStageName(int stage) {
    if (stage < 3 || stage > 10)
        return {};
    // Stages 3..10 map to table entries 0..7; for example, stage 7 gives entry 4.
    return kGraphStages[static_cast<size_t>(stage - 3)];
}

bool StageClearsPrintPending(int stage) {
    return stage == 3 || stage == 10;
}

std::string HistoryPhrase(int state) {
    switch (state) {
    case 0:
        return "Программирование тестовой прошивкой";
    case 13:
        return "Программирование основной прошивкой";
    case 14:
        return "Программирование прошивкой загрузчика";
    case 19:
        return "Программирование выполнено УСПЕШНО";
    case 20:
        return "Тестирование";
    case 31:
        return "Тестирование завершено УСПЕШНО";
    default:
        // Every state from 21 to 30 writes the same line.
        if (state >= 21 && state <= 30)
            return "Тестирование завершено с ошибкой";
        return {};
    }
}

// A programming pass is credited at state 19 to whichever kind state 0 or state 13 marked as
// pending, and state 13 clears state 0's mark. Example: 0 then 19 adds one to testProgCount; 0,
// 13, 19 adds one to mainProgCount only. A 19 with nothing pending counts nothing, and the flags
// are cleared so a repeated 19 is not counted twice.
void CountTransition(TestCounters& c, int state) {
    switch (state) {
    case 0:
        c.testProgPending = true;
        c.mainProgPending = false;
        break;
    case 13:
        c.testProgPending = false;
        c.mainProgPending = true;
        break;
    case 19:
        if (c.testProgPending) {
            ++c.testProgCount;
            c.testProgPending = false;
        }
        if (c.mainProgPending) {
            ++c.mainProgCount;
            c.mainProgPending = false;
        }
        break;
    case 20:
        ++c.testCount;
        break;
    case 31:
        ++c.testOkCount;
        break;
    default:
        break;
    }
}

bool StateListsFaults(int state) {
    return state >= 24 && state <= 29;
}

std::vector<std::string> FaultLines(uint32_t mask) {
    std::vector<std::string> lines;
    for (int bit = 0; bit < kFaultBits; ++bit)
        if (mask & (1u << bit))
            lines.push_back("     Ошибка: E" + std::string(1, SubTestCode(bit)) + " - " + SubTestName(bit));
    return lines;
}

StateImage StateImageFor(int state) {
    switch (state) {
    case 0:
    case 13:
    case 14:
        return {2, "Программирование..."};
    case 19:
        return {4, "Программирование успешно завершено..."};
    case 20:
        return {3, "Выполняется тестирование плат..."};
    case 31:
        return {5, "Тестирование успешно завершено..."};
    case 32:
        return {6, "Проверка работы комплекта плат..."};
    case 33:
        return {7, "Проверка работы - перегрузка по току..."};
    case 253:
    case 254:
    case 255:
        return {0, "Нет действий..."};
    // Every state not listed above falls here, including 21..30.
    default:
        return {1, "Произошла ошибка..."};
    }
}

// Example: with line empty, "AB\r\nC" returns {"AB"} and leaves "C" in line for the next call to
// finish.
std::vector<std::string> AssembleUartText(std::string& line, const uint8_t* chars, int count) {
    std::vector<std::string> done;
    for (int i = 0; i < count; ++i) {
        const uint8_t c = chars[i];
        // A "\r\n" pair thus ends a line only once, at its line feed.
        if (c == 13)
            continue;
        if (c == 10) {
            if (!line.empty())
                done.push_back(line);
            line.clear();
        } else if (c < 0x20 || c >= 0x80) {
            line += '?';
        } else {
            line += static_cast<char>(c);
        }
    }
    return done;
}

} // namespace kelvo
