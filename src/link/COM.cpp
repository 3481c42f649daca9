/*
 * Drives a serial port through the POSIX terminal interface. Open turns the COM number into a
 * device path, opens it non-blocking with exclusive use, sets a raw 8-bit line from baudIndex,
 * parity and stopBits, and lowers DTR and RTS. Read, Write and WriteRead loop on non-blocking
 * calls and wait in poll() until a deadline built from timeoutMs and a per-byte allowance. Each
 * leaves behind its byte count, lastFailed, and the queue sizes from RefreshStatus. hungUp is set
 * once the device reports it is gone and stays set until the next Open.
 */
#include "link/COM.h"

#include "link/SerialSpeed.h"
#include "settings/DataFolder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace kelvo {

namespace {

using Clock = std::chrono::steady_clock;

// Indexed by baudIndex. 56000 has no speed constant, so ConfigureLine sets it through
// SetArbitrarySpeed.
constexpr int kBaudTable[] = {110, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000, 57600, 115200};
// Milliseconds added to a time-out for each byte moved, for baud indexes 0 to 6; higher indexes
// get 1. For example, writing 10 bytes at index 0 with timeoutMs 500 allows 500 + 100 * 10 = 1500
// ms.
constexpr int kMultiplierTable[] = {100, 35, 18, 9, 5, 3, 2};
constexpr int kDefaultQueueSize = 4096;
// VMIN is one byte wide; longer waits are finished by pacing on the line speed.
constexpr int kMaxMinChars = 255;

speed_t SpeedConstant(int rate) {
    switch (rate) {
    case 110:
        return B110;
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B0;
    }
}

// Rounds up, so a deadline 0.3 ms away still gives 1 ms of waiting instead of 0, which WaitEvent
// would treat as expired.
int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/')
        dir.push_back('/');
    return dir;
}

bool ModemLine(int fd, int line, bool on) {
    return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0;
}

// The errors of a device that is no longer there (a USB adapter pulled out,
// a pseudo-terminal whose other side closed).
bool LineGone(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

} // namespace

int BaudRate(int baudIndex) {
    if (baudIndex < 0 || baudIndex >= static_cast<int>(std::size(kBaudTable)))
        return 0;
    return kBaudTable[baudIndex];
}

int ByteTimeMultiplier(int baudIndex) {
    if (baudIndex < 0 || baudIndex >= static_cast<int>(std::size(kMultiplierTable)))
        return 1;
    return kMultiplierTable[baudIndex];
}

// A file or link at the data folder's ports/COMn is used when present. lstat is used for the
// check, so a dangling link still counts; otherwise the standard name is used. An empty dataDir
// means the folder from DataDir().
std::string SerialDevicePath(int comNumber, const std::string& dataDir) {
    if (comNumber < 1)
        return {};
    const std::string folder = WithSlash(dataDir.empty() ? DataDir() : dataDir);
    if (!folder.empty()) {
        // A mapping the user made wins even when its target is gone: opening
        // it then fails instead of silently reaching another device.
        const std::string mapped = folder + "ports/COM" + std::to_string(comNumber);
        struct stat st {};
        if (lstat(mapped.c_str(), &st) == 0)
            return mapped;
    }
    return StandardDevicePath(comNumber);
}

// COM 1-32 map to ttyS0-31, 33-64 to ttyUSB0-31, and 65-96 to ttyACM0-31; for example, COM34 is
// /dev/ttyUSB1. Any other number gives an empty path, which Open reports as ENODEV.
std::string StandardDevicePath(int comNumber) {
    if (comNumber < 1)
        return {};
    if (comNumber <= 32)
        return "/dev/ttyS" + std::to_string(comNumber - 1);
    if (comNumber <= 64)
        return "/dev/ttyUSB" + std::to_string(comNumber - 33);
    if (comNumber <= 96)
        return "/dev/ttyACM" + std::to_string(comNumber - 65);
    return {};
}

COM::~COM() {
    Close();
}

bool COM::IsOpen() const {
    return handle >= 0;
}

// After a successful Open the path used is remembered, so a reopen reaches the same device even if
// the mapping has changed. SetPort forgets it.
std::string COM::DevicePath() const {
    return openedPath_.empty() ? SerialDevicePath(portIndex + 1, dataDir) : openedPath_;
}

bool COM::FailOpen(int error) {
    openError = error;
    return false;
}

