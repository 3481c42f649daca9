// The stand's memory commands: its program flash, its EEPROM and the AT25
// serial flash that holds the board firmware images. Each command is one
// exchange (the sector erase also waits for the chip) and reports its own
// failures as trace lines; callers word their own error messages.
#include "firmware/HexDigits.h"
#include "link/Packet.h"
#include "worker/TObdThread.h"

#include <algorithm>
#include <cstring>

namespace kelvo {

namespace {

// Program flash moves in 64-byte blocks; each reply carries the block from offset 3 in kFlashBlock
// + 4 bytes.
constexpr size_t kFlashBlock = 64;
constexpr size_t kPage = 256;
// One EEPROM exchange carries at most 64 bytes; EepromCount clamps every count to 0..64, so 100
// becomes 64 and -3 becomes 0.
constexpr int kMaxEepromCount = 64;
constexpr uint8_t kRefused = 0x80; // bit 7 of a status byte
// An erase therefore waits 600 ms, then polls at most 25 times 20 ms, about 1.1 s in all before
// transfer time.
constexpr std::chrono::milliseconds kEraseWait{600};
constexpr std::chrono::milliseconds kBusyPollWait{20};
constexpr int kBusyPolls = 25;
constexpr int kAt25Sectors = 16;
// 32 bytes from address 128 cover both configuration records, at 128 and 144 in the ImageArea
// table.
constexpr uint16_t kConfigRecords = 128;
constexpr int kConfigRecordsSize = 32;

// Words go on the link little-endian, low byte first.
void PutWord(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

uint16_t GetWord(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

int EepromCount(int count) {
    return std::clamp(count, 0, kMaxEepromCount);
}

// The listing of an EEPROM read: 16 bytes a line behind their address.
std::vector<std::string> EepromLines(uint16_t address, const uint8_t* bytes, int count) {
    // A count of 20 gives two lines, 16 bytes then 4; the printed address wraps at 16 bits.
    std::vector<std::string> lines;
    for (int i = 0; i < count; i += 16) {
        const int n = std::min(16, count - i);
        lines.push_back(HexDigits(static_cast<uint16_t>(address + i), 4) + ": " +
                        HexByteRow(bytes + i, static_cast<size_t>(n)));
    }
    return lines;
}

} // namespace

// Sends 'f', the address and a check byte in 4 bytes; the 68-byte reply must pass CheckCS against
// 'f'. Only then are address and data cached in flashPage and flashData, which TaskReadFlash
// shows.
bool TObdThread::ReadFlashBlock(uint16_t address) {
    uint8_t buffer[kFlashBlock + 4];
    buffer[0] = 'f';
    PutWord(buffer + 1, address);
    SetCS(buffer, 4);
    if (!link->Exchange(buffer, 4, buffer, sizeof buffer)) {
        Report("Чтение FLASH: Ошибка обмена");
        return false;
    }
    if (!CheckCS('f', buffer, sizeof buffer)) {
        Report("Чтение FLASH: Ошибка CS");
        return false;
    }
    flashPage = static_cast<int16_t>(address);
    std::memcpy(flashData.data(), buffer + 3, kFlashBlock);
    return true;
}

// The whole 68-byte request is checked and sent, and the stand replies with 68 bytes; flashData is
// refilled from the reply, so it holds what the stand sent back.
bool TObdThread::WriteFlashBlock(uint16_t address, const uint8_t* data64) {
    uint8_t buffer[kFlashBlock + 4];
    buffer[0] = 'F';
    PutWord(buffer + 1, address);
    std::memcpy(buffer + 3, data64, kFlashBlock);
    SetCS(buffer, sizeof buffer);
    if (!link->Exchange(buffer, sizeof buffer, buffer, sizeof buffer)) {
        Report("Запись FLASH: Ошибка обмена");
        return false;
    }
    if (!CheckCS('F', buffer, sizeof buffer)) {
        Report("Запись FLASH: Ошибка CS");
        return false;
    }
    flashPage = static_cast<int16_t>(address);
    std::memcpy(flashData.data(), buffer + 3, kFlashBlock);
    return true;
}

// The 5-byte request carries the command, the address and the clamped count; the reply of n + 5
// bytes carries the data from offset 4.
bool TObdThread::ReadEeprom(uint16_t address, int count, bool show) {
    const int n = EepromCount(count);
    const size_t length = static_cast<size_t>(n) + 5;
    uint8_t buffer[kMaxEepromCount + 5];
    buffer[0] = 'e';
    PutWord(buffer + 1, address);
    buffer[3] = static_cast<uint8_t>(n);
    SetCS(buffer, 5);
    if (!link->Exchange(buffer, 5, buffer, length)) {
        Report("Чтение EPROM: Ошибка обмена");
        return false;
    }
    if (!CheckCS('e', buffer, length)) {
        Report("Чтение EPROM: Ошибка CS");
        return false;
    }
    eepromAddress = static_cast<int16_t>(address);
    eepromCount = static_cast<uint8_t>(n);
    // Zeroing first makes every byte past n read as 0.
    eepromData.fill(0);
    std::memcpy(eepromData.data(), buffer + 4, static_cast<size_t>(n));
    if (show) {
        Report("EPROM:");
        for (const std::string& line : EepromLines(address, eepromData.data(), n))
            Report(line);
    }
    // The span views eepromData without copying it.
    const std::span<const uint8_t> bytes(eepromData.data(), static_cast<size_t>(n));
    CallWindow([address, bytes](IObdWindow& w) { w.ShowEepromBlock(address, bytes); });
    return true;
}

// The request carries n bytes from offset 4 and the stand echoes the whole frame; with n clamped,
// bytes beyond 64 are never sent.
bool TObdThread::WriteEeprom(uint16_t address, const uint8_t* bytes, int count) {
    const int n = EepromCount(count);
    const size_t length = static_cast<size_t>(n) + 5;
    uint8_t buffer[kMaxEepromCount + 5];
    buffer[0] = 'E';
    PutWord(buffer + 1, address);
    buffer[3] = static_cast<uint8_t>(n);
    if (n > 0)
        std::memcpy(buffer + 4, bytes, static_cast<size_t>(n));
    SetCS(buffer, length);
    if (!link->Exchange(buffer, length, buffer, length)) {
        Report("Запись EPROM: Ошибка обмена");
        return false;
    }
    if (!CheckCS('E', buffer, length)) {
        Report("Запись EPROM: Ошибка CS");
        return false;
    }
    // Each echoed byte is compared with the one sent; the first difference is reported with its
    // address and ends the write as failed.
    for (int i = 0; i < n; ++i) {
        if (buffer[4 + i] != bytes[i]) {
            Report("Ошибка записи EPROM: адрес 0x" + HexDigits(static_cast<uint16_t>(address + i), 4) + "  " +
                   HexDigits(buffer[4 + i], 2) + " вместо " + HexDigits(bytes[i], 2));
            return false;
        }
    }
    return true;
}

// Sends 'P', the page word and 256 bytes; the reply is only 4 bytes, with a status byte at offset
// 2.
bool TObdThread::WriteAt25Page(uint16_t page, const uint8_t* data256) {
    uint8_t buffer[kPage + 4];
    buffer[0] = 'P';
    PutWord(buffer + 1, page);
    std::memcpy(buffer + 3, data256, kPage);
    SetCS(buffer, sizeof buffer);
    if (!link->Exchange(buffer, sizeof buffer, buffer, 4)) {
        Report("Запись PAGE: Ошибка обмена");
        return false;
    }
    if (!CheckCS('P', buffer, 4)) {
        Report("Запись PAGE: Ошибка CS");
        return false;
    }
    // Bit 7 of the status byte marks a page the stand refused to write.
    if (buffer[2] & kRefused) {
        Report("Запись PAGE: Ошибка записи");
        return false;
    }
    return true;
}

// The 260-byte reply carries the status at offset 2 and the page from offset 3; at25Page and
// at25Data change only after every check passes.
bool TObdThread::ReadAt25Page(uint16_t page, bool show) {
    uint8_t buffer[kPage + 4];
    buffer[0] = 'p';
    PutWord(buffer + 1, page);
    SetCS(buffer, 4);
    if (!link->Exchange(buffer, 4, buffer, sizeof buffer)) {
        Report("Чтение PAGE: Ошибка обмена");
        return false;
    }
    if (!CheckCS('p', buffer, sizeof buffer)) {
        Report("Чтение PAGE: Ошибка CS");
        return false;
    }
    if (buffer[2] & kRefused) {
        Report("Чтение PAGE: Ошибка чтения");
        return false;
    }
    at25Page = static_cast<int16_t>(page);
    std::memcpy(at25Data.data(), buffer + 3, kPage);
    if (show) {
        const std::span<const uint8_t, 256> data(at25Data);
        CallWindow([page, data](IObdWindow& w) { w.ShowPage(page, data); });
    }
    return true;
}

// Only the low 8 bits of sector are sent; the reply is 3 bytes with the AT25 status at offset 1.
bool TObdThread::EraseAt25Sector(int sector, bool stoppable) {
    uint8_t buffer[4] = {0xEE, 0x11, static_cast<uint8_t>(sector), 0};
    SetCS(buffer, 4);
    if (!link->Exchange(buffer, 4, buffer, 3)) {
        Report("Очистка сектора AT: Ошибка обмена");
        return false;
    }
    if (!CheckCS(0xEE, buffer, 3)) {
        Report("Очистка сектора AT: Ошибка CS");
        return false;
    }
    if (buffer[1] & kRefused) {
        Report("Очистка сектора AT: Ошибка AT25");
        return false;
    }
    // A stop request ends the wait at once; the erase itself goes on in the chip.
    if (!Wait(kEraseWait, stoppable))
        return false;
    return WaitAt25Ready(stoppable);
}

// A stoppable wait returns Pause's result; a plain sleep always returns true.
bool TObdThread::Wait(std::chrono::milliseconds time, bool stoppable) {
    if (stoppable)
        return Pause(time);
    std::this_thread::sleep_for(time);
    return true;
}

// Polls the AT25's status register until its busy bit clears.
bool TObdThread::WaitAt25Ready(bool stoppable) {
    // Every poll waits 20 ms first, then reads the status; status[1] bit 0 is the busy bit, and a
    // failed transfer ends the wait at once.
    for (int i = 0; i < kBusyPolls; ++i) {
        if (!Wait(kBusyPollWait, stoppable))
            return false;
        uint8_t status[3] = {0x05, 0xFF, 0xFF};
        if (!At25Transfer(status, 3))
            return false;
        if ((status[1] & 0x01) == 0) {
            Report("Очистка сектора AT: ОK");
            return true;
        }
    }
    Report("Очистка сектора AT: нет готовности...");
    return false;
}

// A reply byte of 0 at offset 1 means protection was not set.
bool TObdThread::ProtectAt25() {
    uint8_t buffer[3] = {'O', 'O', 0};
    SetCS(buffer, 3);
    if (!link->Exchange(buffer, 3, buffer, 3)) {
        Report("Установка защиты AT25: Ошибка обмена");
        return false;
    }
    if (!CheckCS('O', buffer, 3)) {
        Report("Установка защиты AT25: Ошибка CS");
        return false;
    }
    if (buffer[1] == 0) {
        Report("Установка защиты AT25: Не удалось");
        return false;
    }
    Report("Установка защиты AT25: OK");
    return true;
}

// half is sent as both the command and the CheckCS key; the 6-byte reply carries the last address
// at offset 1 and the checksum at offset 3, both little-endian. An exchange failure returns false
// without a trace line.
bool TObdThread::ReadFlashHalfChecksum(char half) {
    uint8_t buffer[6];
    MakeShortRequest(static_cast<uint8_t>(half), buffer);
    if (!link->Exchange(buffer, 2, buffer, sizeof buffer))
        return false;
    if (!CheckCS(static_cast<uint8_t>(half), buffer, sizeof buffer)) {
        Report("CS: Ошибка CS");
        return false;
    }
    flashHalf = half;
    flashHalfAdr = GetWord(buffer + 1);
    flashHalfCs = GetWord(buffer + 3);
    const uint16_t lastAdr = flashHalfAdr;
    const uint16_t checksum = flashHalfCs;
    CallWindow([half, lastAdr, checksum](IObdWindow& w) { w.ShowFlashCs(half, lastAdr, checksum); });
    return true;
}

// Identification, status register and the protection of every sector; a
// failed query leaves out its line and the rest goes on.
bool TObdThread::ShowAt25Info() {
    bool ok = true;
    // 0x9F returns three identification bytes after the command byte.
    uint8_t id[4] = {0x9F, 0xFF, 0xFF, 0xFF};
    if (At25Transfer(id, 4))
        PostDebugLine("Идентификация AT25: " + HexDigits(id[1], 2) + " " + HexDigits(id[2], 2) + " " +
                      HexDigits(id[3], 2));
    else
        ok = false;
    uint8_t status[3] = {0x05, 0xFF, 0xFF};
    if (At25Transfer(status, 3))
        PostDebugLine("Статус: " + HexDigits(status[1], 2) + " " + HexDigits(status[2], 2));
    else
        ok = false;
    for (int s = 0; s < kAt25Sectors; ++s) {
        // The sector goes in the top address byte, so sector 3 is queried at 0x030000, 64 KiB per
        // sector as in 256 pages of 256 bytes; a nonzero byte back at offset 4 means protected.
        uint8_t query[5] = {0x3C, static_cast<uint8_t>(s), 0x00, 0x00, 0xFF};
        if (!At25Transfer(query, 5)) {
            ok = false;
            continue;
        }
        PostDebugLine("SECTOR " + std::to_string(s) + (query[4] != 0 ? ": protected" : ": writeable"));
    }
    return ok;
}

// task.b is the flash address; the dump shows the cached copy in flashData.
void TObdThread::TaskReadFlash(const TASK& task) {
    taskOk = ReadFlashBlock(task.b);
    if (!taskOk)
        return;
    const uint16_t address = task.b;
    const std::span<const uint8_t, 64> data(flashData);
    CallWindow([address, data](IObdWindow& w) { w.ShowHexDump(address, data); });
}

// The dump shows the block the stand echoed back, not task.data.
void TObdThread::TaskWriteFlash(const TASK& task) {
    taskOk = WriteFlashBlock(task.b, task.data.data());
    if (!taskOk)
        return;
    const uint16_t address = task.b;
    const std::span<const uint8_t, 64> data(flashData);
    CallWindow([address, data](IObdWindow& w) { w.ShowHexDump(address, data); });
}

// Both halves are always queried, even when the first fails, and the task succeeds only when both
// do.
void TObdThread::TaskFlashChecksums(const TASK&) {
    const bool first = ReadFlashHalfChecksum('1');
    const bool second = ReadFlashHalfChecksum('2');
    taskOk = first && second;
}

void TObdThread::TaskReadPage(const TASK& task) {
    taskOk = ReadAt25Page(task.b, true);
}

void TObdThread::TaskAt25Info(const TASK&) {
    taskOk = ShowAt25Info();
}

// The two stored dsPIC33 configuration records, for the editor.
void TObdThread::TaskReadConfig(const TASK&) {
    // taskOk stays false on every early return.
    taskOk = false;
    if (!ReadEeprom(kConfigRecords, kConfigRecordsSize, false)) {
        PostDebugLine("Ошибка чтения EPROM");
        return;
    }
    // configData holds 64 bytes; only the first 32 are filled and the rest stay zero.
    configData.fill(0);
    std::memcpy(configData.data(), eepromData.data(), kConfigRecordsSize);
    const std::span<const uint8_t, 64> config(configData);
    CallWindow([config](IObdWindow& w) { w.EditConfig(config); });
    taskOk = true;
}

// task.b is the EEPROM address, task.a the byte count, task.data the bytes.
void TObdThread::TaskWriteEeprom(const TASK& task) {
    taskOk = WriteEeprom(task.b, task.data.data(), task.a);
}

void TObdThread::TaskEraseSector(const TASK& task) {
    // task.b is masked to one byte, the sector number the command carries.
    taskOk = EraseAt25Sector(task.b & 0xFF);
}

void TObdThread::TaskReadEeprom(const TASK& task) {
    // Unlike TaskReadConfig, this read also lists its bytes as trace lines.
    taskOk = ReadEeprom(task.b, task.a, true);
}

} // namespace kelvo
