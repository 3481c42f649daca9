#pragma once
// The program's command line and the folders worked out before the main
// window exists.
#include <string>
#include <vector>

namespace kelvo {

struct ProgramOptions {
    bool demo = false;
    bool help = false;
    bool version = false;
    std::string dataDir; // --data-dir DIR
    std::string error;   // a bad command line, for the user
};

ProgramOptions ParseProgramOptions(const std::vector<std::string>& arguments);
std::string ProgramUsage();

// Resolves the data folder, then this copy's number (its lock lives in the
// folder), and makes both the program-wide values.
void SetUpDataFolder(const std::string& commandLineDir);

// A fresh folder for the demo's files; empty when none can be made.
std::string MakeDemoFolder();

// Where the demo prints its labels when it runs in a temporary folder: a
// folder in the user's own data folder ($XDG_DATA_HOME/Kelvo/demo-labels),
// so the PDF files outlive the run. Empty when the user has no data folder.
std::string DemoLabelsFolder();

// Removes the demo's temporary folder except a "labels" folder in it that
// still holds printed labels (the folder then stays with only those).
void RemoveDemoFolder(const std::string& folder);

} // namespace kelvo