// Opening a port that is already open fails without touching openError. The status fields, hungUp
// and the VMIN cache are reset so nothing from the previous session carries over.
bool COM::Open() {
    if (IsOpen())
        return false;
    lineErrors = 0;
    std::fill(std::begin(status), std::end(status), 0u);
    hungUp = false;
    minChars_ = 0;
    const std::string path = DevicePath();
    if (path.empty())
        return FailOpen(ENODEV);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return FailOpen(errno);
    // TIOCEXCL keeps other programs out; the lock keeps out other copies of
    // this program even when they run as root.
    if (ioctl(fd, TIOCEXCL) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // flock reports a held lock as EWOULDBLOCK, which is passed on as EBUSY.
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return FailOpen(error);
    }
    handle = fd;
    if (inQueueSize == 0)
        inQueueSize = kDefaultQueueSize;
    if (outQueueSize == 0)
        outQueueSize = kDefaultQueueSize;
    tcflush(handle, TCIOFLUSH);
    errno = 0;
    if (!ConfigureLine()) {
        const int error = errno != 0 ? errno : EINVAL; // a speed the table has not
        Close();
        return FailOpen(error);
    }
    openError = 0;
    openedPath_ = path;
    // The kernel raises DTR and RTS on open; the stand wants both held off.
    // A pseudo-terminal has no modem lines, so a refusal here is not an error.
    SetDtr(false);
    SetRts(false);
    return true;
}

