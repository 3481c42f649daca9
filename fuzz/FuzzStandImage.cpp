// Any bytes as a stand firmware file, under a name the first byte picks
// (HEX or raw), read through a real file as the program reads it.
#include "firmware/StandImage.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* const kNames[] = {"stand.hex", "stand.bin", "stand"};

// A plain array, so the exit handler that removes the folder never meets a
// destroyed string.
char folder[] = "/tmp/kelvo-fuzz-XXXXXX";

const char* Folder() {
    static const bool made = [] {
        if (::mkdtemp(folder) == nullptr)
            std::abort();
        std::atexit([] { ::rmdir(folder); });
        return true;
    }();
    (void)made;
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string path = std::string(Folder()) + "/" + kNames[data[0] % std::size(kNames)];
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1))
        std::abort();
    ::close(fd);

    std::vector<uint8_t> buffer(kelvo::kStandImageCapacity);
    int32_t length = static_cast<int32_t>(buffer.size());
    std::string message;
    const bool ok = kelvo::LoadStandImage(path, buffer.data(), length, message);
    if (ok != message.empty() || (ok && (length < 64 || length > 32256 || length % 64 != 0)) ||
        (!ok && length != 0))
        std::abort();
    ::unlink(path.c_str());
    return 0;
}
