// Any bytes as a PropData stream of a template: read for its variables and
// searched for a picture, both as the bytes themselves and as the hex text
// the template holds them in. A picture found lies inside the stream and
// starts with an image signature; the hex text of any bytes reads back to
// them.
#include "labels/engine/PropData.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void ReadStream(std::string_view bytes) {
    const std::vector<kelvo::LabelVariable> vars = kelvo::VariablesFromPropData(bytes);
    // Each variable costs at least a type byte and a length byte.
    if (vars.size() > bytes.size() / 2)
        std::abort();
    const size_t at = kelvo::FindImageInStream(bytes);
    if (at == std::string_view::npos)
        return;
    const std::string_view image = bytes.substr(at);
    if (image.size() < 3 ||
        !(image.starts_with("\x89PNG") || image.starts_with("\xFF\xD8\xFF") || image.starts_with("BM")))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ReadStream(bytes);
    ReadStream(kelvo::HexToBytes(bytes));
    if (kelvo::HexToBytes(kelvo::BytesToHex(bytes)) != bytes)
        std::abort();
    // A picture stored from these bytes is found no later than where they start.
    const std::string stream = kelvo::PictureStreamFromImage(bytes);
    const size_t at = kelvo::FindImageInStream(stream);
    if (kelvo::FindImageInStream(bytes) == 0 && (at == std::string::npos || at > stream.size() - size))
        std::abort();
    return 0;
}
