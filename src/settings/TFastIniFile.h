#pragma once
// In-memory INI file: loaded whole at construction, read from memory, written
// back whole by Save() or by the destructor when there are unsaved changes.
// Values are bytes; code-page conversion is the caller's business.
#include "settings/FormGeometry.h"
#include "settings/TIniSection.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

class TFastIniFile {
public:
    explicit TFastIniFile(std::string fileName, bool noLoad = false);
    ~TFastIniFile();
    TFastIniFile(const TFastIniFile&) = delete;
    TFastIniFile& operator=(const TFastIniFile&) = delete;

    // Writes the whole file through a temporary file renamed over the old one,
    // so a failed save leaves the previous file intact. False on any failure;
    // Dirty then stays set. A file that exists but cannot be read is never
    // written over: its content would be lost for good.
    bool Save();
    // Why the last Save failed: an errno value (ENOSPC, EROFS, EACCES, ...),
    // the load's error when the file could not be read; 0 after a success.
    int SaveError() const { return saveError_; }
    // The file's content as Save writes it.
    std::string SaveText() const;

    bool Dirty() const { return dirty_; }
    // 0, or the errno that kept an existing file from being read at load.
    // Such an engine starts empty and never saves.
    int LoadError() const { return loadError_; }
    const std::string& FileName() const { return fileName_; }

    int SectionCount() const { return static_cast<int>(sections_.size()); }
    TIniSection* SectionAt(int index) const;
    TIniSection* FindSection(std::string_view name) const;
    bool SectionExists(std::string_view name) const { return FindSection(name) != nullptr; }
    TIniSection* AddSection(std::string_view name);
    void EraseSection(std::string_view name);

    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    void ReadFormPos(std::string_view section, FormGeometry* window) const;
    void WriteFormPos(std::string_view section, const FormGeometry* window);

    static constexpr size_t kLineCapacity = 1025;

private:
    void Load();
    void ParseLine(std::string_view line, TIniSection*& current);
    TIniSection* SectionForWrite(std::string_view name);

    std::string fileName_;
    bool dirty_ = false;
    int loadError_ = 0;
    int saveError_ = 0;
    std::vector<std::unique_ptr<TIniSection>> sections_;
};

} // namespace kelvo
