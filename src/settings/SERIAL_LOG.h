#pragma once
// Stamped, append-only log writer used for the message, history and protocol
// logs. Texts come in as UTF-8 and go to disk as Windows-1251, one line each,
// "DD/MM/YYYY hh:mm:ss:mmmm:  " + text + CR LF, flushed at once.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace kelvo {

class SERIAL_LOG {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    explicit SERIAL_LOG(std::string fileName);
    ~SERIAL_LOG();
    SERIAL_LOG(const SERIAL_LOG&) = delete;
    SERIAL_LOG& operator=(const SERIAL_LOG&) = delete;

    // on: (re)opens the file for appending, never through a symbolic link;
    // off: closes it. Returns active; OpenError() tells why an open failed.
    bool SetActive(bool on);
    int OpenError() const { return openError_; }
    bool IsActive() const { return file_ != nullptr; }
    const std::string& FileName() const { return fileName_; }

    void Write(std::string_view utf8Text);
    void LogSent(uint8_t byte);
    void LogReceived(uint8_t byte);
    void LogSentBlock(const uint8_t* bytes, size_t count);
    void LogReceivedBlock(const uint8_t* bytes, size_t count);

    // Lets tests write at a known moment; the default is the system clock.
    void SetClock(Clock clock) { clock_ = std::move(clock); }

    // The stamp for a moment, in local time.
    static std::string Stamp(std::chrono::system_clock::time_point when);

private:
    void WriteLine(std::string_view cp1251Text);

    std::string fileName_;
    std::FILE* file_ = nullptr;
    int openError_ = 0; // errno of the last failed open
    Clock clock_;
};

} // namespace kelvo
