#pragma once
// Writes label layouts as ".fr3" templates. A layout made here is written in
// the newer form of the format: UTF-8 throughout, variables as <Variables>
// elements, the objects in one title band that covers the printable area (so
// the Windows stations print them too). A layout read from a template is
// written back into that template's text: only the objects, page settings
// and variables that changed are rewritten, new objects go into the band
// they lie in, and every other byte (objects, bands, scripts, datasets and
// attributes this program does not show) stays as it was. What is written
// here reads back to the same layout.
#include "labels/engine/LabelLayout.h"

#include <string>

namespace kelvo {

std::string LayoutToFr3(const LabelLayout& layout);

// Replaces the file through a temporary file, so a failed write leaves the
// old template intact. False with a message naming the file on failure.
bool WriteFr3File(const std::string& path, const LabelLayout& layout, std::string* error);

} // namespace kelvo
