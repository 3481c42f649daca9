#pragma once
// The demo's labels: a template from the built-in layout in the data folder,
// printed by a file printer into a labels folder after every passed board.
#include <string>

namespace kelvo {

// The file printer the demo prints on: "pdf:" + labelsFolder.
std::string DemoLabelPrinter(const std::string& labelsFolder);

// Makes sure the print list in dataDir (ending with '/') has an entry on the
// file printer into labelsFolder (creating a new template from the built-in
// layout for it) and turns automatic printing on in the settings file
// iniPath. A folder that already has such an entry keeps its template. False
// with *error on failure.
bool PrepareDemoLabels(const std::string& dataDir, const std::string& labelsFolder,
                       const std::string& iniPath, std::string* error);

} // namespace kelvo
