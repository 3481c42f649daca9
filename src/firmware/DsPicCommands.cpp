// Direct commands on the board's dsPIC33, run by the stand on request. Each
// is one exchange whose outcome is shown as debug lines only.
#include "firmware/DsPicDump.h"
#include "firmware/HexDigits.h"
#include "link/Packet.h"
#include "worker/StandVocabulary.h"
#include "worker/TObdThread.h"

namespace kelvo {

namespace {

// The stand needs time to work on the chip before it answers these.
constexpr int kChipWorkMinMs = 1000;
constexpr int kReadWords = 128;
constexpr size_t kReadReply = 5 + 3 * kReadWords + 1;

std::string StatusText(uint8_t status) {
    const std::string text = StateMessage(status);
    // A code the vocabulary has no message for must still read as a failure.
    return text.empty() ? "Ошибка стенда: код " + std::to_string(status) : text;
}

uint16_t GetWord(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

} // namespace

// Sends the request already in buffer (its checksum is set here) and checks
// the reply; reports every failure. True when the stand reports success.
bool TObdThread::DsPicCommand(uint8_t* buffer, size_t requestLength, size_t replyLength, int minTimeoutMs,
                              size_t statusOffset) {
    const char code = static_cast<char>(buffer[0]);
    SetCS(buffer, requestLength);
    if (!link->Exchange(buffer, requestLength, buffer, replyLength, minTimeoutMs)) {
        PostDebugLine(std::string("Не удалось выполнить команду '") + code + "'...");
        return false;
    }
    if (!CheckCS(static_cast<uint8_t>(code), buffer, replyLength)) {
        PostDebugLine(std::string("Ошибка в ответе команды '") + code + "'...");
        return false;
    }
    if (buffer[statusOffset] != 0) {
        PostDebugLine(StatusText(buffer[statusOffset]));
        return false;
    }
    return true;
}

bool TObdThread::ReadDsPicId() {
    uint8_t buffer[7] = {'D'};
    if (!DsPicCommand(buffer, 2, sizeof buffer, 0, 1))
        return false;
    PostDebugLine("DEVID:  0x" + HexDigits(GetWord(buffer + 2), 4));
    PostDebugLine("DEVREV: 0x" + HexDigits(GetWord(buffer + 4), 4));
    return true;
}

bool TObdThread::ReadDsPicMemory(uint32_t wordAddress) {
    const uint32_t address = wordAddress & 0xFFFFFF;
    uint8_t buffer[kReadReply] = {'r', static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                                  static_cast<uint8_t>(address >> 16)};
    if (!DsPicCommand(buffer, 5, sizeof buffer, kChipWorkMinMs, 4))
        return false;
    for (const std::string& line : DsPicDumpLines(address, buffer + 5, kReadWords))
        PostDebugLine(line);
    return true;
}

bool TObdThread::ReadDsPicConfig() {
    uint8_t buffer[19] = {'c'};
    if (!DsPicCommand(buffer, 2, sizeof buffer, 0, 1))
        return false;
    for (int i = 0; i < 8; ++i) {
        const unsigned key = 4 + 2 * i;
        PostDebugLine("Config  0xF800" + HexDigits(key, 2) + "=" + HexDigits(GetWord(buffer + 2 + 2 * i), 4));
    }
    return true;
}

bool TObdThread::EraseDsPic() {
    uint8_t buffer[3] = {'b'};
    if (!DsPicCommand(buffer, 2, sizeof buffer, kChipWorkMinMs, 1))
        return false;
    PostDebugLine("Стирание OK...");
    return true;
}

bool TObdThread::WriteDsPic() {
    uint8_t buffer[3] = {'w', 'w'};
    if (!DsPicCommand(buffer, 3, sizeof buffer, kChipWorkMinMs, 1))
        return false;
    PostDebugLine("Запись OK...");
    return true;
}

bool TObdThread::WriteDsPicConfigByte(uint8_t address, uint8_t value) {
    uint8_t buffer[5] = {'G', address, value};
    if (!DsPicCommand(buffer, 4, sizeof buffer, kChipWorkMinMs, 3))
        return false;
    PostDebugLine("Запись OK...");
    return true;
}

void TObdThread::TaskDsPicId(const TASK&) {
    taskOk = ReadDsPicId();
}

void TObdThread::TaskReadDsPic(const TASK& task) {
    taskOk = ReadDsPicMemory(static_cast<uint32_t>(task.a));
}

void TObdThread::TaskDsPicConfig(const TASK&) {
    taskOk = ReadDsPicConfig();
}

void TObdThread::TaskEraseDsPic(const TASK&) {
    taskOk = EraseDsPic();
}

void TObdThread::TaskProgramDsPic(const TASK&) {
    taskOk = WriteDsPic();
}

void TObdThread::TaskConfigByte(const TASK& task) {
    taskOk = WriteDsPicConfigByte(static_cast<uint8_t>(task.b), static_cast<uint8_t>(task.a));
}

} // namespace kelvo
