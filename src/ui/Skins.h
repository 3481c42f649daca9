#pragma once
// The look of the windows: built-in skins (a Qt style with a palette) chosen
// by name, and the ".qss" style sheets found in the skin folder.
#include <QColor>

#include <string>
#include <vector>

namespace kelvo {

inline constexpr const char* kDefaultSkin = "Ubuntu (внутренний)";

// The skin folder: "Skins" beside the program when it exists, otherwise the
// stored folder as stored (a relative one lies beside the program).
std::string SkinFolder(const std::string& storedDir);

// Built-in skins first, then the style sheets of the folder by file name.
std::vector<std::string> SkinNames(const std::string& skinFolder);

// Applies the skin to the whole application; an unknown name applies the
// default. Returns the name in use.
std::string ApplySkin(const std::string& name, const std::string& skinFolder);

// The skin's main colour (the windows' background).
QColor SkinColor();

} // namespace kelvo
