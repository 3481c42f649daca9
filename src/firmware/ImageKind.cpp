/*
 * Maps each image kind to its fixed AT25 page range and EEPROM record addresses; FindImageArea
 * indexes the table by the kind value, so rows must follow the enum order.
 */
#include "ImageKind.h"

#include <iterator>

namespace kelvo {

namespace {

constexpr ImageArea kAreas[] = {
    {ImageKind::Test, 0, 1535, kApplicationImageCapacity, 8, 32, true, 128, 'M'},
    {ImageKind::Main, 1536, 3839, kApplicationImageCapacity, 12, 64, true, 144, 'm'},
    {ImageKind::Boot, 3840, 4095, kBootImageCapacity, 16, 96, false, 0, 'X'},
};

} // namespace

const ImageArea* FindImageArea(int kind) {
    if (kind < 0 || kind >= static_cast<int>(std::size(kAreas)))
        return nullptr;
    return &kAreas[kind];
}

} // namespace kelvo
