// The kelvo-cli commands that talk to the stand: each opens the link, runs
// one worker task as the window would queue it, and exits 0 only when the
// task's operation succeeded.
#include "ConsoleWindow.h"
#include "KelvoCli.h"
#include "StandSession.h"
#include "firmware/HexDigits.h"
#include "firmware/StandImage.h"
#include "link/Packet.h"
#include "settings/DataFolder.h"
#include "worker/StandVocabulary.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace kelvo {

namespace {

// Passed to StandSession::Open as the time allowed for the link to open; Open adds twice the
// per-reply timeout to it, so a 500 ms timeout gives 6000 ms in all.
constexpr std::chrono::milliseconds kConnectTimeout{5000};
// Any --timeout value is clamped to this range, so 0 becomes 50 and 20000 becomes 5000.
constexpr int kMinTimeoutMs = 50;
constexpr int kMaxTimeoutMs = 5000;

// The signal handler sets it, and the console window reads it through SetBreakFlag. RunOnStand
// clears it before each task.
std::atomic<bool> breakRequested{false};

void OnInterrupt(int) {
    breakRequested = true;
}

// The first Ctrl+C breaks a long task as the window's break button does; the
// handler is then reset, so a second one ends the program.
void CatchInterrupt() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

// A whole number, decimal or with 0x hexadecimal, within [low, high].
bool ParseNumber(const std::string& text, long low, long high, long& value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtol reports overflow only through errno, so it is cleared first. Base 0 accepts 0x
    // hexadecimal, and it also reads a leading 0 as octal, so "010" gives 8.
    errno = 0;
    value = std::strtol(text.c_str(), &end, 0);
    // Requiring *end to be the terminator rejects trailing text such as "12ms". strtol still skips
    // leading whitespace.
    return errno == 0 && *end == '\0' && value >= low && value <= high;
}

// Maps test, main and boot to 0, 1 and 2. The commands add this to a base task code, doubled for
// the firmware tasks.
bool ImageKindCode(const std::string& name, int& kind) {
    static const char* const kNames[] = {"test", "main", "boot"};
    for (int k = 0; k < 3; ++k)
        if (name == kNames[k]) {
            kind = k;
            return true;
        }
    return false;
}

WorkerSettings MakeLink(const CliOptions& options, const std::string& dataDir) {
    WorkerSettings link;
    link.host = options.host;
    link.tcpPort = options.tcpPort;
    link.comPort = options.comPort;
    link.timeoutMs = options.timeoutMs;
    link.debug = options.debug;
    link.dataDir = dataDir;
    return link;
}

bool HasLink(const CliOptions& options) {
    return !options.host.empty() || options.comPort != 0;
}

// Reads the little-endian 16-bit value at `at` and `at + 1`, so bytes 0x34, 0x12 give 0x1234.
uint16_t Word(const StatusRecord& r, size_t at) {
    return static_cast<uint16_t>(r[at] | r[at + 1] << 8);
}

} // namespace

// Handles one link option and leaves any other name untouched, returning true for it. It returns
// false after an error message when a value is bad.
bool KelvoCli::ParseLinkOption(const std::string& name, const std::string& value, CliOptions& options) {
    long number = 0;
    if (name == "--data-dir") {
        options.dataDir = value;
    } else if (name == "--tcp") {
        // rfind takes the last colon, so "stand:4002" gives host "stand" and port 4002. Without a
        // colon the whole value is the host and the port defaults to 4001.
        const size_t colon = value.rfind(':');
        options.host = value.substr(0, colon);
        if (colon != std::string::npos && !ParseNumber(value.substr(colon + 1), 1, 65535, number)) {
            err_ << "kelvo-cli: bad TCP port in '" << value << "'\n";
            return false;
        }
        options.tcpPort = colon == std::string::npos ? 4001 : static_cast<uint16_t>(number);
        // A value such as ":4001" parses its port but leaves no host, and it is refused here.
        if (options.host.empty()) {
            err_ << "kelvo-cli: --tcp needs a host\n";
            return false;
        }
    } else if (name == "--com") {
        if (!ParseNumber(value, 1, 96, number)) {
            err_ << "kelvo-cli: --com needs a port number 1..96\n";
            return false;
        }
        options.comPort = static_cast<int>(number);
    } else if (name == "--timeout") {
        if (!ParseNumber(value, 0, 1000000, number)) {
            err_ << "kelvo-cli: --timeout needs milliseconds\n";
            return false;
        }
        options.timeoutMs = std::clamp(static_cast<int>(number), kMinTimeoutMs, kMaxTimeoutMs);
    }
    return true;
}

