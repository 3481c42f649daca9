#pragma once
// The four test counters, kept in the settings file and saved at every
// change, so that a crash, a kill or a power cut loses no count.
//
// A copy never writes back the counts it read at start: under a lock beside
// the settings file it adds the changes it has not saved yet to the counts
// the file holds at that moment and saves (a temporary file renamed over the
// old one). Whoever else counted into the same file meanwhile keeps their
// counts, whichever of them saves last.
#include "settings/TFastIniFile.h"

#include <cstdint>
#include <string>

namespace kelvo {

struct CounterValues {
    int32_t testCount = 0;     // tests started
    int32_t testOkCount = 0;   // tests passed
    int32_t testProgCount = 0; // programmed with the test firmware
    int32_t mainProgCount = 0; // programmed with the main firmware
    bool operator==(const CounterValues&) const = default;
};
// Wraps around as the stored 32-bit counters always did, instead of overflowing.
CounterValues operator+(const CounterValues& a, const CounterValues& b);
CounterValues operator-(const CounterValues& a, const CounterValues& b);

CounterValues ReadCounterValues(const TFastIniFile& ini);
void WriteCounterValues(TFastIniFile& ini, const CounterValues& values);

class CounterFile {
public:
    // Takes the counts of the settings as loaded.
    void Load(const TFastIniFile& ini);
    // Counts a change: in Values() at once, on disk with the next Save.
    void Add(const CounterValues& change);
    // Saves the counters merged as above into ini's file, and only them: the
    // other settings in ini stay as unsaved as they were. ini takes the
    // merged counts too. False when the file could not be saved (Error() says
    // why): the changes then wait for the next save.
    bool SaveCounters(TFastIniFile& ini);
    // Saves the whole of ini, with the counters merged as above.
    bool SaveAll(TFastIniFile& ini);

    // The counts as this copy shows them: the file's at the last save plus
    // the changes not saved since.
    const CounterValues& Values() const { return values_; }
    bool HasUnsaved() const { return !(unsaved_ == CounterValues{}); }
    int Error() const { return error_; }

    // "<settings file>.lock": the lock every writer of the counters takes.
    static std::string LockFileName(const std::string& settingsFile);

private:
    CounterValues OnDisk(const std::string& path) const;
    bool Saved(bool ok, int error, const CounterValues& merged);

    CounterValues values_;
    CounterValues unsaved_;
    int error_ = 0;
};

} // namespace kelvo
