/*
 * Wraps one POSIX descriptor. Open turns the access and disposition enums into open flags, and the
 * other calls work on fd_ until Close or the destructor releases it. Every public call ends
 * through Succeed or Fail, so Error and LastError describe only the latest call. Fail throws
 * TFileError instead of returning when the object was built with throwOnError.
 */
#include "settings/TFile.h"

#include "settings/OpenNoFollow.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo {
namespace {

int OpenFlags(FileAccess access, FileDisposition disposition) {
    int flags = O_CLOEXEC;
    switch (access) {
    case FileAccess::Read:
        flags |= O_RDONLY;
        break;
    case FileAccess::Write:
        flags |= O_WRONLY;
        break;
    case FileAccess::ReadWrite:
        flags |= O_RDWR;
        break;
    }
    switch (disposition) {
    case FileDisposition::CreateNew:
        flags |= O_CREAT | O_EXCL;
        break;
    case FileDisposition::CreateAlways:
        flags |= O_CREAT | O_TRUNC;
        break;
    case FileDisposition::OpenExisting:
        break;
    case FileDisposition::OpenAlways:
        flags |= O_CREAT;
        break;
    case FileDisposition::TruncateExisting:
        // TruncateExisting has no O_CREAT, so a missing file fails with ENOENT, as OpenExisting
        // does.
        flags |= O_TRUNC;
        break;
    }
    return flags;
}

bool IsLineBreak(char c) {
    return c == '\r' || c == '\n';
}

} // namespace

TFile::TFile(bool throwOnError) : throwOnError_(throwOnError) {}

TFile::TFile(const std::string& name, FileAccess access, bool throwOnError, unsigned attributes,
             FileDisposition disposition, FileShare share)
    : throwOnError_(throwOnError) {
    Open(name, access, attributes, disposition, share);
}

TFile::~TFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool TFile::Succeed() {
    error_ = false;
    lastError_ = 0;
    return true;
}

bool TFile::Fail(int code, const char* operation) {
    error_ = true;
    lastError_ = code;
    if (throwOnError_)
        throw TFileError(std::string(operation) + ": " + std::strerror(code), code);
    return false;
}

bool TFile::Open(const std::string& name, FileAccess access, unsigned attributes, FileDisposition disposition,
                 FileShare /*share*/) {
    // A second Open on an open object fails with EBUSY rather than losing the first descriptor.
    if (fd_ >= 0)
        return Fail(EBUSY, "open");
    const int flags = OpenFlags(access, disposition);
    const int fd = (attributes & FileAttr::NoFollow) != 0 ? OpenNoFollow(name, flags)
                                                          : ::open(name.c_str(), flags, 0666);
    if (fd < 0)
        return Fail(errno, "open");
    fd_ = fd;
    if (attributes & FileAttr::SequentialScan)
        ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    return Succeed();
}

bool TFile::Close() {
    if (fd_ < 0)
        return Fail(EBADF, "close");
    const int rc = ::close(fd_);
    // fd_ is cleared even when close reports an error, so Close is never attempted twice on the
    // same number.
    fd_ = -1;
    return rc == 0 ? Succeed() : Fail(errno, "close");
}

bool TFile::Write(const void* bytes, size_t count) {
    transferred_ = 0;
    if (fd_ < 0 || bytes == nullptr)
        return Fail(EBADF, "write");
    const auto* p = static_cast<const char*>(bytes);
    // write may move fewer bytes than asked. The loop resumes after them and retries EINTR; a zero
    // return becomes EIO, so the loop cannot spin.
    while (transferred_ < count) {
        const ssize_t n = ::write(fd_, p + transferred_, count - transferred_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(n < 0 ? errno : EIO, "write");
        transferred_ += static_cast<size_t>(n);
    }
    return Succeed();
}

bool TFile::Read(void* bytes, size_t count) {
    transferred_ = 0;
    if (fd_ < 0 || bytes == nullptr)
        return Fail(EBADF, "read");
    auto* p = static_cast<char*>(bytes);
    while (transferred_ < count) {
        const ssize_t n = ::read(fd_, p + transferred_, count - transferred_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Fail(errno, "read");
        // End of file stops the loop early, and the check below then fails with EIO. Transferred
        // keeps the bytes actually read, e.g. 10 of 16.
        if (n == 0)
            break;
        transferred_ += static_cast<size_t>(n);
    }
    return transferred_ == count ? Succeed() : Fail(EIO, "read");
}

bool TFile::Seek(int64_t offset, SeekOrigin origin) {
    if (fd_ < 0)
        return Fail(EBADF, "seek");
    const int whence = origin == SeekOrigin::Begin     ? SEEK_SET
                       : origin == SeekOrigin::Current ? SEEK_CUR
                                                       : SEEK_END;
    return ::lseek(fd_, offset, whence) < 0 ? Fail(errno, "seek") : Succeed();
}

// On failure Position and Size return 0, so a caller can tell such a result from an empty file or
// offset zero only by Error().
int64_t TFile::Position() {
    if (fd_ < 0) {
        Fail(EBADF, "position");
        return 0;
    }
    const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    if (pos < 0) {
        Fail(errno, "position");
        return 0;
    }
    Succeed();
    return pos;
}

int64_t TFile::Size() {
    struct stat st {};
    if (fd_ < 0) {
        Fail(EBADF, "size");
        return 0;
    }
    if (::fstat(fd_, &st) != 0) {
        Fail(errno, "size");
        return 0;
    }
    Succeed();
    return st.st_size;
}

bool TFile::Sync() {
    if (fd_ < 0)
        return Fail(EBADF, "sync");
    return ::fsync(fd_) == 0 ? Succeed() : Fail(errno, "sync");
}

bool TFile::ReadLine(char* buffer, size_t capacity) {
    transferred_ = 0;
    if (fd_ < 0 || buffer == nullptr || capacity < 2)
        return Fail(fd_ < 0 ? EBADF : EINVAL, "read line");
    const int64_t start = Position();
    ssize_t got;
    do {
        // capacity-1 leaves room for the terminator written at buffer[stop].
        got = ::read(fd_, buffer, capacity - 1);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return Fail(errno, "read line");
    if (got == 0)
        return Fail(0, "read line"); // end of file
    // For "ab\r\ncd" the scan counts \r and \n as breaks 1 and 2 and stops at 'c', giving "ab\r\n"
    // with stop 4. For "a\n\n\nb" the third break stops it at 3, giving "a\n\n". Seeking to start
    // + stop then returns the rest of the block to the next call.
    size_t stop = 0;
    int breaks = 0;
    for (; stop < static_cast<size_t>(got); ++stop) {
        if (IsLineBreak(buffer[stop])) {
            if (++breaks == 3)
                break;
        } else if (breaks > 0) {
            break;
        }
    }
    buffer[stop] = '\0';
    transferred_ = stop;
    if (::lseek(fd_, start + static_cast<int64_t>(stop), SEEK_SET) < 0)
        return Fail(errno, "read line");
    return Succeed();
}

} // namespace kelvo
