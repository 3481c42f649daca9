#include "settings/DataFolder.h"

#include "settings/OpenNoFollow.h"
#include "settings/ProcessUmask.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <sys/file.h>
#include <sys/stat.h>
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

// Creates the folder when missing; 0 when it exists and we may create files
// in it, else the errno that says why not.
int FolderError(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return ec.value();
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    // With the rights the process has now (effective ids and capabilities).
    return ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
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

// A lock file another account made may be ours to read only; flock() works
// on a descriptor opened for reading just as well. A link in its place is
// refused (ELOOP), never followed.
int OpenLockFile(const std::string& path) {
    const int fd = OpenNoFollow(path, O_RDWR | O_CREAT);
    if (fd >= 0 || errno != EACCES)
        return fd;
    return OpenNoFollow(path, O_RDONLY);
}

enum class Lock { Free, Held, Unknown };

// Whether another open file description holds the lock on path; error gets
// the errno of an Unknown answer.
Lock ProbeLock(const std::string& path, int& error) {
    const int fd = OpenNoFollow(path, O_RDONLY);
    error = fd < 0 ? errno : 0;
    if (fd < 0)
        return error == ENOENT ? Lock::Free : Lock::Unknown;
    Lock lock = Lock::Free;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno;
        lock = error == EWOULDBLOCK ? Lock::Held : Lock::Unknown;
    }
    ::close(fd); // closing also drops the probe's lock
    return lock;
}

class InstanceSearch {
public:
    InstanceSearch(std::string dataDir, InstanceLockFailure* failure)
        : dir_(std::move(dataDir)), failure_(failure) {}

    // The first free number, or -1.
    int Run() {
        bool anyRunning = false;
        if (!AnyInstanceRunning(anyRunning))
            return -1;
        for (int n = anyRunning ? 1 : 0; n < INT_MAX; ++n) {
            const Lock lock = Take(n);
            if (lock == Lock::Free)
                return n;
            if (lock == Lock::Unknown)
                return -1;
        }
        return -1;
    }

private:
    bool Fail(const std::string& path, int error) {
        if (failure_ != nullptr)
            *failure_ = {path, error};
        return false;
    }

    bool AnyInstanceRunning(bool& running) {
        static const std::regex pattern(R"(instance-(\d+)\.lock)");
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
            const std::string name = entry.path().filename().string();
            if (!std::regex_match(name, pattern))
                continue;
            int error = 0;
            const Lock lock = ProbeLock(entry.path().string(), error);
            if (lock == Lock::Unknown)
                return Fail(entry.path().string(), error);
            running = running || lock == Lock::Held;
        }
        return true;
    }

    // Takes the lock of copy n, keeping its descriptor open for the process's
    // life: Free when taken, Held when another copy has it.
    Lock Take(int n) {
        const std::string path = dir_ + "instance-" + std::to_string(n) + ".lock";
        const int fd = OpenLockFile(path);
        if (fd < 0) {
            Fail(path, errno);
            return Lock::Unknown;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return Lock::Held;
            Fail(path, error);
            return Lock::Unknown;
        }
        g_instanceLockFd = fd;
        return Lock::Free;
    }

    std::string dir_;
    InstanceLockFailure* failure_;
};

} // namespace

std::string ResolveDataDir(std::string_view folderName, const DataDirOptions& options,
                           DataDirFailure* failure) {
    const std::string folder(folderName);
    const std::string systemDir =
        options.systemDir.empty() ? std::string() : WithSlash(options.systemDir) + folder;
    const struct {
        DataDirSource source;
        std::string dir;
        bool asked; // a folder that cannot be used ends the search
    } candidates[] = {
        {DataDirSource::CommandLine, options.commandLineDir, true},
        {DataDirSource::Environment, EnvOrEmpty("KELVO_DATA_DIR"), true},
        // Installed when it exists; else ours when we may create it.
        {DataDirSource::System, systemDir, !systemDir.empty() && Exists(systemDir)},
        {DataDirSource::System, XdgDataHome().empty() ? std::string() : WithSlash(XdgDataHome()) + folder,
         false},
    };
    for (const auto& c : candidates) {
        if (c.dir.empty())
            continue;
        const int error = FolderError(c.dir);
        if (error == 0)
            return WithSlash(c.dir);
        if (c.asked && failure != nullptr) {
            *failure = {c.source, c.dir, error};
            return {};
        }
    }
    return WithSlash(options.programDir.empty() ? ProgramDir() : options.programDir);
}

mode_t ShareNewFilesWithFolderGroup(const std::string& dataDir) {
    const mode_t mask = ProcessUmask();
    struct stat st {};
    if (::stat(dataDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & S_ISGID) == 0)
        return mask;
    const mode_t shared = (mask & S_IRWXU) | ((mask & S_IRWXU) >> 3) | S_IRWXO;
    if (shared != mask)
        ::umask(shared);
    return shared;
}

int FindInstanceNumber(const std::string& dataDir, InstanceLockFailure* failure) {
    ReleaseInstanceLock();
    const std::string dir = WithSlash(dataDir);
    // Copies started at the same moment must not both see a number as free:
    // the choice is made under one more lock.
    const std::string guardPath = dir + "instances.lock";
    const int guard = OpenLockFile(guardPath);
    if (guard < 0) {
        if (failure != nullptr)
            *failure = {guardPath, errno};
        return -1;
    }
    ::flock(guard, LOCK_EX);
    const int number = InstanceSearch(dir, failure).Run();
    ::close(guard);
    return number;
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
