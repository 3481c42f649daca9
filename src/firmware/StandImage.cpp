/*
 * Turns a HEX or raw firmware file into the stand's update image. Load checks the path and
 * extension, fills the buffer with 0xFF, reads the file, checks its length, rounds the end up to
 * whole 64-byte blocks from offset 512, writes the checksum and last address over offsets 512-515,
 * and moves that part to the buffer start. LoadStandImage takes the capacity from the incoming
 * length and always leaves length 0 after a failure.
 */
#include "StandImage.h"

#include "firmware/ConfigList.h"
#include "firmware/HexImage.h"
#include "settings/TFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace kelvo {

namespace {

// 516 is kStandImageStart plus the four header bytes.
constexpr int32_t kMinLength = 516;   // the header's place must at least be there
constexpr int32_t kMaxLength = 32767; // LastAdr is a 16-bit file offset inside 32 KiB
// At most 19 characters of the extension are kept, dot included.
constexpr size_t kMaxExtension = 19;

// Only ASCII A-Z are lowered; every other byte, including UTF-8 bytes, is kept.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return text;
}

// The extension of the file name, from its last '.', dot included; a dot in
// a folder name does not count.
std::string Extension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // No dot, or a last dot before the last '/', gives an empty extension, which Load treats as
    // raw binary.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return Lower(path.substr(dot, kMaxExtension));
}

// Returns false so that callers can return Fail(...) in one statement.
bool Fail(std::string& message, std::string text) {
    message = std::move(text);
    return false;
}

bool ReadHex(const std::string& path, uint8_t* buffer, size_t capacity, int32_t& length, std::string& message,
             const DebugSink& debug) {
    // The configuration words are read but not used by the stand image.
    ConfigList unused;
    length = ReadHexImage(path, buffer, capacity, unused, debug);
    // 0 is the HEX reader's only failure value.
    if (length == 0)
        return Fail(message, "Не могу прочитать файл: " + path);
    return true;
}

bool ReadRaw(const std::string& path, uint8_t* buffer, size_t capacity, int32_t& length,
             std::string& message) {
    TFile file;
    if (!file.Open(path, FileAccess::Read, FileAttr::SequentialScan, FileDisposition::OpenExisting,
                   FileShare::Read))
        return Fail(message, "Не могу прочитать файл: " + path);
    // A negative size is taken as a failed query.
    const int64_t size = file.Size();
    if (size < 0)
        return Fail(message, "Не могу прочитать файл: " + path);
    if (static_cast<uint64_t>(size) > capacity)
        return Fail(message, "Слишком большой размер файла прошивки:: " + std::to_string(size));
    // An empty file reads nothing and gives length 0, which Load then refuses as below the
    // minimum.
    if (size > 0 && !file.Read(buffer, static_cast<size_t>(size)))
        return Fail(message, "Не могу прочитать файл: " + path);
    length = static_cast<int32_t>(size);
    return true;
}

} // namespace

// Example: length 600 gives body 88, two 64-byte blocks, and 511 + 128 = 639; the largest allowed
// length, 32767, gives 504 blocks and 32767, which still fits 16 bits.
uint16_t StandImageLastAdr(int32_t length) {
    const int32_t body = length - static_cast<int32_t>(kStandImageStart);
    const int32_t blocks =
        (body + static_cast<int32_t>(kStandImageBlock) - 1) / static_cast<int32_t>(kStandImageBlock);
    return static_cast<uint16_t>(kStandImageStart - 1 + blocks * kStandImageBlock);
}

// last is inclusive; when first is above last the loop does not run and 0 is returned.
uint16_t SumBytes(const uint8_t* bytes, size_t first, size_t last) {
    uint16_t sum = 0;
    for (size_t i = first; i <= last; ++i)
        sum = static_cast<uint16_t>(sum + bytes[i]);
    return sum;
}

namespace {

bool Load(const std::string& path, uint8_t* buffer, size_t capacity, int32_t& length, std::string& message,
          const DebugSink& debug) {
    std::error_code ec;
    // With the error_code form, a failed query counts as not found instead of throwing.
    if (!std::filesystem::exists(path, ec))
        return Fail(message, "Файл не найден: " + path);
    const std::string extension = Extension(path);
    // Lower makes the match case-insensitive, so ".S19" is refused too.
    if (extension == ".s19")
        return Fail(message, "Неподдерживаемый формат файла: " + path);
    // The 0xFF fill is what the rounding to whole blocks picks up past the file's last byte, and
    // it goes into the checksum.
    if (capacity > 0)
        std::memset(buffer, 0xFF, capacity);

    int32_t fileLength = 0;
    const bool read = extension == ".hex" ? ReadHex(path, buffer, capacity, fileLength, message, debug)
                                          : ReadRaw(path, buffer, capacity, fileLength, message);
    if (!read)
        return false;
    // Both limits apply to the file's data length, before any rounding.
    if (fileLength < kMinLength)
        return Fail(message, "Выбранный файл не содержит прошивки: " + path);
    if (fileLength > kMaxLength)
        return Fail(message, "Длина прошивки не должна быть более 32 кбайт: " + path);

    const uint16_t lastAdr = StandImageLastAdr(fileLength);
    // The rounding reaches past the file: a smaller buffer than the stand's
    // program space must not be overrun.
    if (lastAdr >= capacity)
        return Fail(message, "Слишком большой размер файла прошивки:: " + std::to_string(fileLength));

    // The sum starts at 520, so the four header bytes and the four after them are never summed;
    // this is also why it may be taken before the header is written.
    const uint16_t checksum = SumBytes(buffer, kStandImageChecksumStart, lastAdr);
    buffer[kStandImageStart + 0] = static_cast<uint8_t>(checksum);
    buffer[kStandImageStart + 1] = static_cast<uint8_t>(checksum >> 8);
    buffer[kStandImageStart + 2] = static_cast<uint8_t>(lastAdr);
    buffer[kStandImageStart + 3] = static_cast<uint8_t>(lastAdr >> 8);
    // Source and destination overlap whenever the image is longer than 512 bytes, so memmove is
    // needed rather than memcpy.
    std::memmove(buffer, buffer + kStandImageStart, lastAdr - kStandImageStart + 1);
    // For a file length of 600 this is 639 - 512 + 1 = 128 bytes, header included.
    length = lastAdr - static_cast<int32_t>(kStandImageStart) + 1;
    return true;
}

} // namespace

bool LoadStandImage(const std::string& path, uint8_t* buffer, int32_t& length, std::string& message,
                    const DebugSink& debug) {
    // A null buffer or a length of zero or less gives capacity 0, so nothing is filled.
    const size_t capacity = buffer != nullptr && length > 0 ? static_cast<size_t>(length) : 0;
    // A failed load leaves no length behind for a caller to send.
    if (!Load(path, buffer, capacity, length, message, debug)) {
        length = 0;
        return false;
    }
    // On success message is emptied, so callers can test it as well as the return value.
    message.clear();
    return true;
}

} // namespace kelvo