bool COM::ConfigureLine() {
    struct termios tio {};
    if (tcgetattr(handle, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    // Hardware flow control and hang-up on close are turned off, and CLOCAL makes the line ignore
    // the carrier. Parity 1 is odd, 2 even, 3 mark (odd plus CMSPAR) and 4 space. A nonzero
    // stopBits selects two stop bits.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | PARMRK | IGNPAR);
    if (parity != 0) {
        tio.c_cflag |= PARENB;
        if (parity == 1 || parity == 3)
            tio.c_cflag |= PARODD;
        if (parity == 3 || parity == 4)
            tio.c_cflag |= CMSPAR;
        tio.c_iflag |= INPCK;
    }
    if (stopBits != 0)
        tio.c_cflag |= CSTOPB;
    // VMIN and VTIME of 0 make every read return at once; the loops below do all their waiting
    // with poll().
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    const int rate = BaudRate(baudIndex);
    const speed_t speed = SpeedConstant(rate);
    if (rate == 0 || (speed != B0 && cfsetspeed(&tio, speed) != 0))
        return false;
    if (tcsetattr(handle, TCSANOW, &tio) != 0)
        return false;
    return speed != B0 || SetArbitrarySpeed(handle, rate);
}

// The lines are dropped and exclusive mode is cleared before the descriptor closes. Closing a port
// that is already closed counts as success.
bool COM::Close() {
    if (!IsOpen())
        return true;
    tcflush(handle, TCIOFLUSH);
    SetDtr(false);
    SetRts(false);
    // Exclusive mode outlives this descriptor while anyone else holds the tty.
    ioctl(handle, TIOCNXCL);
    const bool closed = ::close(handle) == 0;
    handle = -1;
    minChars_ = 0;
    return closed;
}

bool COM::SetTimeout(int ms) {
    timeoutMs = ms;
    // Time-outs are applied by each read and write; there is nothing to hand
    // to the driver, but a closed port still cannot take them.
    return IsOpen();
}

bool COM::PutByte(uint8_t b) {
    return Write(&b, 1);
}

bool COM::Write(const uint8_t* buffer, size_t n) {
    if (!IsOpen())
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs + ByteTimeMultiplier(baudIndex) *
                                                                                   static_cast<long>(n));
    size_t done = 0;
    bool failed = buffer == nullptr && n > 0;
    while (!failed && done < n) {
        const ssize_t r = ::write(handle, buffer + done, n - done);
        if (r > 0) {
            done += static_cast<size_t>(r);
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else if (r < 0 && errno != EAGAIN) {
            hungUp = hungUp || LineGone(errno);
            failed = true;
        } else if (!WaitEvent(POLLOUT, RemainingMs(deadline))) {
            failed = true;
        }
    }
    // A failed write still reports how many bytes got out.
    bytesWritten = static_cast<uint32_t>(done);
    lastFailed = failed;
    RefreshStatus();
    return !failed;
}

bool COM::Read(uint8_t* buffer, size_t n) {
    if (!IsOpen())
        return false;
    const auto total = Clock::now() + std::chrono::milliseconds(timeoutMs + ByteTimeMultiplier(baudIndex) *
                                                                                static_cast<long>(n));
    auto deadline = total;
    size_t done = 0;
    bool failed = buffer == nullptr && n > 0;
    // A raw tty with VMIN 0 reads 0 bytes, not EAGAIN, when nothing waits; a
    // hang-up shows in poll().
    while (!failed && done < n) {
        const ssize_t r = ::read(handle, buffer + done, n - done);
        if (r > 0) {
            // For example, with timeoutMs 100 and 10 bytes at index 6, total is 120 ms; a byte
            // arriving at 5 ms pulls the deadline in to 105 ms.
            done += static_cast<size_t>(r);
            // The line staying silent for T after a byte ends the read early.
            deadline = std::min(total, Clock::now() + std::chrono::milliseconds(timeoutMs));
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else if (r < 0 && errno != EAGAIN) {
            hungUp = hungUp || LineGone(errno);
            failed = true;
        } else if (!WaitEvent(POLLIN, RemainingMs(deadline))) {
            failed = true;
        }
    }
    bytesRead = static_cast<uint32_t>(done);
    lastFailed = failed;
    RefreshStatus();
    return !failed;
}

// Returns false without polling when no time is left, which is how the loops above stop at their
// deadline.
bool COM::WaitEvent(short events, int ms) {
    if (ms <= 0)
        return false;
    pollfd p{handle, events, 0};
    int r;
    do {
        r = ::poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        // A hung-up tty reports every event at once; waiting on it would spin.
        hungUp = true;
        return false;
    }
    return r > 0 && (p.revents & events) != 0;
}

// The reply wait uses ms alone, with no per-byte allowance and no silence rule. A failed write
// returns before anything is read. A null reply reads nothing, so the call succeeds only when
// count is 0.
bool COM::WriteRead(const uint8_t* buffer, size_t n, uint8_t* reply, size_t count, int ms, bool purgeFirst) {
    if (!IsOpen())
        return false;
    if (purgeFirst)
        PurgeRxTx();
    if (!Write(buffer, n))
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    size_t done = 0;
    while (done < count && reply != nullptr) {
        const ssize_t r = ::read(handle, reply + done, count - done);
        if (r > 0)
            done += static_cast<size_t>(r);
        else if (r < 0 && errno == EINTR)
            continue;
        else if ((r < 0 && errno != EAGAIN) || !WaitEvent(POLLIN, RemainingMs(deadline)))
            break;
    }
    bytesRead = static_cast<uint32_t>(done);
    lastFailed = done < count;
    RefreshStatus();
    return done == count;
}

bool COM::GetByte(uint8_t& b) {
    return Read(&b, 1);
}

bool COM::GetByte2(uint8_t& b) {
    return GetByte(b);
}

// A failed read and a received 0 look alike; lastFailed tells them apart.
uint8_t COM::GetByteValue() {
    uint8_t b = 0;
    return GetByte(b) ? b : 0;
}

bool COM::PutByteValue(uint8_t b) {
    return PutByte(b);
}

bool COM::EscapeFunction(int code) {
    if (!IsOpen())
        return false;
    switch (code) {
    // XOFF and XON suspend and resume output through tcflow; unknown codes return false.
    case kEscSetXoff:
        return tcflow(handle, TCOOFF) == 0;
    case kEscSetXon:
        return tcflow(handle, TCOON) == 0;
    case kEscSetRts:
        return ModemLine(handle, TIOCM_RTS, true);
    case kEscClrRts:
        return ModemLine(handle, TIOCM_RTS, false);
    case kEscSetDtr:
        return ModemLine(handle, TIOCM_DTR, true);
    case kEscClrDtr:
        return ModemLine(handle, TIOCM_DTR, false);
    case kEscSetBreak:
        return ioctl(handle, TIOCSBRK) == 0;
    case kEscClrBreak:
        return ioctl(handle, TIOCCBRK) == 0;
    default:
        return false;
    }
}

// Either Tx flag flushes the output queue. Passing no flag at all succeeds and does nothing.
bool COM::Purge(uint32_t flags) {
    if (!IsOpen())
        return false;
    // Nothing is ever pending in a non-blocking read or write, so the abort
    // flags only discard what the driver holds.
    const bool input = (flags & kPurgeRxClear) != 0;
    const bool output = (flags & (kPurgeTxClear | kPurgeTxAbort)) != 0;
    if (input && output)
        return tcflush(handle, TCIOFLUSH) == 0;
    if (input)
        return tcflush(handle, TCIFLUSH) == 0;
    if (output)
        return tcflush(handle, TCOFLUSH) == 0;
    return true;
}

uint32_t COM::ModemStatus() {
    int lines = 0;
    if (!IsOpen() || ioctl(handle, TIOCMGET, &lines) != 0)
        return 0;
    uint32_t result = 0;
    if (lines & TIOCM_CTS)
        result |= kModemCtsOn;
    if (lines & TIOCM_DSR)
        result |= kModemDsrOn;
    if (lines & TIOCM_RNG)
        result |= kModemRingOn;
    if (lines & TIOCM_CAR)
        result |= kModemRlsdOn;
    return result;
}

// status[1] holds the bytes waiting to be read and status[2] those not yet sent; status[0] is
// always 0. A failed query sets lineErrors to all ones and zeroes status.
void COM::RefreshStatus() {
    int in = 0;
    int out = 0;
    if (!IsOpen() || ioctl(handle, FIONREAD, &in) != 0 || ioctl(handle, TIOCOUTQ, &out) != 0) {
        lineErrors = ~0u;
        std::fill(std::begin(status), std::end(status), 0u);
        return;
    }
    lineErrors = 0;
    status[0] = 0;
    status[1] = static_cast<uint32_t>(in);
    status[2] = static_cast<uint32_t>(out);
}

void COM::SetPort(int index) {
    if (index == portIndex)
        return;
    if (IsOpen())
        Close();
    portIndex = index;
    openedPath_.clear();
}

bool COM::SetDtr(bool on) {
    if (!IsOpen())
        return false;
    // The requested state is recorded even when the line refuses it.
    dtr = on;
    return EscapeFunction(on ? kEscSetDtr : kEscClrDtr);
}

bool COM::SetRts(bool on) {
    if (!IsOpen())
        return false;
    rts = on;
    return EscapeFunction(on ? kEscSetRts : kEscClrRts);
}

bool COM::PurgeRxTx() {
    if (!IsOpen())
        return false;
    return Purge(kPurgeTxAbort | kPurgeTxClear | kPurgeRxClear);
}

int COM::InQueue() {
    if (!IsOpen())
        return 0;
    RefreshStatus();
    return static_cast<int>(status[1]);
}

// minChars_ caches VMIN. Open and Close reset it to 0, matching the VMIN of 0 that ConfigureLine
// sets. When the count differs and the port is closed, tcgetattr on handle -1 fails and this
// returns false.
bool COM::SetMinChars(int count) {
    if (count == minChars_)
        return true;
    struct termios tio {};
    if (tcgetattr(handle, &tio) != 0)
        return false;
    tio.c_cc[VMIN] = static_cast<cc_t>(count);
    if (tcsetattr(handle, TCSANOW, &tio) != 0)
        return false;
    minChars_ = count;
    return true;
}

// Loops until n bytes wait, the time runs out, or the line hangs up. Below 255 waiting bytes it
// sets VMIN and lets poll() wait, then puts VMIN back to 0 for the reads. From there on it sleeps
// for the line time of the rest. For example, with n 300 at 9600 baud it waits with VMIN 255
// first, then sleeps (300 - 255) * 10 * 1000 / 9600 = 46 ms, clamped to 1..left.
bool COM::WaitInput(size_t n, int ms) {
    if (!IsOpen())
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    for (;;) {
        const size_t have = static_cast<size_t>(InQueue());
        if (have >= n)
            return true;
        const int left = RemainingMs(deadline);
        if (left <= 0 || hungUp)
            return false;
        if (have < kMaxMinChars) {
            // With VMIN set, poll() on a raw tty reports input only once that
            // many bytes wait, so the kernel does the counting for us.
            SetMinChars(static_cast<int>(std::min<size_t>(n, kMaxMinChars)));
            const bool ready = WaitEvent(POLLIN, left);
            SetMinChars(0);
            if (!ready && (hungUp || RemainingMs(deadline) <= 0))
                return false;
        } else {
            // Beyond what VMIN can count: wait the line time of the rest.
            const int rate = std::max(BaudRate(baudIndex), 1);
            const long lineMs = static_cast<long>((n - have) * 10 * 1000 / static_cast<size_t>(rate));
            std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp<long>(lineMs, 1, left)));
        }
    }
}

} // namespace kelvo
