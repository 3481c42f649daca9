#include "ByteStream.h"

namespace kelvo {

namespace {
constexpr size_t kChunk = 64 * 1024;
}

ByteStream::ByteStream(std::string_view bytes)
    : pos_(reinterpret_cast<const uint8_t*>(bytes.data())), end_(pos_ + bytes.size()) {}

bool ByteStream::Open(const std::string& path) {
    Close();
    if (!file_.Open(path, FileAccess::Read, FileAttr::SequentialScan, FileDisposition::OpenExisting,
                    FileShare::Read))
        return false;
    buffer_.resize(kChunk);
    return true;
}

void ByteStream::Close() {
    if (file_.IsOpen())
        file_.Close();
    pos_ = end_ = nullptr;
}

bool ByteStream::Refill() {
    if (!file_.IsOpen())
        return false;
    // A short read is the end of the file (or an error): either way what came
    // is used and the next refill finds nothing more.
    file_.Read(buffer_.data(), buffer_.size());
    const size_t got = file_.Transferred();
    if (got == 0)
        return false;
    pos_ = buffer_.data();
    end_ = pos_ + got;
    return true;
}

} // namespace kelvo
