/*
 * Opens files in a shared data folder while refusing symbolic links. OpenNoFollow guards only the
 * last component; OpenBelowFolder resolves a relative path from the folder's descriptor with
 * openat2, falling back to WalkBelow; OpenLogNoFollow wraps OpenNoFollow in a stdio stream. Each
 * keeps the failing call's errno across the closes that follow.
 */
#include "settings/OpenNoFollow.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kelvo {

namespace {

// Walks relative from dirFd one component at a time, none of them a link,
// for kernels without openat2(2).
int WalkBelow(int dirFd, const std::string& relative, int flags, mode_t mode) {
    // at starts as the caller's dirFd, which is never closed here. Each descriptor opened on the
    // way is closed once the next one is open: for "templates/kit.fr3", the "templates" descriptor
    // closes right after kit.fr3 opens.
    int at = dirFd;
    size_t start = 0;
    for (;;) {
        const size_t slash = relative.find('/', start);
        const std::string part = relative.substr(start, slash == std::string::npos ? slash : slash - start);
        if (part == "..") {
            if (at != dirFd)
                ::close(at);
            errno = EXDEV;
            return -1;
        }
        int next;
        if (slash == std::string::npos)
            next = ::openat(at, part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
        else if (part.empty() || part == ".")
            next = ::dup(at);
        else
            next = ::openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        if (at != dirFd)
            ::close(at);
        if (next < 0 || slash == std::string::npos) {
            errno = error;
            return next;
        }
        at = next;
        start = slash + 1;
    }
}

} // namespace

int OpenNoFollow(const std::string& path, int flags, mode_t mode) {
    return ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

int OpenBelowFolder(const std::string& folder, const std::string& relative, int flags, mode_t mode) {
    if (!relative.empty() && relative.front() == '/') {
        errno = EXDEV;
        return -1;
    }
    // The folder itself is the administrator's choice and may be reached
    // through links; what is below it is not followed.
    const int dirFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return -1;
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
    // openat2 rejects a non-zero mode unless the flags create a file, so mode is passed only with
    // O_CREAT or O_TMPFILE.
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    int fd = static_cast<int>(::syscall(SYS_openat2, dirFd, relative.c_str(), &how, sizeof how));
    // On ENOSYS or EPERM from openat2, the walk refuses links by hand; unlike RESOLVE_BENEATH, it
    // rejects every "..", even one that stays inside.
    if (fd < 0 && (errno == ENOSYS || errno == EPERM))
        fd = WalkBelow(dirFd, relative, flags, mode);
    const int error = errno;
    ::close(dirFd);
    errno = error;
    return fd;
}

FILE* OpenLogNoFollow(const std::string& path) {
    const int fd = OpenNoFollow(path, O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0)
        return nullptr;
    FILE* file = ::fdopen(fd, "ab");
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

} // namespace kelvo
