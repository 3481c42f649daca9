/*
 * Serves the worker tests as a scripted stand on one background thread. Start runs either the
 * pseudo-terminal loop or the TCP loop, and each reads a request byte by byte until FrameRequest
 * stops asking for more. The request is recorded under the mutex and answered through whatever
 * handler is current. A byte that Stop writes to a self-pipe wakes every blocking poll, so reads
 * and accepts end and the thread can be joined. Tests read the records through accessors that copy
 * under the same mutex, and WaitForRequests sleeps on the condition variable that each connection
 * and request notifies.
 */
#include "worker/StandPeer.h"

#include "RequestFramer.h"
#include "link/Packet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

namespace kelvo::test {

namespace {

// Leaves fd at -1 so a later call, such as the destructor's after Stop, does not close the same
// number again.
void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

// Appends a zero byte as the checksum slot and hands the whole buffer, slot included, to SetCS; a
// 1-byte code becomes a 2-byte packet.
Bytes Packet(Bytes withoutCs) {
    withoutCs.push_back(0);
    SetCS(withoutCs.data(), withoutCs.size());
    return withoutCs;
}

// Fourteen bytes before the checksum and 15 with it, with state at offset 1 and stage at offset 2;
// every other value is fixed.
Bytes StatusReply(uint8_t state, uint8_t stage) {
    return Packet({'S', state, stage, 0x2C, 0x01, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 7, 3, 2});
}

// An empty request is read as code 0, which falls to the default case, so nothing is written back.
PeerAction DefaultAnswer(const Bytes& request) {
    const uint8_t code = request.empty() ? 0 : request[0];
    switch (code) {
    case 'S':
        return {StatusReply()};
    case 'H':
    case 'u':
    case 's':
    case '@':
        // These commands are answered with their own code alone, plus the checksum.
        return {Packet({code})};
    case 'v':
        return {Packet({'v', 0, 0x00, 0x02})};
    case 'i':
        return {Packet({'i', 0xD2, 0x04, 0x38, 0x00})};
    case '$':
        return {Packet({'$', 0, 0, 0, 0, 0, 0, 0, 0, 0})};
    case 'J': {
        Bytes reply{'J'};
        for (char c : std::string("356938035643809")) // 15 digits and a zero byte
            reply.push_back(static_cast<uint8_t>(c));
        reply.push_back(0);
        return {Packet(reply)};
    }
    // The reply is one byte shorter than the request and Packet adds the checksum back, so it ends
    // up the same length. For a 5-byte request it holds 'A', 0, ~r[2], ~r[3] and a new checksum;
    // the request's own last byte is skipped.
    case 'A': {
        Bytes reply(request.size() - 1, 0);
        reply[0] = 'A';
        for (size_t i = 2; i + 1 < request.size(); ++i)
            reply[i] = static_cast<uint8_t>(~request[i]);
        return {Packet(reply)};
    }
    default:
        return {};
    }
}

// A failed pipe leaves both ends at -1. DefaultAnswer answers every request until SetHandler
// replaces it.
StandPeer::StandPeer() : handler_(DefaultAnswer) {
    if (::pipe(stopPipe_) != 0)
        stopPipe_[0] = stopPipe_[1] = -1;
}

// Stop joins the thread first, so the descriptors are no longer in use when they are closed.
StandPeer::~StandPeer() {
    Stop();
    CloseFd(listenFd_);
    CloseFd(ptyMaster_);
    CloseFd(ptySlaveKeep_);
    CloseFd(stopPipe_[0]);
    CloseFd(stopPipe_[1]);
}

// SO_REUSEADDR lets a fixed port be bound again while an earlier socket on it lingers in
// TIME_WAIT. With port 0 the kernel chooses the port, and getsockname reads it back into port_.
bool StandPeer::ListenTcp(uint16_t port) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return false;
    const int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 4) != 0)
        return false;
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    return true;
}

