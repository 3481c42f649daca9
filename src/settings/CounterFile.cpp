/*
 * Keeps this copy's counter view and its unsaved changes, and merges them into the settings file
 * under a lock file beside it. Load resets both from the loaded settings, and Add grows both. Each
 * save rereads the file's counts, adds the unsaved changes, writes the sum, and clears the unsaved
 * changes only when the save succeeded.
 */
#include "settings/CounterFile.h"

#include "settings/FileLock.h"
#include "settings/Settings.h"

#include <sys/stat.h>

namespace kelvo {
namespace {

// Adds or subtracts in 64 bits and keeps the low 32 bits, so 2147483647 + 1 becomes -2147483648
// rather than overflowing.
int32_t Wrap(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

CounterValues operator+(const CounterValues& a, const CounterValues& b) {
    return {Wrap(int64_t{a.testCount} + b.testCount), Wrap(int64_t{a.testOkCount} + b.testOkCount),
            Wrap(int64_t{a.testProgCount} + b.testProgCount),
            Wrap(int64_t{a.mainProgCount} + b.mainProgCount)};
}

CounterValues operator-(const CounterValues& a, const CounterValues& b) {
    return {Wrap(int64_t{a.testCount} - b.testCount), Wrap(int64_t{a.testOkCount} - b.testOkCount),
            Wrap(int64_t{a.testProgCount} - b.testProgCount),
            Wrap(int64_t{a.mainProgCount} - b.mainProgCount)};
}

CounterValues ReadCounterValues(const TFastIniFile& ini) {
    return {ReadInt(ini, Keys::TestCount), ReadInt(ini, Keys::TestOkCount), ReadInt(ini, Keys::TestProgCount),
            ReadInt(ini, Keys::MainProgCount)};
}

void WriteCounterValues(TFastIniFile& ini, const CounterValues& values) {
    WriteInt(ini, Keys::TestCount, values.testCount);
    WriteInt(ini, Keys::TestOkCount, values.testOkCount);
    WriteInt(ini, Keys::TestProgCount, values.testProgCount);
    WriteInt(ini, Keys::MainProgCount, values.mainProgCount);
}

std::string CounterFile::LockFileName(const std::string& settingsFile) {
    return settingsFile + ".lock";
}

void CounterFile::Load(const TFastIniFile& ini) {
    values_ = ReadCounterValues(ini);
    unsaved_ = {};
    error_ = 0;
}

void CounterFile::Add(const CounterValues& change) {
    values_ = values_ + change;
    unsaved_ = unsaved_ + change;
}

// The counts the file holds now; a file that vanished meanwhile had ours.
CounterValues CounterFile::OnDisk(const std::string& path) const {
    if (FileExists(path)) {
        const TFastIniFile onDisk(path);
        if (onDisk.LoadError() == 0)
            return ReadCounterValues(onDisk);
    }
    // A missing or unreadable file yields the counts as of the last save, so adding unsaved_ back
    // gives values_ unchanged.
    return values_ - unsaved_;
}

bool CounterFile::Saved(bool ok, int error, const CounterValues& merged) {
    values_ = merged;
    error_ = ok ? 0 : error;
    // On failure unsaved_ stays, so the next save adds these changes again onto whatever the file
    // holds then.
    if (ok)
        unsaved_ = {};
    return ok;
}

bool CounterFile::SaveCounters(TFastIniFile& ini) {
    // The lock is held until return, so the read, the merge and the save happen together.
    const FileLock lock(LockFileName(ini.FileName()));
    TFastIniFile file(ini.FileName(), !FileExists(ini.FileName()));
    // With 10 tests on disk, counted meanwhile by another copy, and 2 unsaved here, 12 is saved
    // rather than this copy's own view.
    const CounterValues merged = OnDisk(ini.FileName()) + unsaved_;
    WriteCounterValues(file, merged);
    WriteCounterValues(ini, merged);
    const bool ok = file.Save();
    return Saved(ok, file.SaveError(), merged);
}

bool CounterFile::SaveAll(TFastIniFile& ini) {
    const FileLock lock(LockFileName(ini.FileName()));
    const CounterValues merged = OnDisk(ini.FileName()) + unsaved_;
    WriteCounterValues(ini, merged);
    const bool ok = ini.Save();
    return Saved(ok, ini.SaveError(), merged);
}

} // namespace kelvo
