#pragma once
// A fresh folder under $TMPDIR (or /tmp) for one test, removed with everything
// in it when the object goes. Use it as a data folder: real files, no mocks.
#include <string>
#include <string_view>

namespace kelvo::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, ending with '/'.
    const std::string& Path() const { return path_; }
    // Path() + name.
    std::string File(std::string_view name) const;
    // Creates Path() + name as a folder (and its parents); returns its path ending with '/'.
    std::string MakeDir(std::string_view name) const;
    // Writes bytes to Path() + name, replacing the file. True on success.
    bool WriteFile(std::string_view name, std::string_view bytes) const;
    // The whole file; empty when it cannot be read.
    std::string ReadFile(std::string_view name) const;

private:
    std::string path_;
};

} // namespace kelvo::test
