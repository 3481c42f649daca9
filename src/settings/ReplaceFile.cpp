/*
 * Replaces a file in one step. ReplaceFile writes the bytes to a mkostemp file beside the target
 * and gives it ModeFor's permissions. It then fsyncs and closes it, renames it over the target,
 * and fsyncs the folder so the rename itself is durable.
 */
#include "settings/ReplaceFile.h"

#include "settings/ProcessUmask.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo {
namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "a/b.ini" gives "a", "/b.ini" gives "/", and a bare name gives ".".
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

mode_t ModeFor(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    // lstat does not follow a link, so a link or a missing file gets a fresh mode: with umask 022,
    // that is 0644.
    return 0666 & ~ProcessUmask();
}

int WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (!(n < 0 && errno == EINTR))
            return n < 0 ? errno : ENOSPC;
    }
    return 0;
}

} // namespace

int ReplaceFile(const std::string& path, std::string_view bytes) {
    std::string tmpName = path + ".XXXXXX";
    const int fd = ::mkostemp(tmpName.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::fchmod(fd, ModeFor(path));
    int error = WriteAll(fd, bytes);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && std::rename(tmpName.c_str(), path.c_str()) != 0)
        error = errno;
    // rename is the only step that touches the target, so any failure just removes the temporary
    // file and leaves the target as it was.
    if (error != 0) {
        ::unlink(tmpName.c_str());
        return error;
    }
    SyncFolder(FolderOf(path));
    return 0;
}

} // namespace kelvo
