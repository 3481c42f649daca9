#include "ImageSummary.h"

#include "firmware/ImageChecksum.h"
#include "firmware/ImageKind.h"

#include <algorithm>

namespace kelvo {

ImageSummary SummarizeImage(const HexImage& image) {
    ImageSummary summary;
    summary.length = image.length;
    summary.storedLength = StoredLength(image.length);
    // The buffer holds whole 512-byte blocks of its capacity; a length is
    // never above the capacity, so the stored pages are always inside it.
    summary.pages = std::min(StoredPages(image.length), static_cast<int>(image.bytes.size() / kAt25PageSize));
    summary.checksum = ImageChecksum(image.bytes.data(), summary.pages);
    summary.config = ConfigRecord::Build(image.config);
    return summary;
}

} // namespace kelvo
