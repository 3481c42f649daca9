#pragma once
// A loopback TCP relay in front of a stand that can fall silent the way a
// serial-to-Ethernet converter does when it loses power: it stops
// forwarding and stops reading, and sends nothing at all — no FIN, no RST.
// Connections made meanwhile wait in its listen queue (the kernel completes
// them, as a switch in front of a dead converter would not, but nothing
// answers on them). Once it speaks again it takes them all and relays as
// before.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kelvo::test {

class SilentProxy {
public:
    // Listens on 127.0.0.1 at a free port and relays to 127.0.0.1:targetPort.
    explicit SilentProxy(uint16_t targetPort);
    ~SilentProxy();
    SilentProxy(const SilentProxy&) = delete;
    SilentProxy& operator=(const SilentProxy&) = delete;

    // 0 when it could not listen.
    uint16_t Port() const { return port_; }
    void SetSilent(bool silent);
    // Connections taken from the listen queue so far.
    size_t Accepted() const { return accepted_.load(); }

private:
    void Run();
    void Accept();
    // Moves what one side has sent to the other; false when either is gone.
    bool Relay(int from, int to);
    void Wake();

    uint16_t target_;
    uint16_t port_ = 0;
    int listen_ = -1;
    int wake_ = -1; // eventfd
    std::atomic<bool> silent_{false};
    std::atomic<bool> stop_{false};
    std::atomic<size_t> accepted_{0};
    std::vector<std::pair<int, int>> pairs_; // client, stand; the relay thread's own
    std::thread thread_;
};

} // namespace kelvo::test
