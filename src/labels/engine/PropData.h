#pragma once
// The hex "PropData" attributes of templates: binary property streams of the
// Windows report designer (a property name as a short string, then a typed
// value), used by older templates for the report variables and by pictures.
#include "labels/engine/LabelLayout.h"

#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

// Hex digits to bytes; stops at the first character that is not a hex digit pair.
std::string HexToBytes(std::string_view hex);
std::string BytesToHex(std::string_view bytes);

// The variables held in a root PropData stream ("Variables" property: a list
// of name and value strings); empty when the stream has none or is damaged.
std::vector<LabelVariable> VariablesFromPropData(std::string_view bytes);

// Offset of the first BMP, PNG or JPEG image inside a picture stream, or npos.
size_t FindImageInStream(std::string_view bytes);

// A picture stream wrapping an image file's bytes (class name, then the image).
std::string PictureStreamFromImage(std::string_view imageBytes);

} // namespace kelvo
