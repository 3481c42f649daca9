#pragma once
// A stand stand-in for link tests: a peer on real descriptors (a loopback TCP
// server or the master side of a pseudo-terminal) that checks every request
// byte for byte against a script and answers as the script says — at once,
// late, short, or by hanging up. It runs on its own thread; the test thread
// adds steps, waits for them, and reads back what went wrong.
//
//   auto peer = ScriptedPeer::Tcp();          // or ScriptedPeer::Pty()
//   peer->Expect({0x53, 0xAD}, reply15);      // check the request, answer it
//   COMTCP link("127.0.0.1", peer->Port());   // or map peer->DevicePath() to a COM port
//   ... exchange ...
//   EXPECT_TRUE(peer->WaitIdle());
//   EXPECT_THAT(peer->Errors(), IsEmpty());
//
// Requests the script does not cover go to the responder when one is set (an
// endless instant stand for benchmarks); otherwise they are recorded as errors.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvo::test {

using Bytes = std::vector<uint8_t>;

struct PeerStep {
    Bytes expect;                       // the request, checked byte for byte
    Bytes reply;                        // sent once the request has matched
    std::chrono::milliseconds delay{0}; // wait this long before replying
    bool closeAfter = false;            // hang up after the reply (TCP: accept again)
};

// Takes bytes from the front of pending: returns how many it used (0: wait
// for more) and fills reply with the answer.
using PeerResponder = std::function<size_t(const Bytes& pending, Bytes& reply)>;

// "53 AD" style text of bytes, for failure messages.
std::string HexText(const Bytes& bytes);

class ScriptedPeer {
public:
    // Listens on 127.0.0.1 at a free port; accepts one connection at a time
    // and a new one after each hang-up.
    static std::unique_ptr<ScriptedPeer> Tcp();
    // Opens a pseudo-terminal; the link opens DevicePath(). The peer keeps a
    // descriptor of that side open too, so the link can close and reopen it.
    static std::unique_ptr<ScriptedPeer> Pty();

    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    uint16_t Port() const { return port_; }
    const std::string& DevicePath() const { return devicePath_; }

    void Add(PeerStep step);
    void Expect(Bytes request, Bytes reply, std::chrono::milliseconds delay = {}, bool closeAfter = false);
    void SetResponder(PeerResponder responder);
    // Sends bytes nobody asked for (stale leftovers, noise). A TCP peer needs
    // its connection accepted first (WaitConnections).
    void Send(Bytes bytes);
    // Hangs up now: closes the TCP connection, or the pseudo-terminal's master.
    void Disconnect();

    // Every step added so far has been answered (or failed its check).
    bool WaitIdle(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // At least count bytes have come from the link in all.
    bool WaitReceived(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // At least count connections have been accepted (TCP).
    bool WaitConnections(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Everything done since Send, Disconnect and the steps so far has reached the descriptor.
    bool WaitFlushed(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    std::vector<std::string> Errors() const;
    Bytes Received() const;
    int Connections() const;

private:
    struct Command {
        enum Kind { kSend, kDisconnect } kind;
        Bytes bytes;
    };
    struct Scheduled {
        std::chrono::steady_clock::time_point when;
        Bytes bytes;
        bool closeAfter = false;
    };

    ScriptedPeer() = default;
    void Start();
    void Wake();
    void Post(Command command);
    void Run();
    void RunCommands();
    void Accept();
    void ReadInput();
    void Process();
    bool TakeStep();
    bool Respond(const PeerResponder& responder);
    void StepDone();
    void SendNow(const Bytes& bytes);
    void Hangup();
    int PollTimeoutMs() const;
    void Fail(std::string text);

    bool pty_ = false;
    int listenFd_ = -1;
    int connFd_ = -1;
    int holdFd_ = -1; // the pty's other side, kept open by the peer
    int wakeFd_ = -1;
    uint16_t port_ = 0;
    std::string devicePath_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<PeerStep> steps_;
    std::deque<Command> commands_;
    PeerResponder responder_;
    std::vector<std::string> errors_;
    Bytes received_;
    size_t added_ = 0;
    size_t done_ = 0;
    size_t posted_ = 0;
    size_t executed_ = 0;
    int connections_ = 0;
    bool stop_ = false;

    // Peer thread only.
    Bytes pending_;
    std::deque<Scheduled> scheduled_;
    std::thread thread_;
};

} // namespace kelvo::test