bool StandPeer::OpenPty() {
    char name[256] = {};
    // The name buffer receives the slave's device path.
    if (::openpty(&ptyMaster_, &ptySlaveKeep_, name, nullptr, nullptr) != 0)
        return false;
    // The kept slave descriptor stops the master from reading EIO while the
    // worker has its port closed.
    termios raw{};
    ::tcgetattr(ptySlaveKeep_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(ptySlaveKeep_, TCSANOW, &raw);
    // The worker opens this path as its serial port.
    slavePath_ = name;
    return true;
}

void StandPeer::SetHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void StandPeer::SetOnRequest(std::function<void()> onRequest) {
    std::lock_guard lock(mutex_);
    onRequest_ = std::move(onRequest);
}

// Must run only once per peer, because assigning to a std::thread that is still joinable
// terminates the program.
void StandPeer::Start() {
    thread_ = std::thread(&StandPeer::Run, this);
}

// Nothing ever reads the stop pipe, so after this one byte every poll on it sees POLLIN. Each wait
// on the thread then returns false and the serve loop unwinds.
void StandPeer::Stop() {
    if (!thread_.joinable())
        return;
    const char byte = 0;
    [[maybe_unused]] auto written = ::write(stopPipe_[1], &byte, 1);
    thread_.join();
}

// A pty opened beforehand takes precedence over a listening socket.
void StandPeer::Run() {
    if (ptyMaster_ >= 0)
        ServePty();
    else
        ServeTcp();
}

// Clients are served one at a time: the next accept happens only after the current client ends by
// a close action, EOF, a read error or Stop. Each accept raises connections_, and every request
// from that client is recorded with that number.
void StandPeer::ServeTcp() {
    while (WaitReadable(listenFd_)) {
        int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        {
            std::lock_guard lock(mutex_);
            ++connections_;
        }
        changed_.notify_all();
        Bytes request;
        bool close = false;
        while (!close && ReadRequest(client, request))
            Answer(client, request, close);
        CloseFd(client);
    }
}

// The pty counts as the single connection. A closeConnection action does not end this loop; only a
// failed read or Stop does.
void StandPeer::ServePty() {
    {
        std::lock_guard lock(mutex_);
        connections_ = 1;
    }
    Bytes request;
    bool close = false;
    while (ReadRequest(ptyMaster_, request))
        Answer(ptyMaster_, request, close);
}

// Waits without a time-out on fd and on the stop pipe together. The stop pipe is checked first, so
// Stop wins even when data is waiting as well. A failed poll, for example one interrupted by a
// signal, is simply tried again.
bool StandPeer::WaitReadable(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0)
            continue;
        if (fds[1].revents != 0)
            return false;
        if (fds[0].revents != 0)
            return true;
    }
}

// A read of 0 (the other side closed) or an error counts as failure.
bool StandPeer::ReadExact(int fd, uint8_t* buffer, size_t n) {
    size_t got = 0;
    while (got < n) {
        if (!WaitReadable(fd))
            return false;
        const ssize_t r = ::read(fd, buffer + got, n - got);
        if (r <= 0)
            return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

// Taking one byte at a time consumes nothing past the end of this request, so the next request
// stays whole in the descriptor.
bool StandPeer::ReadRequest(int fd, Bytes& request) {
    request.clear();
    for (;;) {
        uint8_t byte = 0;
        if (!ReadExact(fd, &byte, 1))
            return false;
        request.push_back(byte);
        const Frame frame = FrameRequest(request.data(), request.size());
        // A code the stand does not know comes to the handler on its own.
        if (frame.kind != Frame::Kind::NeedMore)
            return true;
    }
}

// The handler and the hook are copied under the lock and called outside it, so a handler that
// sleeps and a test calling SetHandler do not block each other. The request is recorded before the
// handler runs, with both times set to now. The replied time is set again after the reply is
// written or skipped; index stays valid because requests_ is only ever appended to.
void StandPeer::Answer(int fd, const Bytes& request, bool& close) {
    Handler handler;
    std::function<void()> onRequest;
    size_t index;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;
        onRequest = onRequest_;
        const auto now = std::chrono::steady_clock::now();
        requests_.push_back({request, now, now, connections_});
        index = requests_.size() - 1;
    }
    changed_.notify_all();
    if (onRequest)
        onRequest();
    const PeerAction action = handler(request);
    // The delay polls the stop pipe, so Stop cuts it short instead of waiting it out.
    if (action.delay.count() > 0) {
        pollfd stop{stopPipe_[0], POLLIN, 0};
        ::poll(&stop, 1, static_cast<int>(action.delay.count()));
    }
    if (!action.reply.empty()) [[maybe_unused]]
        auto written = ::write(fd, action.reply.data(), action.reply.size());
    close = action.closeConnection;
    std::lock_guard lock(mutex_);
    requests_[index].replied = std::chrono::steady_clock::now();
}

std::vector<PeerRequest> StandPeer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Filters a copy, so the mutex is held only while copying.
std::vector<PeerRequest> StandPeer::Requests(uint8_t code) const {
    std::vector<PeerRequest> result;
    for (auto& r : Requests())
        if (!r.bytes.empty() && r.bytes[0] == code)
            result.push_back(r);
    return result;
}

int StandPeer::Connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

// The predicate is checked again on every notify from Answer or from a new connection. The result
// is false if the count is not reached within the timeout.
bool StandPeer::WaitForRequests(uint8_t code, size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        return static_cast<size_t>(
                   std::count_if(requests_.begin(), requests_.end(), [&](const PeerRequest& r) {
                       return !r.bytes.empty() && r.bytes[0] == code;
                   })) >= count;
    });
}

} // namespace kelvo::test
