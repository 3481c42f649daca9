#pragma once
// The dsPIC33 on the board under test, as the stand's programmer sees it:
// identification, program memory of 24-bit words, eight configuration words.
#include "SimOptions.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvo {

class DsPicChip {
public:
    static constexpr uint32_t kProgramAddressEnd = 0x2AC00; // word addresses below this hold code
    static constexpr uint32_t kConfigBase = 0xF80000;
    static constexpr uint32_t kDevIdAddress = 0xFF0000;
    static constexpr int kConfigWords = 8;
    static constexpr uint8_t kNotFound = 7;   // state code: no dsPIC33 found
    static constexpr uint8_t kWrongId = 8;    // state code: wrong dsPIC33 ID
    static constexpr uint8_t kBadConfig = 12; // state code: configuration write failed

    DsPicChip();

    void SetKind(ChipKind kind) { kind_ = kind; }
    ChipKind Kind() const { return kind_; }
    // 0 when the programmer can work on the chip, else the stand's fault code.
    uint8_t Presence() const;
    uint16_t DevId() const;
    uint16_t DevRev() const;

    uint32_t ReadWord(uint32_t wordAddress) const;
    uint16_t ConfigWord(int position) const { return config_[position]; }
    void Erase();
    // Image bytes as the stand stores them: four per word (low, middle, high,
    // phantom), image offset = 2 x word address.
    void ProgramImage(const uint8_t* image, size_t size);
    // A 16-byte configuration record: values 0..7, presence markers 8..15.
    void ApplyConfigRecord(const uint8_t* record);
    // False when the address is not an even configuration key 4..18.
    bool WriteConfigByte(uint8_t address, uint8_t value);

private:
    ChipKind kind_ = ChipKind::Ok;
    std::vector<uint32_t> words_;
    std::array<uint16_t, kConfigWords> config_{};
};

} // namespace kelvo
