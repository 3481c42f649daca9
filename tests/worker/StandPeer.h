#pragma once
// A scripted stand for the worker tests: serves a loopback TCP port (or the
// master side of a pseudo-terminal), frames each request by its command's
// length, records it with the moment it arrived and answers as the test's
// handler says. Runs on its own thread; everything else is real descriptors.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvo::test {

using Bytes = std::vector<uint8_t>;

// The answer to one request.
struct PeerAction {
    Bytes reply;                        // may be empty: no answer
    std::chrono::milliseconds delay{0}; // before the reply is written
    bool closeConnection = false;       // after the reply (TCP: drop the client)
};

struct PeerRequest {
    Bytes bytes;
    std::chrono::steady_clock::time_point received;
    std::chrono::steady_clock::time_point replied; // after the reply was written (or dropped)
    int connection = 0;                            // 1 for the first client
};

// Packs bytes with the checksum appended (code first).
Bytes Packet(Bytes withoutCs);
// The status reply the default handler gives: state, stage, I, I0, mask, stand, version.
Bytes StatusReply(uint8_t state = 20, uint8_t stage = 3);
// A default answer to any request of the stand's command table.
PeerAction DefaultAnswer(const Bytes& request);

class StandPeer {
public:
    using Handler = std::function<PeerAction(const Bytes& request)>;

    StandPeer();
    ~StandPeer();
    StandPeer(const StandPeer&) = delete;
    StandPeer& operator=(const StandPeer&) = delete;

    // Listens on 127.0.0.1 (port 0: any free port). False on failure.
    bool ListenTcp(uint16_t port = 0);
    uint16_t Port() const { return port_; }
    // Opens a pseudo-terminal; the worker opens SlavePath() as its port.
    bool OpenPty();
    const std::string& SlavePath() const { return slavePath_; }

    // The handler may be changed while the peer runs.
    void SetHandler(Handler handler);
    // Called on the peer's thread as each request comes in.
    void SetOnRequest(std::function<void()> onRequest);
    void Start();
    void Stop();

    std::vector<PeerRequest> Requests() const;
    // Requests whose first byte is code.
    std::vector<PeerRequest> Requests(uint8_t code) const;
    int Connections() const;
    // Waits (up to timeout) until `count` requests with this code have come.
    bool WaitForRequests(uint8_t code, size_t count, std::chrono::milliseconds timeout) const;

private:
    void Run();
    void ServeTcp();
    void ServePty();
    // Reads one request from fd; false when the descriptor closed or Stop.
    bool ReadRequest(int fd, Bytes& request);
    bool ReadExact(int fd, uint8_t* buffer, size_t n);
    bool WaitReadable(int fd);
    void Answer(int fd, const Bytes& request, bool& close);

    int listenFd_ = -1;
    int ptyMaster_ = -1;
    int ptySlaveKeep_ = -1;
    int stopPipe_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::string slavePath_;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Handler handler_;
    std::function<void()> onRequest_;
    std::vector<PeerRequest> requests_;
    int connections_ = 0;
};

} // namespace kelvo::test