int KelvoCli::NoLink() {
    err_ << "kelvo-cli: this command needs --tcp HOST[:PORT] or --com N\n";
    return 2;
}

int KelvoCli::Usage(const char* usage) {
    err_ << "kelvo-cli: usage: " << usage << "\n";
    return 2;
}

// This is the common path of the task commands: it checks the link, sets up break handling, opens
// the session and runs the one queued task. It then routes the captured window lines. It returns 0
// on success, 1 on any failure and 2 when no link was given.
int KelvoCli::RunOnStand(const CliOptions& options, Answers answers,
                         const std::function<bool(TASK_LIST&)>& queue) {
    if (!HasLink(options))
        return NoLink();
    ConsoleWindow window(out_, err_, ::isatty(STDERR_FILENO) == 1);
    // Clearing it keeps a break left over from an earlier run from stopping this task.
    breakRequested = false;
    window.SetBreakFlag(&breakRequested);
    CatchInterrupt();
    const std::string dataDir = CliDataFolder(options, err_);
    if (dataDir.empty())
        return 1;
    StandSession session(window);
    std::string error;
    if (!session.Open(MakeLink(options, dataDir), kConnectTimeout, error)) {
        err_ << "kelvo-cli: " << error << "\n";
        return 1;
    }
    // In Window mode the window prints answers itself. Capture is on for both Window and
    // DebugLines, so the lines can still explain a failure.
    window.PrintAnswers(answers == Answers::Window);
    window.Capture(answers != Answers::None);
    const bool ok = session.Run(queue);
    // Both are switched off before the session closes.
    window.PrintAnswers(false);
    window.Capture(false);
    session.Close();
    // Captured lines are the answer, or else shown only to explain a failure.
    for (const std::string& line : window.TakeCaptured()) {
        if (!ok)
            err_ << line << "\n";
        else if (answers == Answers::DebugLines)
            out_ << line << "\n";
    }
    return ok ? 0 : 1;
}

// Opens the link only for the first status poll, which Open waits for, then decodes that record.
// No task is queued.
int KelvoCli::Status(const CliOptions& options) {
    if (options.args.size() != 1)
        return Usage("status");
    if (!HasLink(options))
        return NoLink();
    ConsoleWindow window(out_, err_, false);
    const std::string dataDir = CliDataFolder(options, err_);
    if (dataDir.empty())
        return 1;
    StandSession session(window);
    std::string error;
    if (!session.Open(MakeLink(options, dataDir), kConnectTimeout, error)) {
        err_ << "kelvo-cli: " << error << "\n";
        return 1;
    }
    session.Close();
    // An absent status becomes a default record and goes through the same checksum check.
    const StatusRecord r = window.LastStatus().value_or(StatusRecord{});
    if (!CheckCS('S', r.data(), r.size())) {
        // On a bad record it shows the window's poll text, or a fixed no-answer message when that
        // text is empty.
        err_ << (window.PollText().empty() ? std::string("Стенд: Нет ответа") : window.PollText()) << "\n";
        return 1;
    }
    // The 32-bit fault mask joins two words: bytes 7-8 form the low half and 9-10 the high half.
    // Words 0x0004 and 0x0001 give 0x00010004, which lists bits 2 and 16.
    const uint32_t mask = Word(r, 7) | static_cast<uint32_t>(Word(r, 9)) << 16;
    out_ << "state: " << int{r[1]} << " " << StateText(r[1]) << "\n"
         << "stage: " << int{r[2]} << " " << StageText(r[2]) << "\n"
         << "current: " << Word(r, 3) << " mA\n"
         << "current0: " << Word(r, 5) << " mA\n"
         << "faults: 0x" << HexDigits(mask, 8) << "\n";
    for (int bit = 0; bit < 32; ++bit)
        if (mask & (1u << bit))
            out_ << "fault: " << SubTestCode(bit) << " " << SubTestName(bit) << "\n";
    // The version prints byte 13 before byte 12, so r[13]=2 and r[12]=5 give v2.5.
    out_ << "stand: " << int{r[11]} << "\n"
         << "version: v" << int{r[13]} << "." << int{r[12]} << "\n";
    return 0;
}

