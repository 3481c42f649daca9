#include "settings/CounterFile.h"

#include "settings/Settings.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo {
namespace {

int32_t Wrap(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// Holds the counters' lock while it lives. Without a lock file (a folder we
// may not create it in) the save goes on unlocked: losing this copy's counts
// would be worse than racing another writer.
class CounterLock {
public:
    explicit CounterLock(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd_ < 0 && errno == EACCES)
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd_ < 0)
            return;
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~CounterLock() {
        if (fd_ >= 0)
            ::close(fd_); // also releases the lock
    }
    CounterLock(const CounterLock&) = delete;
    CounterLock& operator=(const CounterLock&) = delete;

private:
    int fd_ = -1;
};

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

bool CounterFile::Save(TFastIniFile& ini) {
    const CounterLock lock(LockFileName(ini.FileName()));
    // The counts on disk now; a file that vanished meanwhile had ours.
    CounterValues base = values_ - unsaved_;
    if (FileExists(ini.FileName())) {
        const TFastIniFile onDisk(ini.FileName());
        if (onDisk.LoadError() == 0)
            base = ReadCounterValues(onDisk);
    }
    const CounterValues merged = base + unsaved_;
    WriteCounterValues(ini, merged);
    if (!ini.Save()) {
        error_ = ini.SaveError();
        values_ = merged;
        return false;
    }
    error_ = 0;
    values_ = merged;
    unsaved_ = {};
    return true;
}

} // namespace kelvo
