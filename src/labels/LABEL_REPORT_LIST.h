#pragma once
// The print list: the templates printed after a successful test, in order,
// each with its printer. Kept in memory during the run and in Reports.ini
// between runs. Used on the window thread only.
#include "labels/LABEL_REPORT.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

class LABEL_REPORT_LIST {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    // Nullptr outside 0..Count()-1.
    LABEL_REPORT* At(int index) const;
    // File names are compared exactly (letter case counts).
    int IndexOf(std::string_view fileName) const;
    LABEL_REPORT* Find(std::string_view fileName) const;
    // Updates the printer of the entry for fileName, or appends a new entry.
    LABEL_REPORT* SetEntry(std::string_view fileName, std::string_view printer);
    void Delete(int index);
    void Remove(std::string_view fileName);
    void Clear() { items_.clear(); }

    // Loads sections REP0, REP1, ... up to the first gap, dropping entries
    // whose template file does not exist. A missing file gives an empty list
    // (and is created empty).
    void LoadFrom(const std::string& path);
    // Rewrites the file from the list alone. False when it cannot be written,
    // and for a file that the last LoadFrom could not read: that list is not
    // the file's, and saving it would lose the file's entries.
    bool SaveTo(const std::string& path) const;
    // Saves this run's changes into the file as it is now, reading and
    // writing it under the lock "<path>.lock": entries added or given another
    // printer since LoadFrom are set, entries removed since are removed, and
    // what other copies saved meanwhile stays. The list then holds the
    // merged entries. With nothing changed the file is left alone. False when
    // it cannot be read or written.
    bool MergeInto(const std::string& path);
    // 0, or the errno that kept the last LoadFrom from reading its file.
    int LoadError() const { return loadError_; }

private:
    const LABEL_REPORT* Loaded(std::string_view fileName) const;
    bool Changed() const;
    void Assign(const LABEL_REPORT_LIST& other);

    std::vector<std::unique_ptr<LABEL_REPORT>> items_;
    // The entries as LoadFrom found them.
    std::vector<LABEL_REPORT> loaded_;
    int loadError_ = 0;
    std::string unreadPath_;
};

// The program-wide print list.
extern LABEL_REPORT_LIST LabelReports;

// Name of the print-list file in the data folder.
inline constexpr const char* kReportsFileName = "Reports.ini";

} // namespace kelvo
