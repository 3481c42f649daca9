#pragma once
// An exclusive advisory lock (flock) on a lock file, held while the object
// lives; the file is created when missing. Writers of one shared file take
// the lock beside it to read, change and write the file as one step.
#include <string>

namespace kelvo {

class FileLock {
public:
    // Blocks until the lock is had. Without a lock file (a folder we may not
    // create it in) the lock is not held: Held() says so, and the caller
    // goes on unlocked rather than lose what it came to save.
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace kelvo
