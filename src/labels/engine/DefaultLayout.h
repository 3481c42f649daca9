#pragma once
// The built-in layout every new template starts from.
#include "labels/engine/LabelLayout.h"

namespace kelvo {

// 70 x 40 mm page with 1 mm margins: a picture, the kit number memo "NCOMP"
// and the Code 39 barcode "BarCode"; the stand's variables in the category
// " Стенд"; the system's default printer.
LabelLayout DefaultLabelLayout();

// The stand variables declared in new templates, in order.
std::vector<LabelVariable> StandVariables();

} // namespace kelvo
