#pragma once
// The 32-byte EEPROM record that names the file a stored image came from:
// the name without its folder, at most 31 characters, then a 0 byte. The
// stand keeps the name in Windows-1251, one byte per character.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvo {

struct FileNameRecord {
    static constexpr size_t kSize = 32;
    static constexpr size_t kMaxName = kSize - 1;
    static constexpr uint8_t kErased = 0xFF;
    using Bytes = std::array<uint8_t, kSize>;

    Bytes bytes{};

    // The record for a firmware file path (UTF-8).
    static FileNameRecord FromPath(const std::string& path);

    // The name the record holds (UTF-8), or "" when the first byte shows an
    // erased EEPROM.
    std::string Name() const;
    bool Empty() const { return bytes[0] == kErased || bytes[0] == 0; }
};

// The file's name without its folder, shortened as the record stores it, in
// Windows-1251: a name longer than 31 characters becomes ".." and its last
// 29 characters.
std::string ShortenedFileName(std::string_view cp1251Name);

// The UTF-8 name as the record stores it, for the trace line.
std::string StoredFileName(const std::string& path);

} // namespace kelvo
