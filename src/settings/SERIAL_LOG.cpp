/*
 * Writes stamped log lines. SetActive opens or closes the file, Write converts UTF-8 to
 * Windows-1251, and the Log* methods format one byte per line. Every path ends in WriteLine, which
 * adds the stamp, CR LF and a flush, or does nothing while the log is closed.
 */
#include "settings/SERIAL_LOG.h"

#include "settings/Cp1251.h"
#include "settings/OpenNoFollow.h"

#include <cerrno>
#include <ctime>

namespace kelvo {

SERIAL_LOG::SERIAL_LOG(std::string fileName) : fileName_(std::move(fileName)) {}

SERIAL_LOG::~SERIAL_LOG() {
    SetActive(false);
}

bool SERIAL_LOG::SetActive(bool on) {
    // The file is closed first in every case, so SetActive(true) reopens the same name; an empty
    // name leaves the log closed with OpenError() 0.
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    openError_ = 0;
    if (on && !fileName_.empty()) {
        file_ = OpenLogNoFollow(fileName_);
        openError_ = file_ == nullptr ? errno : 0;
    }
    return file_ != nullptr;
}

std::string SERIAL_LOG::Stamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const std::time_t secs = system_clock::to_time_t(time_point_cast<seconds>(when));
    auto ms = duration_cast<milliseconds>(when - time_point_cast<seconds>(when)).count();
    if (ms < 0)
        ms += 1000;
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[64];
    // Milliseconds print with four digits, so 42 ms appears as 0042.
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d:%04d:  ", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}

void SERIAL_LOG::WriteLine(std::string_view cp1251Text) {
    if (file_ == nullptr)
        return;
    std::string line = Stamp(clock_ ? clock_() : std::chrono::system_clock::now());
    line.append(cp1251Text);
    line.append("\r\n");
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

void SERIAL_LOG::Write(std::string_view utf8Text) {
    if (file_ != nullptr)
        WriteLine(Utf8ToCp1251(utf8Text));
}

void SERIAL_LOG::LogSent(uint8_t byte) {
    char buf[16];
    // Sent bytes take the left column and received bytes the right, so a dialogue reads as " 3F
    // >  " against "      <  3F".
    std::snprintf(buf, sizeof buf, " %02X   >  ", byte);
    WriteLine(buf);
}

void SERIAL_LOG::LogReceived(uint8_t byte) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "      <  %02X", byte);
    WriteLine(buf);
}

void SERIAL_LOG::LogSentBlock(const uint8_t* bytes, size_t count) {
    if (bytes == nullptr)
        return;
    // Each byte gets a line and a stamp of its own; a null pointer writes nothing.
    for (size_t i = 0; i < count; ++i)
        LogSent(bytes[i]);
}

void SERIAL_LOG::LogReceivedBlock(const uint8_t* bytes, size_t count) {
    if (bytes == nullptr)
        return;
    for (size_t i = 0; i < count; ++i)
        LogReceived(bytes[i]);
}

} // namespace kelvo
