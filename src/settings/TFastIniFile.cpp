/*
 * Keeps an INI file in memory as a list of sections holding parameters, and writes it back whole.
 * Load feeds each line to ParseLine. Lookups go to the first section with a SameIniName match.
 * Every write marks the object dirty, and Save renders SaveText through ReplaceFile; the
 * destructor saves when the object is dirty. A load error is kept and blocks every later save, so
 * a file that could not be read is never overwritten with defaults.
 */
#include "settings/TFastIniFile.h"

#include "settings/OpenNoFollow.h"
#include "settings/ReplaceFile.h"
#include "settings/TFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo {
namespace {

// Used wherever a section name is empty, so "" and "NONAMED" find, add and erase the same section.
constexpr std::string_view kNoName = "NONAMED";

std::string_view OrNoName(std::string_view name) {
    return name.empty() ? kNoName : name;
}

std::string_view TrimTrailing(std::string_view s, std::string_view chars) {
    const size_t end = s.find_last_not_of(chars);
    return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

// True when something exists at path that we may not read, a symbolic link
// included.
bool ExistsUnreadable(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting, as it would on a FIFO. Any failure other than
    // ENOENT, including a link's ELOOP, counts as unreadable.
    const int fd = OpenNoFollow(path, O_RDONLY | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno != ENOENT;
}

} // namespace

TFastIniFile::TFastIniFile(std::string fileName, bool noLoad) : fileName_(std::move(fileName)) {
    if (!noLoad)
        Load();
}

TFastIniFile::~TFastIniFile() {
    if (dirty_)
        Save();
}

// Settings files live in the data folder, which the operators' group may
// write in: a link there is refused, never followed.
void TFastIniFile::Load() {
    TFile file(false);
    if (!file.Open(fileName_, FileAccess::Read, FileAttr::SequentialScan | FileAttr::NoFollow,
                   FileDisposition::OpenExisting, FileShare::Read)) {
        // Any failure other than a missing file is remembered and nothing is read; that stored
        // error makes every later Save refuse.
        if (file.LastError() != ENOENT) {
            loadError_ = file.LastError();
            return;
        }
        // A missing file is made empty at once, so the folder shows where the
        // settings go; one that cannot be made is simply written at the first save.
        file.Open(fileName_, FileAccess::Read, FileAttr::NoFollow, FileDisposition::OpenAlways,
                  FileShare::Read);
        return;
    }
    char buffer[kLineCapacity];
    TIniSection* current = nullptr;
    while (file.ReadLine(buffer, sizeof buffer))
        ParseLine(std::string_view(buffer, file.Transferred()), current);
    if (file.LastError() != 0) {
        // Half a file is not the settings either: run on defaults, keep the file.
        loadError_ = file.LastError();
        sections_.clear();
    }
    // A freshly loaded file counts as unchanged, so destruction writes nothing back until
    // something is written.
    dirty_ = false;
}

void TFastIniFile::ParseLine(std::string_view line, TIniSection*& current) {
    line = TrimTrailing(line, "\r\n");
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return;
    line.remove_prefix(first);
    if (line.front() == '[') {
        const size_t close = line.find(']', 1);
        // "[]" and a header with no closing bracket are skipped, so the lines that follow go to
        // the previous section. A repeated header makes a second section that FindSection never
        // returns.
        if (close == std::string_view::npos || close == 1)
            return;
        sections_.push_back(std::make_unique<TIniSection>(std::string(line.substr(1, close - 1))));
        current = sections_.back().get();
        return;
    }
    // Parameters before the first header have no section and are dropped.
    if (current == nullptr)
        return;
    const size_t eq = line.find('=');
    // A line with no '=' or starting with one, such as a comment, is dropped and so does not
    // survive a save.
    if (eq == std::string_view::npos || eq == 0)
        return;
    const std::string_view key = TrimTrailing(line.substr(0, eq), " ");
    std::string_view value = line.substr(eq + 1);
    // Trailing blanks go, but never the value's first character: a value of
    // blanks only keeps one.
    if (!value.empty()) {
        // "k=  " keeps " ", and "k= x  " keeps " x": leading blanks of a value are never trimmed.
        const std::string_view rest = TrimTrailing(value.substr(1), " ");
        value = value.substr(0, 1 + rest.size());
    }
    current->AddParam(std::make_unique<TIniParam>(std::string(key), std::string(value)));
}

std::string TFastIniFile::SaveText() const {
    std::string text;
    for (const auto& s : sections_) {
        text += '[';
        text += s->Name();
        text += "]\r\n";
        for (int i = 0; i < s->ParamCount(); ++i) {
            const TIniParam* p = s->ParamAt(i);
            text += p->Name();
            text += '=';
            text += p->Value();
            text += "\r\n";
        }
    }
    return text;
}

bool TFastIniFile::Save() {
    // A load error is reported as the save error, so a file that failed to load is never replaced
    // by what is in memory.
    saveError_ = loadError_;
    if (saveError_ != 0)
        return false;
    // A link or an unreadable entry at the path is refused before ReplaceFile runs; errno is still
    // that of the failed open.
    if (ExistsUnreadable(fileName_)) {
        saveError_ = errno;
        return false;
    }
    const int error = ReplaceFile(fileName_, SaveText());
    if (error != 0) {
        saveError_ = error;
        return false;
    }
    // dirty_ stays set on any failure, so the destructor tries the save again.
    dirty_ = false;
    return true;
}

TIniSection* TFastIniFile::SectionAt(int index) const {
    if (index < 0 || index >= SectionCount())
        return nullptr;
    return sections_[static_cast<size_t>(index)].get();
}

TIniSection* TFastIniFile::FindSection(std::string_view name) const {
    name = OrNoName(name);
    for (const auto& s : sections_)
        if (SameIniName(s->Name(), name))
            return s.get();
    return nullptr;
}

TIniSection* TFastIniFile::AddSection(std::string_view name) {
    sections_.push_back(std::make_unique<TIniSection>(std::string(OrNoName(name))));
    return sections_.back().get();
}

void TFastIniFile::EraseSection(std::string_view name) {
    name = OrNoName(name);
    for (auto it = sections_.begin(); it != sections_.end(); ++it) {
        if (SameIniName((*it)->Name(), name)) {
            sections_.erase(it);
            dirty_ = true;
            return;
        }
    }
}

TIniSection* TFastIniFile::SectionForWrite(std::string_view name) {
    // The object is marked dirty even when the written value equals the stored one, so any write
    // leads to a save.
    dirty_ = true;
    TIniSection* s = FindSection(name);
    return s != nullptr ? s : AddSection(name);
}

std::string TFastIniFile::ReadString(std::string_view section, std::string_view key,
                                     std::string_view def) const {
    const TIniSection* s = FindSection(section);
    return s != nullptr ? s->ReadString(key, def) : std::string(def);
}

int32_t TFastIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
    const TIniSection* s = FindSection(section);
    return s != nullptr ? s->ReadInteger(key, def) : def;
}

bool TFastIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    const TIniSection* s = FindSection(section);
    return s != nullptr ? s->ReadBool(key, def) : def;
}

void TFastIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    SectionForWrite(section)->WriteString(key, value);
}

void TFastIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
    SectionForWrite(section)->WriteInteger(key, value);
}

void TFastIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    SectionForWrite(section)->WriteBool(key, value);
}

void TFastIniFile::ReadFormPos(std::string_view section, FormGeometry* window) const {
    if (window == nullptr)
        return;
    const TIniSection* s = FindSection(section);
    // Without a stored Left, the window keeps its geometry; any other missing key falls back to
    // the window's current value.
    if (s == nullptr || s->FindParam("Left") == nullptr)
        return;
    window->SetLeft(s->ReadInteger("Left", window->Left()));
    window->SetTop(s->ReadInteger("Top", window->Top()));
    window->SetWidth(s->ReadInteger("Width", window->Width()));
    window->SetHeight(s->ReadInteger("Height", window->Height()));
}

void TFastIniFile::WriteFormPos(std::string_view section, const FormGeometry* window) {
    if (window == nullptr)
        return;
    TIniSection* s = SectionForWrite(section);
    s->WriteInteger("Left", window->Left());
    s->WriteInteger("Top", window->Top());
    s->WriteInteger("Width", window->Width());
    s->WriteInteger("Height", window->Height());
}

} // namespace kelvo
