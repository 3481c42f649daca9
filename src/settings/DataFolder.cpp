#include "settings/DataFolder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <sys/file.h>
#include <unistd.h>

namespace kelvo {
namespace {

std::string g_dataDir;
int g_instance = 0;
int g_instanceLockFd = -1;

std::string WithSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

// Creates the folder when missing; true when it exists and we may create files in it.
bool UsableFolder(const std::string& dir) {
    if (dir.empty())
        return false;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return std::filesystem::is_directory(dir, ec) && access(dir.c_str(), W_OK | X_OK) == 0;
}

std::string EnvOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

std::string XdgDataHome() {
    std::string xdg = EnvOrEmpty("XDG_DATA_HOME");
    if (!xdg.empty() && xdg.front() == '/')
        return xdg;
    const std::string home = EnvOrEmpty("HOME");
    return home.empty() ? std::string() : home + "/.local/share";
}

int OpenLockFile(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
}

// True when another open file description holds the lock on path.
bool LockHeld(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool held = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        held = (errno == EWOULDBLOCK);
    ::close(fd); // closing also drops the probe's lock
    return held;
}

// Takes the lock of copy n; the descriptor is kept open for the process's life.
bool TakeInstance(const std::string& dataDir, int n) {
    const int fd = OpenLockFile(dataDir + "instance-" + std::to_string(n) + ".lock");
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    g_instanceLockFd = fd;
    return true;
}

bool AnyInstanceRunning(const std::string& dataDir) {
    static const std::regex pattern(R"(instance-(\d+)\.lock)");
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dataDir, ec)) {
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, pattern) && LockHeld(entry.path().string()))
            return true;
    }
    return false;
}

} // namespace

std::string ResolveDataDir(std::string_view folderName, const DataDirOptions& options) {
    const std::string folder(folderName);
    const std::string candidates[] = {
        options.commandLineDir,
        EnvOrEmpty("KELVO_DATA_DIR"),
        options.systemDir.empty() ? std::string() : WithSlash(options.systemDir) + folder,
        XdgDataHome().empty() ? std::string() : WithSlash(XdgDataHome()) + folder,
    };
    for (const auto& dir : candidates)
        if (UsableFolder(dir))
            return WithSlash(dir);
    return WithSlash(options.programDir.empty() ? ProgramDir() : options.programDir);
}

int FindInstanceNumber(const std::string& dataDir) {
    ReleaseInstanceLock();
    const std::string dir = WithSlash(dataDir);
    // Copies started at the same moment must not both see a number as free:
    // the choice is made under one more lock.
    const int guard = OpenLockFile(dir + "instances.lock");
    if (guard < 0)
        return 0; // no lock files possible here: behave as the only copy
    ::flock(guard, LOCK_EX);
    int number = -1;
    if (!AnyInstanceRunning(dir) && TakeInstance(dir, 0))
        number = 0;
    for (int n = 1; number < 0 && n < INT_MAX; ++n)
        if (TakeInstance(dir, n))
            number = n;
    ::close(guard);
    return number < 0 ? 0 : number;
}

void ReleaseInstanceLock() {
    if (g_instanceLockFd >= 0) {
        ::close(g_instanceLockFd);
        g_instanceLockFd = -1;
    }
}

std::string InstanceFileName(std::string_view base, std::string_view extension, int instance) {
    std::string name(base);
    if (instance != 0)
        name += std::to_string(instance);
    name += extension;
    return name;
}

const std::string& DataDir() {
    return g_dataDir;
}
int InstanceNumber() {
    return g_instance;
}
void SetDataDir(std::string dir) {
    g_dataDir = WithSlash(std::move(dir));
}
void SetInstanceNumber(int n) {
    g_instance = n;
}

std::string ProgramDir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "./";
    return WithSlash(exe.parent_path().string());
}

} // namespace kelvo
