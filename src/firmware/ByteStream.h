#pragma once
// Sequential reader of a file's bytes for the firmware loaders: the file is
// read in large chunks, so taking one character at a time costs no system
// call. The same reader serves bytes already in memory.
#include "settings/TFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

class ByteStream {
public:
    static constexpr int kEnd = -1;

    ByteStream() = default;
    // Bytes already in memory; the caller keeps them alive.
    explicit ByteStream(std::string_view bytes);
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    // Opens a file for reading; false when it cannot be opened.
    bool Open(const std::string& path);
    void Close();

    // The next byte (0..255), or kEnd at the end of the data or after a
    // read error.
    int Get() {
        if (pos_ == end_ && !Refill())
            return kEnd;
        return *pos_++;
    }

private:
    bool Refill();

    TFile file_;
    std::vector<uint8_t> buffer_;
    const uint8_t* pos_ = nullptr;
    const uint8_t* end_ = nullptr;
};

} // namespace kelvo
