// Any bytes as HEX text: the reader must stay inside the image and its
// length must never exceed the capacity. The first byte picks the capacity,
// so addresses near the end of small and large images are both reached.
#include "firmware/HexImage.h"

#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kCapacities[] = {1, 0x100, 0x8000, 0x10001, 0x55800};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t capacity = kCapacities[data[0] % std::size(kCapacities)];
    // Exactly the capacity, so the address sanitizer sees any write past it.
    std::vector<uint8_t> image(capacity);
    kelvo::ConfigList config;
    size_t debugLines = 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const int32_t length = kelvo::ReadHexImageText(text, image.data(), capacity, config,
                                                   [&debugLines](const std::string&) { ++debugLines; });
    if (length < 0 || static_cast<size_t>(length) > capacity ||
        config.Size() > kelvo::ConfigList::kMaxEntries)
        std::abort();
    for (const kelvo::ConfigEntry& e : config)
        if (e.key == 0)
            std::abort();
    return 0;
}
