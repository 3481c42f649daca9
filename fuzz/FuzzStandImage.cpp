// Any bytes as a stand firmware file, under a name the first byte picks
// (HEX or raw), read through a real file as the program reads it.
#include "FuzzFolder.h"
#include "firmware/StandImage.h"

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* const kNames[] = {"stand.hex", "stand.bin", "stand"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string path = kelvo::fuzz::WriteFile(kNames[data[0] % std::size(kNames)], data + 1, size - 1);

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
