// The stand's memory commands: program flash, EEPROM, AT25 and the stored
// board images, and the stand firmware switch-over.
#include "SimPacket.h"
#include "StandCore.h"
#include "StoredImageChecksum.h"

#include <algorithm>
#include <cstring>

namespace kelvo {

namespace {

constexpr size_t kFlashBlock = 64;
constexpr size_t kEepromMaxCount = 64;
constexpr uint8_t kSectorEraseCode = 0xEE;
constexpr uint8_t kSectorEraseKey = 0x11;
constexpr uint8_t kNoProgram = 9;
constexpr uint8_t kProgramReadError = 10;
constexpr double kRestartSilenceMs = 300;
constexpr uint32_t kRestartHoldMs = 2000;

// Stand milliseconds each command keeps the controller busy.
constexpr double kFlashWriteMs = 3;
constexpr double kEepromWriteMs = 5;
constexpr double kPageProgramMs = 2;
constexpr double kImageSumMsPerPage = 1;

} // namespace

// Dispatches on the first byte. Both flash halves share FlashHalf, the three stored images share
// StoredImage, and any other code gives an empty reply.
CoreReply StandCore::HandleMemory(const uint8_t* request, size_t length, SimTime now) {
    switch (request[0]) {
    case 'f':
        return FlashRead(request);
    case 'F':
        return FlashWrite(request);
    case 'e':
        return EepromRead(request);
    case 'E':
        return EepromWrite(request);
    case kSectorEraseCode:
        return SectorErase(request, now);
    case 'O':
        return Protect(request, now);
    case 'P':
        return PageWrite(request, now);
    case 'p':
        return PageRead(request, now);
    case '1':
    case '2':
        return FlashHalf(request[0]);
    case 'U':
        return Apply(request, now);
    case 'A':
        return At25Pass(request, length, now);
    case 'M':
    case 'm':
    case 'X':
        return StoredImage(request[0]);
    default:
        return {};
    }
}

// Sends 64 bytes from a 16-bit address. The index wraps at the 64 KiB flash, so a read at 0xFFF0
// continues at 0. No work time is added, so only line time delays the reply.
CoreReply StandCore::FlashRead(const uint8_t* request) {
    uint16_t address = Le16(request + 1);
    auto p = NewPacket('f', 68);
    p[1] = request[1];
    p[2] = request[2];
    for (size_t i = 0; i < kFlashBlock; ++i)
        p[3 + i] = flash_[(address + i) % kFlashSize];
    return {Sealed(std::move(p))};
}

CoreReply StandCore::FlashWrite(const uint8_t* request) {
    uint16_t address = Le16(request + 1);
    auto p = NewPacket('F', 68);
    p[1] = request[1];
    p[2] = request[2];
    for (size_t i = 0; i < kFlashBlock; ++i) {
        // The reply echoes what the flash holds after the write, read back through the same
        // wrapped index.
        flash_[(address + i) % kFlashSize] = request[3 + i];
        p[3 + i] = flash_[(address + i) % kFlashSize];
    }
    dirty_ = true;
    return {Sealed(std::move(p)), Scaled(kFlashWriteMs)};
}

// The address wraps at 1024 bytes: 8 bytes from 1020 are 1020..1023, then 0..3.
void StandCore::EepromCopy(size_t address, uint8_t* out, size_t n) const {
    for (size_t i = 0; i < n; ++i)
        out[i] = eeprom_[(address + i) % kEepromSize];
}

// The count in byte 3 may be at most 64, or there is no reply. The reply is the code, the echoed
// address and count, then n bytes, n + 5 in all.
CoreReply StandCore::EepromRead(const uint8_t* request) {
    size_t n = request[3];
    if (n > kEepromMaxCount)
        return {};
    auto p = NewPacket('e', n + 5);
    std::copy(request + 1, request + 4, p.begin() + 1);
    EepromCopy(Le16(request + 1), &p[4], n);
    return {Sealed(std::move(p))};
}

CoreReply StandCore::EepromWrite(const uint8_t* request) {
    size_t n = request[3];
    if (n > kEepromMaxCount)
        return {};
    uint16_t address = Le16(request + 1);
    for (size_t i = 0; i < n; ++i)
        eeprom_[(address + i) % kEepromSize] = request[4 + i];
    auto p = NewPacket('E', n + 5);
    std::copy(request + 1, request + 4, p.begin() + 1);
    EepromCopy(address, &p[4], n);
    dirty_ = true;
    return {Sealed(std::move(p)), Scaled(kEepromWriteMs)};
}

// Only the key byte 0x11 reaches the AT25; anything else answers with the fail bit and leaves the
// memory untouched. The erase takes options eraseMs, scaled, and marks dirty only on a zero
// status.
CoreReply StandCore::SectorErase(const uint8_t* request, SimTime now) {
    auto p = NewPacket(kSectorEraseCode, 3);
    if (request[1] != kSectorEraseKey)
        p[1] = At25Flash::kFailBit;
    else
        p[1] = at25_.EraseSector(request[2], now, Scaled(options_.eraseMs));
    if (p[1] == 0)
        dirty_ = true;
    return {Sealed(std::move(p))};
}

CoreReply StandCore::Protect(const uint8_t* request, SimTime now) {
    auto p = NewPacket('O', 3);
    // Answers 1 only when byte 1 is 'O' and ProtectAll succeeds; the memory is marked dirty either
    // way.
    p[1] = (request[1] == 'O' && at25_.ProtectAll(now)) ? 1 : 0;
    dirty_ = true;
    return {Sealed(std::move(p))};
}

CoreReply StandCore::PageWrite(const uint8_t* request, SimTime now) {
    auto status = at25_.ProgramPage(Le16(request + 1), request + 3, now);
    auto p = NewPacket('P', 4);
    p[1] = status[0];
    p[2] = status[1];
    dirty_ = true;
    return {Sealed(std::move(p)), Scaled(kPageProgramMs)};
}

CoreReply StandCore::PageRead(const uint8_t* request, SimTime now) {
    auto p = NewPacket('p', 260);
    auto status = at25_.ReadPage(Le16(request + 1), &p[3], now);
    p[1] = status[0];
    p[2] = status[1];
    return {Sealed(std::move(p))};
}

CoreReply StandCore::FlashHalf(uint8_t code) {
    // '1' inspects the lower half, '2' the upper half that FinishUpdate copies from. LastAdr and
    // the computed sum are sent even when the image is invalid.
    size_t base = code == '1' ? 0 : kFlashHalfSize;
    FlashHalfInfo info = InspectFlashHalf(flash_.data() + base);
    auto p = NewPacket(code, 6);
    PutLe16(&p[1], info.lastAdr);
    PutLe16(&p[3], info.checksum);
    return {Sealed(std::move(p))};
}

CoreReply StandCore::Apply(const uint8_t* request, SimTime now) {
    // The switch-over is guarded by its two key bytes; anything else is ignored.
    if (request[1] != 'U' || request[2] != 'u')
        return {};
    FinishUpdate(now);
    // The switch-over answers with two fixed bytes, not a sealed packet.
    return {{0x55, 0xAB}};
}

// The upper half replaces the lower only when valid, and the version changes only if the copied
// image carries VER= text. Either way the controller restarts: requests are ignored for 300 scaled
// ms, and the status shows state 254 for a 2000 ms step.
void StandCore::FinishUpdate(SimTime now) {
    // The boot code takes the new firmware only when its header checks out.
    if (InspectFlashHalf(flash_.data() + kFlashHalfSize).valid) {
        std::copy_n(flash_.begin() + kFlashHalfSize, kFlashHalfSize, flash_.begin());
        if (auto v = FindFirmwareVersion(flash_.data()))
            version_ = *v;
        dirty_ = true;
    }
    restartUntil_ = now + Scaled(kRestartSilenceMs);
    ScenarioStep restarted;
    restarted.state = 254;
    restarted.stage = 0;
    restarted.mask = 0;
    restarted.current = 0;
    restarted.durationMs = kRestartHoldMs;
    // A running scenario takes the restart step as an interruption. Otherwise the scenario named
    // restart is started, and any error it gives is dropped.
    if (player_.Running())
        player_.Interrupt(restarted, now);
    else
        RunScenario("restart", now, nullptr);
}

CoreReply StandCore::At25Pass(const uint8_t* request, size_t length, SimTime now) {
    // Byte 1 is the byte count, and the bytes to send start at byte 2. The reply has the request's
    // length and carries what the AT25 sent back. A first byte of 0x36 or 0x39 marks the memory
    // dirty.
    size_t n = request[1];
    auto back = at25_.Transfer(request + 2, n, now);
    auto p = NewPacket('A', length);
    p[1] = request[1];
    std::copy(back.begin(), back.end(), p.begin() + 2);
    if (n > 0 && (request[2] == 0x36 || request[2] == 0x39))
        dirty_ = true;
    return {Sealed(std::move(p))};
}

uint16_t StandCore::ComputeStoredChecksum(int kind, uint16_t pages) const {
    const ImageArea& area = ImageAreaOf(kind);
    const uint8_t* image = at25_.Data() + static_cast<size_t>(area.firstPage) * At25Flash::kPageSize;
    return StoredImageChecksum(image, static_cast<size_t>(pages) * At25Flash::kPageSize);
}

// The EEPROM record holds the page count, little-endian, then the stored checksum. A count of 0 or
// one past the area gives kNoProgram; a sum that differs gives kProgramReadError.
uint8_t StandCore::CheckStoredImage(int kind, uint16_t& pages) {
    const ImageArea& area = ImageAreaOf(kind);
    pages = Le16(&eeprom_[area.recordAddress]);
    if (pages == 0 || pages > area.pageCount)
        return kNoProgram;
    if (ComputeStoredChecksum(kind, pages) != Le16(&eeprom_[area.recordAddress + 2]))
        return kProgramReadError;
    return 0;
}

CoreReply StandCore::StoredImage(uint8_t code) {
    // 'M' is image 0, 'm' image 1 and 'X' image 2.
    int kind = code == 'M' ? 0 : (code == 'm' ? 1 : 2);
    const ImageArea& area = ImageAreaOf(kind);
    uint16_t pages = Le16(&eeprom_[area.recordAddress]);
    // Unlike CheckStoredImage, this also reports out-of-range counts, with checksum 0 and no work
    // time. In range, the work is 1 scaled ms per page, e.g. 120 ms for 120 pages. Bytes 5 and 6
    // copy the stored checksum as it lies.
    bool inRange = pages <= area.pageCount;
    auto p = NewPacket(code, 8);
    PutLe16(&p[1], pages);
    PutLe16(&p[3], inRange ? ComputeStoredChecksum(kind, pages) : 0);
    p[5] = eeprom_[area.recordAddress + 2];
    p[6] = eeprom_[area.recordAddress + 3];
    return {Sealed(std::move(p)), Scaled(inRange ? pages * kImageSumMsPerPage : 0)};
}

} // namespace kelvo
