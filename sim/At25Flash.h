#pragma once
// The stand's 1 MiB AT25 serial NOR flash: 4096 pages of 256 bytes in 16
// sectors. Programming only clears bits, an erase takes time and keeps the
// busy bit set, and protected sectors refuse to change.
#include "SimClock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvo {

class At25Flash {
public:
    static constexpr size_t kPageSize = 256;
    static constexpr size_t kPageCount = 4096;
    static constexpr size_t kSectorCount = 16;
    static constexpr size_t kSectorSize = kPageSize * kPageCount / kSectorCount;
    static constexpr size_t kSize = kPageSize * kPageCount;
    static constexpr uint8_t kFailBit = 0x80; // in the second status byte of 'P' and 'p'

    At25Flash();

    // Status bytes of the 'P' and 'p' replies: status register byte 1, then
    // kFailBit when the operation was refused.
    std::array<uint8_t, 2> ProgramPage(uint16_t page, const uint8_t* data, SimTime now);
    std::array<uint8_t, 2> ReadPage(uint16_t page, uint8_t* out, SimTime now) const;
    // Unprotects and erases one sector; the chip stays busy until now + eraseTime.
    // Returns kFailBit when refused (bad sector, already busy).
    uint8_t EraseSector(unsigned sector, SimTime now, SimDuration eraseTime);
    // Protects every sector; false while busy.
    bool ProtectAll(SimTime now);

    // Clocks bytes through the chip's serial interface and returns what comes back.
    std::vector<uint8_t> Transfer(const uint8_t* bytes, size_t n, SimTime now);

    bool Busy(SimTime now) const { return now < busyUntil_; }
    bool SectorProtected(unsigned sector) const { return protected_[sector % kSectorCount]; }
    uint8_t StatusByte1(SimTime now) const;
    uint8_t StatusByte2(SimTime now) const;

    // Raw access for factory content, persistence and tests.
    uint8_t* Data() { return data_.data(); }
    const uint8_t* Data() const { return data_.data(); }
    void SetSectorProtected(unsigned sector, bool on) { protected_[sector % kSectorCount] = on; }
    void EraseAll();

private:
    uint8_t ClockedBack(const uint8_t* bytes, size_t i, SimTime now) const;
    void ApplyCommand(const uint8_t* bytes, size_t n, SimTime now);
    static uint32_t Address(const uint8_t* bytes, size_t n);

    std::vector<uint8_t> data_;
    std::array<bool, kSectorCount> protected_{};
    SimTime busyUntil_{};
    bool writeEnabled_ = false;
    bool programError_ = false;
};

} // namespace kelvo
