#pragma once
// One serial port over POSIX termios. The operations keep the shape the rest
// of the link expects (open, close, purge, block read/write with time-outs,
// line control), so a serial stand and a TCP stand look the same above COMTCP.
//
// Linux notes:
// - COM n is "<data folder>/ports/COMn" when that exists (users map ports with
//   symlinks there), else /dev/ttyS(n-1) for n = 1..32, /dev/ttyUSB(n-33) for
//   33..64, /dev/ttyACM(n-65) for 65..96.
// - The port is opened exclusively (TIOCEXCL), non-blocking and raw.
// - Linux has no per-open driver queue sizes; inQueueSize and outQueueSize are
//   kept (0 becomes 4096 at open) but change nothing.
// - "One and a half" stop bits do not exist in termios; code 1 gives two.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvo {

// Queue purge flags (bit values as the line protocol tools know them).
enum : uint32_t {
    kPurgeTxAbort = 0x1,
    kPurgeRxAbort = 0x2,
    kPurgeTxClear = 0x4,
    kPurgeRxClear = 0x8,
};

// Extended line functions for COM::EscapeFunction.
enum : int {
    kEscSetXoff = 1,
    kEscSetXon = 2,
    kEscSetRts = 3,
    kEscClrRts = 4,
    kEscSetDtr = 5,
    kEscClrDtr = 6,
    kEscSetBreak = 8,
    kEscClrBreak = 9,
};

// Modem status bits returned by COM::ModemStatus.
enum : uint32_t {
    kModemCtsOn = 0x10,
    kModemDsrOn = 0x20,
    kModemRingOn = 0x40,
    kModemRlsdOn = 0x80,
};

// Bits per second for a baud index (0..11); 0 for an index outside the table.
int BaudRate(int baudIndex);

// Milliseconds per byte added to the read and write time-outs at a baud index.
int ByteTimeMultiplier(int baudIndex);

// The fixed device of COM comNumber (1-based) when no mapping exists in
// "ports/": ttyS, ttyUSB, ttyACM. Empty beyond 96.
std::string StandardDevicePath(int comNumber);

// The device opened for COM comNumber (1-based). dataDir is the data folder
// (ending with '/' or not); empty means kelvo::DataDir(). Empty result when
// the number maps to nothing.
std::string SerialDevicePath(int comNumber, const std::string& dataDir = {});

class COM {
public:
    COM() = default;
    virtual ~COM();
    COM(const COM&) = delete;
    COM& operator=(const COM&) = delete;

    virtual bool IsOpen() const;
    // Fails on a port that is already open (and leaves it open).
    virtual bool Open();
    // True when the port was not open.
    virtual bool Close();
    virtual bool SetTimeout(int ms);
    virtual bool PutByte(uint8_t b);
    // True when all n bytes were handed to the driver within the write time-out.
    virtual bool Write(const uint8_t* buffer, size_t n);
    virtual bool WriteRead(const uint8_t* buffer, size_t n, uint8_t* reply, size_t count, int ms,
                           bool purgeFirst);
    virtual bool GetByte(uint8_t& b);
    virtual bool GetByte2(uint8_t& b);
    // True only when exactly n bytes came within the read time-outs.
    virtual bool Read(uint8_t* buffer, size_t n);
    virtual uint8_t GetByteValue();
    virtual bool PutByteValue(uint8_t b);
    virtual bool EscapeFunction(int code);
    virtual bool Purge(uint32_t flags);
    virtual uint32_t ModemStatus();
    virtual void RefreshStatus();

    // Another index closes an open port; the next Open uses the new one.
    void SetPort(int index);
    bool SetDtr(bool on);
    bool SetRts(bool on);
    bool PurgeRxTx();
    // Bytes waiting in the input queue; 0 when closed.
    int InQueue();

    // Blocks until at least n bytes wait in the input queue, the line hangs
    // up, or ms pass. True when n bytes wait. Sets hungUp on a hang-up.
    bool WaitInput(size_t n, int ms);

    // The device Open uses for portIndex. Once a port has been opened, the
    // same path is opened again (an adapter pulled out takes its ports/
    // mapping or device node with it; another device must not stand in).
    std::string DevicePath() const;
    int Descriptor() const { return handle; }

    int32_t portIndex = 1;
    int32_t baudIndex = 7;
    int32_t parity = 0;
    int32_t stopBits = 2;
    int32_t inQueueSize = 4096;
    int32_t outQueueSize = 4096;
    int handle = -1;
    uint32_t bytesWritten = 0;
    uint32_t bytesRead = 0;
    bool dtr = false;
    bool rts = false;
    bool lastFailed = false;
    // Linux reports no per-query line errors: 0 after a successful query,
    // all ones when the query failed.
    uint32_t lineErrors = 0;
    // flags (always 0 on Linux), bytes in the input queue, bytes in the output queue.
    uint32_t status[3] = {0, 0, 0};
    int32_t timeoutMs = 100;
    // The data folder holding "ports/"; empty means kelvo::DataDir().
    std::string dataDir;
    // The line hung up (device unplugged, pty master closed) since Open: a
    // hang-up seen by poll(), or EIO/ENXIO/ENODEV from a read or a write.
    bool hungUp = false;
    // errno of the last Open that failed (EBUSY: another program holds the
    // port); 0 after a successful one.
    int openError = 0;

private:
    bool FailOpen(int error);
    bool ConfigureLine();
    bool SetMinChars(int count);
    bool WaitEvent(short events, int ms);
    int minChars_ = 0;
    std::string openedPath_;
};

} // namespace kelvo