int KelvoCli::FirmwareCommand(const CliOptions& options, bool write) {
    const char* usage = write ? "write test|main|boot FILE" : "compare test|main|boot FILE";
    int kind = 0;
    if (options.args.size() != 3 || !ImageKindCode(options.args[1], kind))
        return Usage(usage);
    // The write and compare codes for the three kinds are spaced two apart, so boot (kind 2)
    // writes with taskWriteTestFirmware + 4.
    const int32_t code = (write ? taskWriteTestFirmware : taskCompareTestFirmware) + 2 * kind;
    const std::string path = options.args[2];
    return RunOnStand(options, Answers::None,
                      [code, path](TASK_LIST& tasks) { return tasks.QueueFirmwareTask(code, path); });
}

int KelvoCli::WriteImage(const CliOptions& options) {
    return FirmwareCommand(options, true);
}

int KelvoCli::CompareImage(const CliOptions& options) {
    return FirmwareCommand(options, false);
}

int KelvoCli::StoredChecksum(const CliOptions& options) {
    int kind = 0;
    if (options.args.size() != 2 || !ImageKindCode(options.args[1], kind))
        return Usage("checksum test|main|boot");
    // Checksum task codes are consecutive, so main is taskTestImageCs + 1.
    const int32_t code = taskTestImageCs + kind;
    return RunOnStand(options, Answers::DebugLines,
                      [code](TASK_LIST& tasks) { return tasks.QueueTask(code); });
}

int KelvoCli::UpdateStand(const CliOptions& options) {
    std::string path;
    bool apply = false;
    // --apply may appear anywhere, and exactly one other argument is taken as the file. A second
    // one is a usage error.
    for (size_t i = 1; i < options.args.size(); ++i) {
        if (options.args[i] == "--apply")
            apply = true;
        else if (path.empty())
            path = options.args[i];
        else
            return Usage("update-stand FILE [--apply]");
    }
    if (path.empty())
        return Usage("update-stand FILE [--apply]");
    if (!HasLink(options))
        return NoLink();
    // Loaded before the link is opened, as the window does before queueing.
    std::vector<uint8_t> image(kStandImageCapacity);
    // length goes in as the buffer's capacity and comes back as the number of bytes loaded. The
    // image is then cut to that size.
    int32_t length = static_cast<int32_t>(image.size());
    std::string message;
    if (!LoadStandImage(path, image.data(), length, message)) {
        err_ << message << "\n";
        return 1;
    }
    image.resize(static_cast<size_t>(length));
    // The first two image bytes print as cs2 and the next two as LastAdr, each little-endian.
    err_ << "Файл: LastAdr=" << HexDigits(static_cast<uint16_t>(image[2] | image[3] << 8), 4)
         << " cs2=" << HexDigits(static_cast<uint16_t>(image[0] | image[1] << 8), 4) << "\n";
    // image is captured by reference. The lambda runs only inside RunOnStand, while image still
    // lives.
    return RunOnStand(options, Answers::None,
                      [apply, &image](TASK_LIST& tasks) { return tasks.QueueStandUpdate(apply, image); });
}

int KelvoCli::ReadEepromBlock(const CliOptions& options) {
    long address = 0;
    long count = 0;
    // Both numbers pass through ParseNumber, so 0x hexadecimal works, e.g. "0x3F0" reads as
    // address 1008.
    if (options.args.size() != 3 || !ParseNumber(options.args[1], 0, 1023, address) ||
        !ParseNumber(options.args[2], 1, 64, count))
        return Usage("eeprom ADDR COUNT (ADDR 0..1023, COUNT 1..64)");
    // The bytes reach the output through the window; the worker's listing
    // of them is shown only when the read fails.
    return RunOnStand(options, Answers::Window, [address, count](TASK_LIST& tasks) {
        return tasks.QueueReadEeprom(static_cast<uint16_t>(address), static_cast<int>(count));
    });
}

int KelvoCli::ReadPage(const CliOptions& options) {
    long page = 0;
    if (options.args.size() != 2 || !ParseNumber(options.args[1], 0, 4095, page))
        return Usage("page N (0..4095)");
    return RunOnStand(options, Answers::Window,
                      [page](TASK_LIST& tasks) { return tasks.QueueReadPage(static_cast<uint16_t>(page)); });
}

int KelvoCli::DsPicId(const CliOptions& options) {
    if (options.args.size() != 1)
        return Usage("dspic-id");
    return RunOnStand(options, Answers::DebugLines,
                      [](TASK_LIST& tasks) { return tasks.QueueTask(taskDsPicId); });
}

} // namespace kelvo
