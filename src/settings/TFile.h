#pragma once
// Thin wrapper over a POSIX file descriptor, used by the INI engine and the
// firmware file reader. Every operation records error, lastError (errno, 0 on
// success) and, for reads and writes, the bytes moved.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace kelvo {

enum class FileAccess { Read, Write, ReadWrite };

// How a file is opened when it exists or not.
enum class FileDisposition {
    CreateNew,        // fail when it exists
    CreateAlways,     // create or truncate
    OpenExisting,     // fail when missing
    OpenAlways,       // open, creating when missing
    TruncateExisting, // fail when missing, else truncate
};

// Linux has no mandatory share modes; the value is kept for callers that
// state their intent, and otherwise ignored.
enum class FileShare { None, Read, Write, ReadWrite };

namespace FileAttr {
inline constexpr unsigned Normal = 0;
inline constexpr unsigned SequentialScan = 1; // posix_fadvise(SEQUENTIAL)
inline constexpr unsigned NoFollow = 2;       // a symbolic link is refused (ELOOP): see OpenNoFollow.h
} // namespace FileAttr

enum class SeekOrigin { Begin, Current, End };

class TFileError : public std::runtime_error {
public:
    TFileError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

class TFile {
public:
    explicit TFile(bool throwOnError = false);
    TFile(const std::string& name, FileAccess access, bool throwOnError = false,
          unsigned attributes = FileAttr::Normal, FileDisposition disposition = FileDisposition::OpenExisting,
          FileShare share = FileShare::Read);
    ~TFile();
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;

    bool Open(const std::string& name, FileAccess access, unsigned attributes = FileAttr::Normal,
              FileDisposition disposition = FileDisposition::OpenExisting, FileShare share = FileShare::Read);
    bool Close();
    bool Write(const void* bytes, size_t count);
    bool Write(const std::string& text) { return Write(text.data(), text.size()); }
    bool Read(void* bytes, size_t count);
    bool Seek(int64_t offset, SeekOrigin origin);
    int64_t Position();
    int64_t Size();
    // Reads one line with its line-break bytes (at most two) into buffer,
    // zero-terminated; at most capacity-1 bytes. False at end of file.
    bool ReadLine(char* buffer, size_t capacity);
    bool Sync(); // flushes the file's data to the disk

    bool IsOpen() const { return fd_ >= 0; }
    int Handle() const { return fd_; }
    bool Error() const { return error_; }
    int LastError() const { return lastError_; }
    size_t Transferred() const { return transferred_; }

private:
    bool Fail(int code, const char* operation);
    bool Succeed();

    int fd_ = -1;
    bool error_ = false;
    bool throwOnError_;
    int lastError_ = 0;
    size_t transferred_ = 0;
};

} // namespace kelvo
