#pragma once
// Reads label layouts from ".fr3" templates, the XML layout format of the
// Windows stations' report designer, in both its older form (Windows-1251
// attribute strings, variables in the root's PropData, objects in bands) and
// its newer one (UTF-8 throughout, <Variables> elements). Unknown elements and
// attributes are skipped.
#include "labels/engine/LabelLayout.h"

#include <string>
#include <string_view>

namespace kelvo {

// False with a message in *error when the text holds no report page.
bool ParseFr3(std::string_view text, LabelLayout* layout, std::string* error);

// False with a message naming the file when it cannot be read or is not a template.
bool ReadFr3File(const std::string& path, LabelLayout* layout, std::string* error);

} // namespace kelvo
