#pragma once
// The stand link: owns a serial port or a TCP client and gives the worker one
// set of block operations over either, plus the request/reply exchange every
// stand command goes through. Writes its trace to the protocol log when one
// is attached. Used by the worker thread only.
#include "link/COM.h"
#include "link/TTCPClient.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kelvo {

class SERIAL_LOG;

// COMTCP::lastResult values.
enum : int32_t {
    kExchangeOk = 0,         // the whole reply arrived
    kExchangeSendFailed = 1, // the request could not be sent
    kExchangeNoReply = 2,    // the reply did not arrive in time
    kExchangeReadFailed = 3, // the reply could not be read
};

constexpr uint16_t kDefaultStandTcpPort = 4001;
// A link over which requests went out and no whole reply came back for this
// long is taken for dead and made anew: a converter that lost power, or a
// cable pulled out behind a switch, says nothing (no FIN, no RST).
constexpr std::chrono::milliseconds kSilentLinkLimit{5000};
constexpr size_t kMaxHostLength = 79;

class COMTCP {
public:
    // Serial link on COM comPort (below 1 becomes 1). dataDir is the folder
    // holding "ports/"; empty means kelvo::DataDir(). Not opened here.
    explicit COMTCP(int comPort, std::string dataDir = {});
    // TCP link to host:tcpPort (port 0 becomes 4001; the host is cut to 79
    // characters). An empty host makes a link on which everything fails.
    COMTCP(std::string_view host, uint16_t tcpPort);
    ~COMTCP();
    COMTCP(const COMTCP&) = delete;
    COMTCP& operator=(const COMTCP&) = delete;

    // Attaches the protocol log (not owned); nullptr detaches.
    void SetLog(SERIAL_LOG* protocolLog) { log = protocolLog; }
    void Log(std::string_view utf8Text);
    bool IsTcp() const { return tcp != nullptr; }
    bool IsSerial() const { return serial != nullptr; }
    // The local IPv4 address a TCP link binds to ("0.0.0.0": any).
    void SetLocalInterface(std::string address) { localInterface = std::move(address); }

    bool Open();
    bool Close();
    // TCP: also notices a finished non-blocking connect.
    bool IsOpen();
    // Discards pending input (and, on a serial port, output).
    bool Purge();
    bool SendBlock(const uint8_t* buffer, size_t n);
    bool Available(int& count);
    // Blocks until n bytes are ready to be received; ms is clamped to 1..10000.
    bool WaitFor(int n, int ms);
    bool ReceiveBlock(uint8_t* buffer, size_t n);

    // One request and its reply of exactly replyLength bytes. request and
    // reply may be the same buffer. minTimeoutMs 0 means no minimum.
    bool Exchange(const uint8_t* request, size_t requestLength, uint8_t* reply, size_t replyLength,
                  int minTimeoutMs = 0);

    // The answer time-out of an exchange with these settings.
    static int AnswerTimeout(int timeoutMs, size_t replyLength, int minTimeoutMs);

    std::unique_ptr<COM> serial;
    int32_t comPort = 1;
    std::unique_ptr<TTCPClient> tcp;
    std::string host;
    uint16_t tcpPort = kDefaultStandTcpPort;
    // The serial line hung up, the TCP connection was closed or reset, or
    // the link fell silent; the worker makes the link anew.
    bool linkBroken = false;
    // linkBroken because nothing came back for kSilentLinkLimit.
    bool linkSilent = false;
    int32_t lastResult = kExchangeOk;
    SERIAL_LOG* log = nullptr;
    int32_t timeoutMs = 500;
    std::string localInterface = "0.0.0.0";
    // Since when the link has carried no whole reply (the last one, or the
    // opening), and whether a request has gone out since.
    std::chrono::steady_clock::time_point lastReply{};
    bool awaitingReply = false;
    // When the link was last opened, and whether a whole reply came since.
    std::chrono::steady_clock::time_point openedAt{};
    bool answeredSinceOpen = false;

private:
    bool SerialAvailable(int& count);
    bool TcpAvailable(int& count);
    bool WaitMore(int n, int ms);
    bool SerialReceive(uint8_t* buffer, size_t n);
    bool TcpReceive(uint8_t* buffer, size_t n);
    bool FailExchange(int32_t result, std::string_view text);
    // Breaks the link when requests have gone unanswered for kSilentLinkLimit.
    void CheckSilence();
    // Sets linkBroken when the port or connection is found gone.
    void NoteLineGone();
};

} // namespace kelvo
