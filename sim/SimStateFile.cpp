/*
 * Saves and restores a stand's memories as one fixed-size file. The file holds an eight-byte
 * magic, a format number, the firmware version, the IMEI serial and one protection byte per AT25
 * sector, followed by program flash, EEPROM and AT25 contents in that order. Load and Save walk
 * the same layout, so a change to one must be made in the other as well. Save writes a temporary
 * file and renames it over the target, so a reader finds either the old file or the whole new one.
 */
#include "SimStateFile.h"

#include "StandCore.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kelvo {

namespace {

constexpr char kMagic[8] = {'K', 'E', 'L', 'V', 'O', 'S', 'I', 'M'};
constexpr uint32_t kFormat = 1;

// Layout: magic, format, version (major, minor), IMEI serial, sector
// protection, program flash, EEPROM, AT25.
constexpr size_t kHeaderSize = sizeof kMagic + 4 + 2 + 4 + At25Flash::kSectorCount;
// Every valid file is exactly this long and Load rejects any other size, so changing a memory size
// in StandCore makes existing state files unreadable.
constexpr size_t kFileSize = kHeaderSize + StandCore::kFlashSize + StandCore::kEepromSize + At25Flash::kSize;

// Least significant byte first, matching GetU32.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// p[3] is widened before its shift so that bit 31 is not shifted into the sign of an int.
uint32_t GetU32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool Fail(std::string* error, const std::string& text) {
    if (error)
        *error = text;
    return false;
}

bool ReadAll(const std::string& path, std::vector<uint8_t>& data) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    // Asking for one byte more than kFileSize lets Load tell an overlong file from a valid one. A
    // short read just leaves data smaller, so a read error shows up as a wrong size.
    data.resize(kFileSize + 1);
    size_t n = std::fread(data.data(), 1, data.size(), f);
    std::fclose(f);
    data.resize(n);
    return true;
}

// Retries interrupted writes and carries on after partial ones; a write of zero bytes counts as
// failure so the loop cannot spin.
bool WriteAll(int fd, const std::vector<uint8_t>& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool SimStateFile::Exists() const {
    struct stat st;
    return ::stat(path_.c_str(), &st) == 0;
}

bool SimStateFile::Load(StandCore& core, std::string* error) const {
    std::vector<uint8_t> data;
    if (!ReadAll(path_, data))
        return Fail(error, "cannot read " + path_ + ": " + std::strerror(errno));
    // Every check is made before anything is copied into core, which is what leaves the stand
    // untouched on a rejected file.
    if (data.size() != kFileSize || std::memcmp(data.data(), kMagic, sizeof kMagic) != 0 ||
        GetU32(data.data() + sizeof kMagic) != kFormat)
        return Fail(error, path_ + " is not a stand state file");
    // Skips the magic and the format number; p then points at the version's major byte.
    const uint8_t* p = data.data() + sizeof kMagic + 4;
    core.SetVersion({p[0], p[1]});
    core.Imeis().SetSerial(GetU32(p + 2));
    p += 6;
    for (unsigned s = 0; s < At25Flash::kSectorCount; ++s)
        core.At25().SetSectorProtected(s, p[s] != 0);
    p += At25Flash::kSectorCount;
    std::memcpy(core.Flash().data(), p, StandCore::kFlashSize);
    p += StandCore::kFlashSize;
    std::memcpy(core.Eeprom().data(), p, StandCore::kEepromSize);
    p += StandCore::kEepromSize;
    std::memcpy(core.At25().Data(), p, At25Flash::kSize);
    return true;
}

bool SimStateFile::Save(StandCore& core, std::string* error) const {
    std::vector<uint8_t> out;
    out.reserve(kFileSize);
    out.insert(out.end(), kMagic, kMagic + sizeof kMagic);
    PutU32(out, kFormat);
    out.push_back(core.Version().major);
    out.push_back(core.Version().minor);
    PutU32(out, core.Imeis().Serial());
    for (unsigned s = 0; s < At25Flash::kSectorCount; ++s)
        out.push_back(core.At25().SectorProtected(s) ? 1 : 0);
    out.insert(out.end(), core.Flash().begin(), core.Flash().end());
    out.insert(out.end(), core.Eeprom().begin(), core.Eeprom().end());
    out.insert(out.end(), core.At25().Data(), core.At25().Data() + At25Flash::kSize);

    // Unique per process, so that two simulators never share a half-written file.
    static std::atomic<unsigned> serial{0};
    std::string temp = path_ + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return Fail(error, "cannot write " + temp + ": " + std::strerror(errno));
    bool ok = WriteAll(fd, out);
    // errno is taken before close() so that a failed write reports its own error rather than one
    // close() may set.
    int savedErrno = errno;
    ok = (::close(fd) == 0) && ok;
    // On any failure the temporary file is removed and the previous state file stays as it was.
    if (!ok || ::rename(temp.c_str(), path_.c_str()) != 0) {
        ::unlink(temp.c_str());
        return Fail(error, "cannot write " + path_ + ": " + std::strerror(ok ? errno : savedErrno));
    }
    return true;
}

} // namespace kelvo
