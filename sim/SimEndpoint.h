#pragma once
// The simulator's end of the line: a loopback TCP server with one client at a
// time, or the master side of a pseudo-terminal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace kelvo {

class SimEndpoint {
public:
    SimEndpoint() = default;
    ~SimEndpoint() { Close(); }
    SimEndpoint(const SimEndpoint&) = delete;
    SimEndpoint& operator=(const SimEndpoint&) = delete;

    bool OpenTcp(const std::string& host, uint16_t port, std::string* error);
    // linkPath, when not empty, becomes a symlink to the slave.
    bool OpenPty(const std::string& linkPath, std::string* error);
    void Close();

    bool IsPty() const { return masterFd_ >= 0; }
    uint16_t Port() const { return port_; }
    const std::string& SlavePath() const { return slavePath_; }

    int ListenFd() const { return listenFd_; }
    // The descriptor requests arrive on; -1 while no TCP client is connected.
    int IoFd() const { return IsPty() ? masterFd_ : clientFd_; }

    enum class Accepted { None, Served, Refused };
    Accepted Accept();
    // Closes the TCP client; a pseudo-terminal has no connection to drop.
    // reset: abortively (the client sees a reset, not an orderly close).
    void DropClient(bool reset = false);

    // Bytes waiting to be read on the I/O descriptor.
    size_t Readable() const;
    // As read()/write(), never blocking.
    ssize_t Read(uint8_t* buffer, size_t size);
    ssize_t Write(const uint8_t* data, size_t size);

private:
    void RemoveLink();

    int listenFd_ = -1;
    int clientFd_ = -1;
    int masterFd_ = -1;
    int slaveHoldFd_ = -1;
    uint16_t port_ = 0;
    std::string slavePath_;
    std::string linkPath_;
};

} // namespace kelvo
