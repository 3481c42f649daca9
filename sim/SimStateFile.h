#pragma once
// Keeps a simulated stand's memories in a file, so that a restarted simulator
// still holds what was written into it.
#include <string>

namespace kelvo {

class StandCore;

class SimStateFile {
public:
    explicit SimStateFile(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const { return path_; }
    bool Exists() const;
    // Fails, leaving the stand untouched, when the file is not a stand state.
    bool Load(StandCore& core, std::string* error) const;
    // Writes a temporary file beside the old one and renames it over.
    bool Save(StandCore& core, std::string* error) const;

private:
    std::string path_;
};

} // namespace kelvo
