#pragma once
// The 16-byte EEPROM record of an application image's dsPIC33 configuration
// words: eight values, then eight presence markers.
#include "firmware/ConfigList.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kelvo {

struct ConfigRecord {
    static constexpr size_t kSize = 16;
    static constexpr int kPositions = 8;
    static constexpr uint8_t kPresent = 0x5A;
    static constexpr uint8_t kAbsent = 0xFF;
    using Bytes = std::array<uint8_t, kSize>;

    Bytes bytes;

    ConfigRecord() { bytes.fill(kAbsent); }
    explicit ConfigRecord(const Bytes& stored) : bytes(stored) {}

    uint8_t Value(int position) const { return bytes[position]; }
    bool Present(int position) const { return bytes[position + kPositions] == kPresent; }
    void Set(int position, uint8_t value) {
        bytes[position] = value;
        bytes[position + kPositions] = kPresent;
    }

    // Builds the record from a file's configuration list; trace gets the
    // lines that show each entry and where it went (may be empty).
    static ConfigRecord Build(const ConfigList& list,
                              const std::function<void(const std::string&)>& trace = {});

    // Position of a configuration word key (0xF80000 + key), or -1 when the
    // record has no place for it: only even keys 4 to 18 have one.
    static int PositionOf(uint8_t key);
};

// Compares the record the stand holds with the one built from the file:
// a position marked present in either must hold the same value in both.
// On a difference returns false with the text that names it.
bool CompareConfigRecords(const ConfigRecord& stored, const ConfigRecord& file, std::string& error);

} // namespace kelvo
