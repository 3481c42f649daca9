// The stand's direct commands to the board's dsPIC33.
#include "SimPacket.h"
#include "StandCore.h"

namespace kelvo {

namespace {

constexpr size_t kReadWords = 128;
// Stand milliseconds the programmer needs for each operation.
constexpr double kIdMs = 5;
constexpr double kReadMs = 30;
constexpr double kConfigMs = 5;
constexpr double kEraseMs = 80;
constexpr double kWriteMs = 400;
constexpr double kConfigByteMs = 30;

} // namespace

// Picks the operation from the request's first byte. The length and time are not used, and any
// other code gives an empty reply, so the stand stays silent.
CoreReply StandCore::HandleChip(const uint8_t* request, size_t, SimTime) {
    switch (request[0]) {
    case 'D':
        return ChipId();
    case 'r':
        return ChipRead(request);
    case 'c':
        return ChipConfig();
    case 'b':
        return ChipErase();
    case 'w':
        return ChipWrite(request);
    case 'G':
        return ChipConfigByte(request);
    default:
        return {};
    }
}

CoreReply StandCore::ChipId() {
    auto p = NewPacket('D', 7);
    p[1] = chip_.Presence();
    PutLe16(&p[2], chip_.DevId());
    PutLe16(&p[4], chip_.DevRev());
    return {Sealed(std::move(p)), Scaled(kIdMs)};
}

CoreReply StandCore::ChipRead(const uint8_t* request) {
    // The start address is 24 bits, little-endian in bytes 1..3, and is echoed back in the same
    // places.
    uint32_t address = request[1] | (request[2] << 8) | (request[3] << 16);
    auto p = NewPacket('r', 390);
    p[1] = request[1];
    p[2] = request[2];
    p[3] = request[3];
    p[4] = chip_.Presence();
    if (p[4] == 0) {
        // Words are read only when Presence() gives 0. The 128 words step the address by 2 and
        // wrap at 24 bits, e.g. 0xFFFFFE then 0x000000, and each fills 3 bytes from offset 5, 384
        // bytes in all.
        for (size_t w = 0; w < kReadWords; ++w) {
            uint32_t word = chip_.ReadWord((address + 2 * w) & 0xFFFFFF);
            for (size_t b = 0; b < 3; ++b)
                p[5 + 3 * w + b] = static_cast<uint8_t>(word >> (8 * b));
        }
    }
    return {Sealed(std::move(p)), Scaled(kReadMs)};
}

CoreReply StandCore::ChipConfig() {
    auto p = NewPacket('c', 19);
    p[1] = chip_.Presence();
    if (p[1] == 0) {
        for (int k = 0; k < DsPicChip::kConfigWords; ++k)
            PutLe16(&p[2 + 2 * k], chip_.ConfigWord(k));
    }
    return {Sealed(std::move(p)), Scaled(kConfigMs)};
}

CoreReply StandCore::ChipErase() {
    auto p = NewPacket('b', 3);
    p[1] = chip_.Presence();
    if (p[1] == 0)
        chip_.Erase();
    return {Sealed(std::move(p)), Scaled(kEraseMs)};
}

CoreReply StandCore::ChipWrite(const uint8_t* request) {
    // Without a second byte 'w' the request is ignored; the status byte comes from
    // ProgramBoard(0), the ScenarioContext hook.
    if (request[1] != 'w')
        return {};
    auto p = NewPacket('w', 3);
    p[1] = ProgramBoard(0);
    return {Sealed(std::move(p)), Scaled(kWriteMs)};
}

CoreReply StandCore::ChipConfigByte(const uint8_t* request) {
    auto p = NewPacket('G', 5);
    p[1] = request[1];
    p[2] = request[2];
    p[3] = chip_.Presence();
    // A present chip that refuses the byte reports kBadConfig in place of the presence code; bytes
    // 1 and 2 echo what was asked.
    if (p[3] == 0 && !chip_.WriteConfigByte(request[1], request[2]))
        p[3] = DsPicChip::kBadConfig;
    return {Sealed(std::move(p)), Scaled(kConfigByteMs)};
}

} // namespace kelvo
