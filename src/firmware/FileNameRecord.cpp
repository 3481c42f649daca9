/*
 * Builds the EEPROM file name record from a path (the part after the last '/', converted to
 * Windows-1251 and shortened) and reads a stored record back as UTF-8.
 */
#include "FileNameRecord.h"

#include "settings/Cp1251.h"

#include <algorithm>

namespace kelvo {

namespace {

std::string_view BaseName(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Shortened in Windows-1251, where one byte is one character, so a Cyrillic
// name is never cut inside a character.
std::string StoredBytes(const std::string& path) {
    return ShortenedFileName(Utf8ToCp1251(BaseName(path)));
}

} // namespace

std::string ShortenedFileName(std::string_view name) {
    if (name.size() <= FileNameRecord::kMaxName)
        return std::string(name);
    constexpr size_t kKept = FileNameRecord::kMaxName - 2;
    // Example: a 40-character name keeps its last 29 characters, so '..' plus 29 gives 31.
    return ".." + std::string(name.substr(name.size() - kKept));
}

std::string StoredFileName(const std::string& path) {
    return Cp1251ToUtf8(StoredBytes(path));
}

FileNameRecord FileNameRecord::FromPath(const std::string& path) {
    FileNameRecord record;
    const std::string name = StoredBytes(path);
    // bytes starts all zero and the name has at most 31 bytes, so the last byte stays 0.
    std::copy(name.begin(), name.end(), record.bytes.begin());
    return record;
}

std::string FileNameRecord::Name() const {
    if (bytes[0] == kErased)
        return {};
    // The name ends at the first 0 byte, or at the record's end if there is none.
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    return Cp1251ToUtf8(std::string(bytes.begin(), end));
}

} // namespace kelvo
