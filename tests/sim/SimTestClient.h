#pragma once
// A plain client for the stand simulator: raw bytes over a loopback TCP
// socket or a pseudo-terminal, with deadlines instead of sleeps.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvo::test {

using Bytes = std::vector<uint8_t>;

class SimTestClient {
public:
    SimTestClient() = default;
    ~SimTestClient() { Close(); }
    SimTestClient(const SimTestClient&) = delete;
    SimTestClient& operator=(const SimTestClient&) = delete;

    bool ConnectTcp(uint16_t port);
    bool OpenPty(const std::string& slavePath);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    bool Send(const Bytes& bytes);
    // Reads until `count` bytes arrived or the time is up; returns what came.
    Bytes Receive(size_t count, std::chrono::milliseconds timeout);
    // Discards whatever is waiting now.
    void Purge();
    // Sends a request and waits for a reply of the given length.
    Bytes Exchange(const Bytes& request, size_t replyLength,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    // True when the peer closes the connection within the time.
    bool WaitForClose(std::chrono::milliseconds timeout);

private:
    int fd_ = -1;
};

// A request: code, payload, checksum.
Bytes Request(uint8_t code, const Bytes& payload = {});
// True when the reply starts with code and its bytes add up to 0 (mod 256).
bool ReplyOk(uint8_t code, const Bytes& reply);
// Polls a condition until it holds or the deadline passes.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

} // namespace kelvo::test
