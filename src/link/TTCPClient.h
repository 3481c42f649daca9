#pragma once
// One TCP client connection over IPv4 with a non-blocking socket. Failures
// are reported only by results and the fields below, never thrown.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvo {

// TTCPClient::lastResult values.
enum : int32_t {
    kTcpOk = 0,
    kTcpFailed = 1,      // no socket, resolution, bind, connect
    kTcpSocketError = 2, // send or receive failed
    kTcpShort = 3,       // fewer bytes transferred than asked
};

class TTCPClient {
public:
    TTCPClient() = default;
    ~TTCPClient();
    TTCPClient(const TTCPClient&) = delete;
    TTCPClient& operator=(const TTCPClient&) = delete;

    // Dotted IPv4 text ("0.0.0.0" is the any-address) or a host name (first
    // IPv4 address). lastError gets the errno or getaddrinfo code on failure.
    bool Resolve(const std::string& name, sockaddr_in& address);
    // on = true makes the socket blocking. Fails with ENOTSOCK without a socket.
    bool SetBlocking(bool on);
    // Binds to localName:localPort (port 0: any) and starts a non-blocking
    // connect. True when the connection is started or already made.
    bool Connect(const std::string& localName, uint16_t localPort, const std::string& remoteName,
                 uint16_t remotePort);
    // Always true.
    bool Close();
    // One send of n bytes (never raises SIGPIPE). True only when all n went.
    bool Send(const uint8_t* buffer, size_t n);
    // One receive of up to n bytes. True only when n bytes came.
    bool Recv(uint8_t* buffer, size_t n);
    // Bytes readable without waiting; 0 on failure.
    int Available();
    // Waits up to ms until one of the chosen conditions holds.
    bool WaitReady(bool read, bool write, bool except, int ms);
    // Blocks up to ms until at least n bytes can be read or the peer closes.
    bool WaitInput(size_t n, int ms);
    // Receives and discards everything Available reports; notes a peer that
    // has closed or reset the connection meanwhile.
    void Drain();
    bool IsConnected() const { return connected; }
    // While connecting: sets connected once the socket is writable with no
    // pending error; a failed connection leaves it false with lastError set.
    // Does not wait. Returns connected.
    bool CheckConnected();
    int Descriptor() const { return socket; }

    // -1 means no socket (0 is a valid descriptor on Linux).
    int socket = -1;
    bool connected = false;
    int32_t lastResult = kTcpOk;
    sockaddr_in localAddress{};
    sockaddr_in remoteAddress{};
    int32_t lastError = 0;
    uint32_t bytesReceived = 0;
    uint32_t bytesSent = 0;
    // The connection is gone: the peer closed or reset it (seen by WaitInput
    // and Drain), or a send failed for a reason other than a full buffer.
    bool peerClosed = false;

private:
    bool Fail(int32_t result, int error);
    bool SetReceiveLowWater(int bytes);
    int lowWater_ = 1;
};

} // namespace kelvo
