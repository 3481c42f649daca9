/*
 * Simulates the flash as a byte array erased to 0xFF, one protect flag per sector (all set at
 * construction), a busy deadline, a write-enable latch and a program-error flag. Pages are
 * programmed and read, and sectors erased, through direct calls; Transfer models the serial
 * interface instead, building each returned byte with ClockedBack and applying the command only
 * after the whole transfer. Busy(now) refuses nearly everything until the erase deadline passes,
 * but the status read still answers.
 */
#include "At25Flash.h"

#include <algorithm>

namespace kelvo {

namespace {

constexpr uint8_t kOpReadId = 0x9F;
constexpr uint8_t kOpReadStatus = 0x05;
constexpr uint8_t kOpReadProtection = 0x3C;
constexpr uint8_t kOpRead = 0x03;
constexpr uint8_t kOpFastRead = 0x0B;
constexpr uint8_t kOpWriteEnable = 0x06;
constexpr uint8_t kOpWriteDisable = 0x04;
constexpr uint8_t kOpProtectSector = 0x36;
constexpr uint8_t kOpUnprotectSector = 0x39;
constexpr uint8_t kIdle = 0xFF; // the data line idles high
constexpr std::array<uint8_t, 3> kJedecId = {0x1F, 0x45, 0x01};

constexpr uint8_t kBusyBit = 0x01;
constexpr uint8_t kWelBit = 0x02;
constexpr uint8_t kSwpSome = 0x04;
constexpr uint8_t kSwpAll = 0x0C;
constexpr uint8_t kEpeBit = 0x20;

} // namespace

At25Flash::At25Flash() : data_(kSize, 0xFF) {
    protected_.fill(true);
}

void At25Flash::EraseAll() {
    std::fill(data_.begin(), data_.end(), 0xFF);
}

// The protection field reflects the protect flags: all 16 set gives kSwpAll, one to 15 gives
// kSwpSome, none leaves both bits clear.
uint8_t At25Flash::StatusByte1(SimTime now) const {
    uint8_t s = 0;
    if (Busy(now))
        s |= kBusyBit;
    if (writeEnabled_)
        s |= kWelBit;
    auto count = std::count(protected_.begin(), protected_.end(), true);
    if (count == static_cast<long>(kSectorCount))
        s |= kSwpAll;
    else if (count > 0)
        s |= kSwpSome;
    if (programError_)
        s |= kEpeBit;
    return s;
}

uint8_t At25Flash::StatusByte2(SimTime now) const {
    return static_cast<uint8_t>((Busy(now) ? kBusyBit : 0) | (programError_ ? kEpeBit : 0));
}

std::array<uint8_t, 2> At25Flash::ProgramPage(uint16_t page, const uint8_t* data, SimTime now) {
    // A page's sector is page * 256 / 65536, so page 300 falls in sector 1; every attempt, refused
    // or not, sets or clears the program-error flag.
    bool refused = page >= kPageCount || Busy(now) || protected_[page * kPageSize / kSectorSize];
    programError_ = refused;
    if (!refused) {
        uint8_t* target = data_.data() + static_cast<size_t>(page) * kPageSize;
        for (size_t i = 0; i < kPageSize; ++i)
            target[i] &= data[i]; // NOR programming only clears bits
    }
    return {StatusByte1(now), refused ? kFailBit : uint8_t{0}};
}

std::array<uint8_t, 2> At25Flash::ReadPage(uint16_t page, uint8_t* out, SimTime now) const {
    bool refused = page >= kPageCount || Busy(now);
    // A refused read still fills the caller's page, with 0xFF, so no earlier buffer content is
    // returned.
    if (refused)
        std::fill(out, out + kPageSize, 0xFF);
    else
        std::copy_n(data_.data() + static_cast<size_t>(page) * kPageSize, kPageSize, out);
    return {StatusByte1(now), refused ? kFailBit : uint8_t{0}};
}

uint8_t At25Flash::EraseSector(unsigned sector, SimTime now, SimDuration eraseTime) {
    if (sector >= kSectorCount || Busy(now))
        return kFailBit;
    // Erasing also unprotects the sector and clears the program error; the chip then reports busy
    // until now + eraseTime.
    protected_[sector] = false;
    std::fill_n(data_.data() + sector * kSectorSize, kSectorSize, 0xFF);
    programError_ = false;
    busyUntil_ = now + eraseTime;
    return 0;
}

bool At25Flash::ProtectAll(SimTime now) {
    if (Busy(now))
        return false;
    protected_.fill(true);
    return true;
}

// Builds a big-endian 24-bit address from the three bytes after the opcode, missing ones read as
// 0, wrapped to the chip: 03 12 34 56 gives 0x123456 % 0x100000 = 0x023456.
uint32_t At25Flash::Address(const uint8_t* bytes, size_t n) {
    uint32_t a = 0;
    for (size_t i = 1; i <= 3; ++i)
        a = (a << 8) | (i < n ? bytes[i] : 0);
    return a % kSize;
}

uint8_t At25Flash::ClockedBack(const uint8_t* bytes, size_t i, SimTime now) const {
    // Byte 0 comes back while the opcode itself is still being clocked in, so it is always idle.
    if (i == 0)
        return kIdle;
    uint8_t op = bytes[0];
    if (op == kOpReadStatus)
        return (i % 2 == 1) ? StatusByte1(now) : StatusByte2(now);
    if (Busy(now))
        return kIdle; // a busy chip answers nothing but its status
    switch (op) {
    case kOpReadId:
        // Positions 1 to 3 carry the ID and anything later reads 0.
        return i <= kJedecId.size() ? kJedecId[i - 1] : uint8_t{0};
    case kOpReadProtection:
        return i < 4 ? kIdle : (protected_[Address(bytes, 4) / kSectorSize] ? 0xFF : 0x00);
    case kOpRead:
        // Data starts after the opcode and three address bytes (position 4) and wraps at the end
        // of the chip; fast read has one more dummy byte, so its data starts at position 5.
        return i < 4 ? kIdle : data_[(Address(bytes, 4) + i - 4) % kSize];
    case kOpFastRead:
        return i < 5 ? kIdle : data_[(Address(bytes, 4) + i - 5) % kSize];
    default:
        return kIdle;
    }
}

// Protect and unprotect take effect only with the write latch set and at least three address
// bytes, and they clear the latch; a busy chip ignores every command.
void At25Flash::ApplyCommand(const uint8_t* bytes, size_t n, SimTime now) {
    if (n == 0 || Busy(now))
        return;
    switch (bytes[0]) {
    case kOpWriteEnable:
        writeEnabled_ = true;
        break;
    case kOpWriteDisable:
        writeEnabled_ = false;
        break;
    case kOpProtectSector:
    case kOpUnprotectSector:
        if (writeEnabled_ && n >= 4) {
            protected_[Address(bytes, n) / kSectorSize] = bytes[0] == kOpProtectSector;
            writeEnabled_ = false;
        }
        break;
    default:
        break;
    }
}

// Answers are computed before the command is applied, so a write enable shows in the status only
// in a later transfer.
std::vector<uint8_t> At25Flash::Transfer(const uint8_t* bytes, size_t n, SimTime now) {
    std::vector<uint8_t> back(n);
    for (size_t i = 0; i < n; ++i)
        back[i] = ClockedBack(bytes, i, now);
    ApplyCommand(bytes, n, now);
    return back;
}

} // namespace kelvo
