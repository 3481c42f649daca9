/*
 * Keeps the print list as owned entries in the order they first arrived and stores it as numbered
 * INI sections, each holding a template path and a printer. LoadFrom fills the list and takes a
 * snapshot of it in loaded_. Changed, MergeInto and Assign compare against that snapshot, so edits
 * made between LoadFrom and MergeInto are merged as differences into whatever the file holds by
 * then. Entries are only ever added through SetEntry, which looks the name up first, so the list
 * never holds two entries of the same exact file name.
 */
#include "labels/LABEL_REPORT_LIST.h"

#include "labels/LabelTemplates.h"
#include "settings/FileLock.h"
#include "settings/Settings.h"
#include "settings/TFastIniFile.h"

namespace kelvo {
namespace {

constexpr const char* kKeyFile = "FN";
constexpr const char* kKeyPrinter = "PRN";

// Section for the entry at a position: 3 gives "REP3". SaveTo numbers from 0 with no gaps, which
// is the form LoadFrom's scan expects.
std::string SectionName(int index) {
    return "REP" + std::to_string(index);
}

} // namespace

LABEL_REPORT_LIST LabelReports;

LABEL_REPORT* LABEL_REPORT_LIST::At(int index) const {
    if (index < 0 || index >= Count())
        return nullptr;
    return items_[static_cast<size_t>(index)].get();
}

int LABEL_REPORT_LIST::IndexOf(std::string_view fileName) const {
    for (int i = 0; i < Count(); ++i)
        if (items_[static_cast<size_t>(i)]->fileName == fileName)
            return i;
    return -1;
}

LABEL_REPORT* LABEL_REPORT_LIST::Find(std::string_view fileName) const {
    // IndexOf gives -1 for an unknown name, and At turns that into nullptr, so Find needs no check
    // of its own.
    return At(IndexOf(fileName));
}

// A known name keeps its position and only gets the new printer. An unknown one is appended, so
// the saved order is the order in which names first arrived.
LABEL_REPORT* LABEL_REPORT_LIST::SetEntry(std::string_view fileName, std::string_view printer) {
    LABEL_REPORT* entry = Find(fileName);
    if (entry == nullptr) {
        items_.push_back(std::make_unique<LABEL_REPORT>());
        entry = items_.back().get();
        entry->fileName = fileName;
    }
    entry->printer = printer;
    return entry;
}

// An index out of range does nothing. Remove of an unknown name passes -1 here and so has no
// effect.
void LABEL_REPORT_LIST::Delete(int index) {
    if (index >= 0 && index < Count())
        items_.erase(items_.begin() + index);
}

void LABEL_REPORT_LIST::Remove(std::string_view fileName) {
    Delete(IndexOf(fileName));
}

void LABEL_REPORT_LIST::LoadFrom(const std::string& path) {
    const TFastIniFile ini(path);
    // Clearing first means a file that cannot be read leaves an empty list. unreadPath_ holds the
    // path only when reading failed, which makes SaveTo and MergeInto refuse that same path.
    Clear();
    loadError_ = ini.LoadError();
    unreadPath_ = loadError_ != 0 ? path : std::string();
    // Reading stops at the first missing number: with REP0, REP1 and REP3 present, REP3 is never
    // read.
    for (int n = 0;; ++n) {
        const std::string section = SectionName(n);
        if (!ini.SectionExists(section))
            break;
        const std::string file = ReadText(ini, section, kKeyFile, "");
        const std::string printer = ReadText(ini, section, kKeyPrinter, "");
        // A name that appears twice just updates the earlier entry's printer through SetEntry.
        if (TemplateFileExists(file))
            SetEntry(file, printer);
    }
    // The snapshot is taken after entries with missing files have been dropped. Changed and
    // MergeInto measure this run's edits against it.
    loaded_.clear();
    for (const auto& item : items_)
        loaded_.push_back(*item);
}

bool LABEL_REPORT_LIST::SaveTo(const std::string& path) const {
    if (!unreadPath_.empty() && path == unreadPath_)
        return false;
    // Sections are numbered by position from 0, so an entry deleted from the middle leaves no gap
    // that would cut LoadFrom's scan short.
    TFastIniFile ini(path, true);
    for (int i = 0; i < Count(); ++i) {
        const std::string section = SectionName(i);
        WriteText(ini, section, kKeyFile, At(i)->fileName);
        WriteText(ini, section, kKeyPrinter, At(i)->printer);
    }
    return ini.Save();
}

const LABEL_REPORT* LABEL_REPORT_LIST::Loaded(std::string_view fileName) const {
    for (const LABEL_REPORT& entry : loaded_)
        if (entry.fileName == fileName)
            return &entry;
    return nullptr;
}

// Different counts mean a change. With equal counts, every current entry must be in the snapshot
// with the same printer. Order is not compared, so swapping two entries alone is not a change.
bool LABEL_REPORT_LIST::Changed() const {
    if (static_cast<size_t>(Count()) != loaded_.size())
        return true;
    for (const auto& item : items_) {
        const LABEL_REPORT* before = Loaded(item->fileName);
        if (before == nullptr || before->printer != item->printer)
            return true;
    }
    return false;
}

// The other list's entries become both the entries and the snapshot, so the next Changed compares
// against what was just saved. loadError_ and unreadPath_ stay as they were.
void LABEL_REPORT_LIST::Assign(const LABEL_REPORT_LIST& other) {
    Clear();
    loaded_.clear();
    for (const auto& item : other.items_) {
        SetEntry(item->fileName, item->printer);
        loaded_.push_back(*item);
    }
}

bool LABEL_REPORT_LIST::MergeInto(const std::string& path) {
    if (!unreadPath_.empty() && path == unreadPath_)
        return false;
    if (!Changed())
        return true;
    // The lock object lives to the end of the function, so the fresh read, the edits and the save
    // all happen while it exists.
    const FileLock lock(path + ".lock");
    LABEL_REPORT_LIST now;
    now.LoadFrom(path);
    // A file that cannot be read now is not written, because saving the merged empty list would
    // drop its entries.
    if (now.LoadError() != 0)
        return false;
    // Only entries this run removed are taken out of the file. An entry another copy added
    // meanwhile is not in loaded_, so it stays.
    for (const LABEL_REPORT& before : loaded_)
        if (Find(before.fileName) == nullptr)
            now.Remove(before.fileName);
    // Only entries added or given another printer here are set. Example: loaded A→P1 and B→P2, B
    // set to P3 here, and the file now holds A→P9. The result is A→P9 and B→P3.
    for (const auto& item : items_) {
        const LABEL_REPORT* before = Loaded(item->fileName);
        if (before == nullptr || before->printer != item->printer)
            now.SetEntry(item->fileName, item->printer);
    }
    if (!now.SaveTo(path))
        return false;
    // The list takes the merged result, other copies' entries included, and that result becomes
    // the new snapshot.
    Assign(now);
    return true;
}

} // namespace kelvo
