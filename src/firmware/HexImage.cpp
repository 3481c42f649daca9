#include "HexImage.h"

#include "firmware/ByteStream.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace kelvo {

namespace {

enum RecordType : uint8_t {
    kData = 0x00,
    kEndOfFile = 0x01,
    kExtendedSegment = 0x02,
    kExtendedLinear = 0x04,
};

// Where a data byte goes, by the extended linear address in force.
constexpr uint16_t kLowSegment = 0x0000;
constexpr uint16_t kFirstHighSegment = 0x0001;
constexpr uint16_t kLastHighSegment = 0x0005;
constexpr uint16_t kAuxSegment = 0x00FF;    // upper half of the 64 KiB window maps to offset 0
constexpr uint16_t kConfigSegment = 0x01F0; // configuration words 0xF80000 and on
constexpr uint32_t kAuxFirstAddress = 0x8000;
constexpr uint32_t kAuxLastAddress = 0xFFFF;

std::string Hex(const char* format, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The value of each byte as a hex digit, -1 for the rest (ByteStream::kEnd
// included): a look-up instead of three range tests per character, as a
// full image is two million of them.
struct HexDigits {
    int8_t value[257];
    constexpr HexDigits() : value() {
        for (int c = 0; c < 257; ++c)
            value[c] = -1;
        for (int c = '0'; c <= '9'; ++c)
            value[c + 1] = static_cast<int8_t>(c - '0');
        for (int c = 'A'; c <= 'F'; ++c)
            value[c + 1] = static_cast<int8_t>(c - 'A' + 10);
        for (int c = 'a'; c <= 'f'; ++c)
            value[c + 1] = static_cast<int8_t>(c - 'a' + 10);
    }
};
constexpr HexDigits kHexDigits;
static_assert(ByteStream::kEnd == -1);

int HexDigit(int c) {
    return kHexDigits.value[c + 1];
}

// One call of the reader: the state of the file being read.
class HexReader {
public:
    HexReader(ByteStream& in, uint8_t* image, size_t capacity, ConfigList& config, const DebugSink& debug)
        : in_(in), image_(image), capacity_(capacity), config_(config), debug_(debug) {}

    int32_t Read() {
        std::memset(image_, 0xFF, capacity_);
        config_.Clear();
        for (;;) {
            const int result = ReadRecord();
            if (result < 0)
                return 0;
            if (result > 0)
                return static_cast<int32_t>(highest_ + 1);
        }
    }

private:
    // -1: the read fails; 1: end of file reached; 0: go on.
    int ReadRecord() {
        if (in_.Get() != ':')
            return -1;
        sum_ = 0;
        const uint8_t count = ReadByte();
        const uint16_t address = ReadWord();
        const uint8_t type = ReadByte();
        if (!ReadBody(type, count, address))
            return -1;
        ReadByte(); // checksum: brings the record sum to 0
        in_.Get();  // CR LF, not checked: a record must be followed by exactly two characters
        in_.Get();
        if (sum_ != 0 || errors_ != 0)
            return -1;
        return type == kEndOfFile ? 1 : 0;
    }

    bool ReadBody(uint8_t type, uint8_t count, uint16_t address) {
        switch (type) {
        case kData:
            for (unsigned i = 0; i < count; ++i)
                Place(address + i, i, ReadByte());
            return true;
        case kEndOfFile:
            // Data in an end-of-file record would be taken for its checksum.
            return count == 0;
        case kExtendedSegment:
            for (unsigned i = 0; i < count; ++i)
                ReadByte();
            return true;
        case kExtendedLinear:
            // Any other count would read the following bytes out of step.
            if (count != 2)
                return false;
            segment_ = ReadWord();
            Debug("hiadr=" + Hex("%04X", segment_));
            return true;
        default:
            return false;
        }
    }

    // address runs on past 0xFFFF within a record; index is the byte's place in it.
    void Place(uint32_t address, unsigned index, uint8_t value) {
        if (segment_ == kLowSegment) {
            Store(address, value);
        } else if (segment_ >= kFirstHighSegment && segment_ <= kLastHighSegment) {
            const uint64_t offset = uint64_t{segment_} * 0x10000 + address;
            if (offset < capacity_)
                Store(offset, value);
            else
                Debug("ERROR hiadr=" + Hex("%04X", segment_));
        } else if (segment_ == kAuxSegment) {
            if (address >= kAuxFirstAddress && address <= kAuxLastAddress)
                Store(address - kAuxFirstAddress, value);
        } else if (segment_ == kConfigSegment) {
            if (index == 0)
                AddConfig(address, value);
        }
    }

    void Store(uint64_t offset, uint8_t value) {
        if (offset >= capacity_)
            return;
        image_[offset] = value;
        if (offset > highest_)
            highest_ = offset;
    }

    void AddConfig(uint32_t address, uint8_t value) {
        const uint32_t word = address / 2;
        Debug("Pic33Config: [" + Hex("%04X", word) + "]=" + Hex("%02X", value));
        config_.Add(static_cast<uint8_t>(word), value);
    }

    uint8_t ReadByte() {
        const int high = HexDigit(in_.Get());
        const int low = HexDigit(in_.Get());
        if (high < 0 || low < 0) {
            ++errors_;
            return 0;
        }
        const auto value = static_cast<uint8_t>(high << 4 | low);
        sum_ = static_cast<uint8_t>(sum_ + value);
        return value;
    }

    // High byte first.
    uint16_t ReadWord() {
        const uint8_t high = ReadByte();
        const uint8_t low = ReadByte();
        return static_cast<uint16_t>(high << 8 | low);
    }

    void Debug(const std::string& line) {
        if (debug_)
            debug_(line);
    }

    ByteStream& in_;
    uint8_t* image_;
    size_t capacity_;
    ConfigList& config_;
    const DebugSink& debug_;
    uint16_t segment_ = 0;
    uint8_t sum_ = 0;
    unsigned errors_ = 0;
    uint64_t highest_ = 0;
};

int32_t ReadFrom(ByteStream& in, uint8_t* image, size_t capacity, ConfigList& config,
                 const DebugSink& debug) {
    config.Clear();
    // Nothing can be placed in an empty image, and its length would exceed it.
    // A length beyond 32 bits could not be returned.
    if (image == nullptr || capacity == 0 || capacity > static_cast<size_t>(INT32_MAX))
        return 0;
    HexReader reader(in, image, capacity, config, debug);
    return reader.Read();
}

} // namespace

int32_t ReadHexImage(const std::string& path, uint8_t* image, size_t capacity, ConfigList& config,
                     const DebugSink& debug) {
    ByteStream in;
    if (!in.Open(path)) {
        config.Clear();
        return 0;
    }
    return ReadFrom(in, image, capacity, config, debug);
}

int32_t ReadHexImageText(std::string_view text, uint8_t* image, size_t capacity, ConfigList& config,
                         const DebugSink& debug) {
    ByteStream in(text);
    return ReadFrom(in, image, capacity, config, debug);
}

bool HexImage::Allocate(size_t imageCapacity) {
    // Whole 512-byte blocks, so the stored pages past the length can always be read.
    const size_t blocks = (imageCapacity + 511) / 512;
    try {
        bytes.assign(blocks * 512, 0xFF);
    } catch (const std::bad_alloc&) {
        bytes.clear();
        capacity = 0;
        return false;
    } catch (const std::length_error&) {
        bytes.clear();
        capacity = 0;
        return false;
    }
    capacity = imageCapacity;
    length = 0;
    config.Clear();
    return true;
}

bool HexImage::Read(const std::string& path, const DebugSink& debug) {
    length = ReadHexImage(path, bytes.data(), capacity, config, debug);
    return length > 0;
}

} // namespace kelvo
