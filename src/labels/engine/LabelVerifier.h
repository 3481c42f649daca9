#pragma once
// Reads the barcodes of a rendered label back with the zbar library, as a
// scanner would read the printed label, and compares each with what it must
// carry. A label that fails is never sent to its printer.
#include "labels/engine/LabelRenderer.h"

#include <QImage>

#include <string>
#include <vector>

namespace kelvo {

// True when every barcode reads back as its data. False with the reason for
// the first that does not: nothing read, or another text read.
bool VerifyBarcodes(const QImage& label, const std::vector<DrawnBarcode>& barcodes, std::string* reason);

// The texts zbar reads in the image as the barcode type (any type when the
// check does not know it), before they are compared with the data. Rows of
// the image are scanned for rotation 0 and 180, columns for 90 and 270, both
// for -1.
std::vector<std::string> ReadBarcodes(const QImage& image, const std::string& barType, int rotation = -1);

} // namespace kelvo
