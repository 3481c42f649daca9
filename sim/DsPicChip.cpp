/*
 * Simulates the board's dsPIC33 for the stand's programmer. The chip kind set from outside picks
 * the presence code and the ID words. Program memory is a vector of 24-bit words that starts fully
 * erased, and eight configuration words are set from a record or one byte at a time. ReadWord maps
 * one flat word address space onto these stores.
 */
#include "DsPicChip.h"

#include <algorithm>

namespace kelvo {

namespace {

constexpr uint32_t kErasedWord = 0xFFFFFF;
constexpr uint16_t kErasedConfig = 0x00FF;
constexpr uint8_t kPresent = 0x5A;
constexpr uint16_t kOkDevId = 0x0C05;
constexpr uint16_t kOkDevRev = 0x3003;
constexpr uint16_t kWrongDevId = 0x0F17;
constexpr uint16_t kWrongDevRev = 0x3001;

} // namespace

DsPicChip::DsPicChip() : words_(kProgramAddressEnd / 2, kErasedWord) {
    config_.fill(kErasedConfig);
}

uint8_t DsPicChip::Presence() const {
    switch (kind_) {
    case ChipKind::None:
        return kNotFound;
    case ChipKind::Wrong:
        return kWrongId;
    default:
        return 0;
    }
}

uint16_t DsPicChip::DevId() const {
    if (kind_ == ChipKind::None)
        return 0;
    return kind_ == ChipKind::Wrong ? kWrongDevId : kOkDevId;
}

uint16_t DsPicChip::DevRev() const {
    if (kind_ == ChipKind::None)
        return 0;
    return kind_ == ChipKind::Wrong ? kWrongDevRev : kOkDevRev;
}

uint32_t DsPicChip::ReadWord(uint32_t wordAddress) const {
    // Clears bit 0 and every bit above 24, so an odd address reads the word at the even address
    // below it.
    wordAddress &= 0xFFFFFE;
    if (wordAddress < kProgramAddressEnd)
        return words_[wordAddress / 2];
    if (wordAddress == kDevIdAddress)
        return DevId();
    if (wordAddress == kDevIdAddress + 2)
        return DevRev();
    // Unsigned subtraction: below kConfigBase the key wraps to a huge value, which the range test
    // rejects; keys 4..18 are even here, so 0xF80004 reads config_[0] and 0xF80012 reads
    // config_[7].
    uint32_t key = wordAddress - kConfigBase;
    if (wordAddress >= kConfigBase && key < 0x100) {
        if (key >= 4 && key <= 18)
            return config_[(key - 4) / 2];
        return kErasedConfig;
    }
    return 0; // unimplemented memory reads as zero
}

void DsPicChip::Erase() {
    std::fill(words_.begin(), words_.end(), kErasedWord);
    config_.fill(kErasedConfig);
}

void DsPicChip::ProgramImage(const uint8_t* image, size_t size) {
    size_t words = std::min(size / 4, words_.size());
    for (size_t w = 0; w < words; ++w) {
        const uint8_t* p = image + w * 4;
        // AND rather than assignment, so programming only clears bits; an image over an unerased
        // word leaves the AND of both, and the fourth byte of each group is skipped.
        words_[w] &= static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
    }
}

void DsPicChip::ApplyConfigRecord(const uint8_t* record) {
    for (int p = 0; p < kConfigWords; ++p) {
        // Only values whose marker at byte 8+p equals kPresent are applied, so the record must
        // hold 16 bytes.
        if (record[p + kConfigWords] == kPresent)
            config_[p] = record[p];
    }
}

bool DsPicChip::WriteConfigByte(uint8_t address, uint8_t value) {
    // Example: address 10 sets config_[3].
    if (address < 4 || address > 18 || address % 2 != 0)
        return false;
    config_[(address - 4) / 2] = value;
    return true;
}

} // namespace kelvo
