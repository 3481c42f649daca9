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

// Resolves the data folder and makes it the program-wide one. False, with
// the text for the operator in *error, when a folder that was asked for
// (--data-dir, KELVO_DATA_DIR, an installed /var/lib/Kelvo) cannot be used:
// the program must not start then. Needs no display.
bool ChooseDataFolder(const std::string& commandLineDir, std::string* error);

// ChooseDataFolder, then this copy's number (its lock lives in the folder),
// made the program-wide value. False, with the text for the operator in
// *error, when the folder cannot be used or the copy's number cannot be
// known: the program must not start then.
bool SetUpDataFolder(const std::string& commandLineDir, std::string* error);

// Whether the session has a display for a message box (or Qt is told which
// platform to use).
bool HasDisplay();

// The program's title, shown where the system speaks for the whole program
// (the box of an error that ends it).
inline constexpr const char* kProgramTitle = "Тестирование плат OBD";

// Names the application. No display name is set: on X11 and Wayland Qt
// would append it to every window title, and each title must read exactly
// as its window's caption.
void SetUpApplication(const std::string& version);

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
