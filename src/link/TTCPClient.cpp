/*
 * Runs one IPv4 TCP client connection on a non-blocking socket. Connect resolves both names,
 * binds, sets the keepalive and timeout options and starts the connect; CheckConnected later polls
 * without waiting to see whether it finished. Send and Recv make one system call each and record
 * the outcome in lastResult and lastError through Fail. WaitInput uses the receive low-water mark
 * so that one poll waits for a whole reply. Send, WaitInput and Drain all set peerClosed, which
 * only Connect clears.
 */
#include "link/TTCPClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace kelvo {

namespace {

// A peer that vanished without a word (power lost, cable out behind a
// switch) is given up by the kernel within seconds: data left unacknowledged
// for kUserTimeoutMs ends the connection, and an idle one is probed.
constexpr int kUserTimeoutMs = 5000;
// With these values an idle peer that stops answering is dropped after about 2 + 3 × 1 = 5
// seconds, matching kUserTimeoutMs.
constexpr int kKeepIdleSeconds = 2;
constexpr int kKeepIntervalSeconds = 1;
constexpr int kKeepProbes = 3;

// The setsockopt result is ignored, so an option the kernel refuses leaves the connection working
// with its defaults.
void SetOption(int fd, int level, int name, int value) {
    setsockopt(fd, level, name, &value, sizeof value);
}

void GiveUpOnSilentPeer(int fd) {
    SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdleSeconds);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepIntervalSeconds);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepProbes);
    SetOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, kUserTimeoutMs);
}

// A negative ms is passed as 0, so this never blocks without limit. After EINTR the poll restarts
// with the full ms again.
int PollOnce(int fd, short events, int ms, short& revents) {
    pollfd p{fd, events, 0};
    int r;
    do {
        r = ::poll(&p, 1, ms < 0 ? 0 : ms);
    } while (r < 0 && errno == EINTR);
    // revents is 0 on a timeout or an error, so callers may test it alone.
    revents = r > 0 ? p.revents : 0;
    return r;
}

} // namespace

TTCPClient::~TTCPClient() {
    Close();
}

// Always returns false, so a failing step can end with `return Fail(...)`.
bool TTCPClient::Fail(int32_t result, int error) {
    lastResult = result;
    lastError = error;
    return false;
}

bool TTCPClient::Resolve(const std::string& name, sockaddr_in& address) {
    // An empty name keeps lastResult as it was and only sets lastError. Connect then overwrites
    // lastResult with kTcpFailed.
    if (name.empty())
        return Fail(lastResult, EINVAL);
    address = {};
    address.sin_family = AF_INET;
    if (inet_pton(AF_INET, name.c_str(), &address.sin_addr) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr)
        return Fail(lastResult, rc != 0 ? rc : EAI_NONAME);
    // Only the first IPv4 result is used. The list is freed only on this path because the failure
    // path has nothing to free.
    address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

bool TTCPClient::SetBlocking(bool on) {
    if (socket < 0)
        return Fail(lastResult, ENOTSOCK);
    const int flags = fcntl(socket, F_GETFL);
    if (flags < 0 || fcntl(socket, F_SETFL, on ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) != 0)
        return Fail(lastResult, errno);
    return true;
}

bool TTCPClient::Connect(const std::string& localName, uint16_t localPort, const std::string& remoteName,
                         uint16_t remotePort) {
    sockaddr_in local{};
    sockaddr_in remote{};
    // A local name is required as well; an empty one fails with EINVAL before any socket exists.
    if (!Resolve(localName, local) || !Resolve(remoteName, remote))
        return Fail(kTcpFailed, lastError);
    local.sin_port = htons(localPort);
    remote.sin_port = htons(remotePort);
    localAddress = local;
    remoteAddress = remote;
    // Close resets lastResult and lowWater_ to match a fresh socket, which has the default
    // low-water mark of 1.
    if (socket >= 0)
        Close();
    bytesSent = 0;
    bytesReceived = 0;
    peerClosed = false;
    socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return Fail(kTcpFailed, errno);
    bool started = ::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    int error = started ? 0 : errno;
    // The socket must be non-blocking before connect, or connect would wait for the handshake.
    if (started && !SetBlocking(false)) {
        started = false;
        error = lastError;
    }
    if (started) {
        // Stand packets are small and answered one at a time: send each at once.
        SetOption(socket, IPPROTO_TCP, TCP_NODELAY, 1);
        GiveUpOnSilentPeer(socket);
        // A zero result means the connect finished at once; otherwise EINPROGRESS is the normal
        // start of a non-blocking connect, and CheckConnected finishes it.
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0) {
            connected = true;
        } else if (errno != EINPROGRESS) {
            started = false;
            error = errno;
        }
    }
    if (!started) {
        ::close(socket);
        socket = -1;
        return Fail(kTcpFailed, error);
    }
    lastResult = kTcpOk;
    lastError = 0;
    return true;
}

bool TTCPClient::CheckConnected() {
    if (connected || socket < 0)
        return connected;
    short revents = 0;
    // POLLERR and POLLHUP also make revents non-zero. The SO_ERROR read below then tells success
    // apart from a refused connect.
    if (PollOnce(socket, POLLOUT, 0, revents) <= 0 || revents == 0)
        return false;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error == 0) {
        connected = true;
        return true;
    }
    // SO_ERROR is cleared once read: keep the failed socket no longer, or a
    // later check would take it for a connected one.
    ::close(socket);
    socket = -1;
    Fail(kTcpFailed, error);
    return false;
}

// SHUT_WR sends a FIN before the descriptor is released. peerClosed is left set until the next
// Connect.
bool TTCPClient::Close() {
    if (socket >= 0) {
        ::shutdown(socket, SHUT_WR);
        if (::close(socket) != 0)
            lastError = errno;
        socket = -1;
    }
    connected = false;
    lastResult = kTcpOk;
    lowWater_ = 1;
    return true;
}

bool TTCPClient::Send(const uint8_t* buffer, size_t n) {
    if (socket < 0)
        return Fail(kTcpFailed, ENOTSOCK);
    const ssize_t sent = ::send(socket, buffer, n, MSG_NOSIGNAL);
    if (sent < 0) {
        // ECONNRESET, then EPIPE: the stand's converter rebooted between two polls.
        peerClosed = peerClosed || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        return Fail(kTcpSocketError, errno);
    }
    bytesSent += static_cast<uint32_t>(sent);
    // A partial send still counts its bytes in bytesSent. The rest is not retried here, so the
    // caller sees kTcpShort.
    if (static_cast<size_t>(sent) < n)
        return Fail(kTcpShort, 0);
    lastResult = kTcpOk;
    lastError = 0;
    return true;
}

// A result of 0 means the peer closed; with n > 0 that is reported as kTcpShort, not as an error.
bool TTCPClient::Recv(uint8_t* buffer, size_t n) {
    if (socket < 0)
        return Fail(kTcpFailed, ENOTSOCK);
    const ssize_t got = ::recv(socket, buffer, n, 0);
    if (got < 0)
        return Fail(kTcpSocketError, errno);
    bytesReceived += static_cast<uint32_t>(got);
    if (static_cast<size_t>(got) < n)
        return Fail(kTcpShort, 0);
    lastResult = kTcpOk;
    lastError = 0;
    return true;
}

int TTCPClient::Available() {
    int count = 0;
    if (socket < 0 || ioctl(socket, FIONREAD, &count) != 0) {
        lastError = socket < 0 ? ENOTSOCK : errno;
        return 0;
    }
    return count;
}

bool TTCPClient::WaitReady(bool read, bool write, bool except, int ms) {
    if (socket < 0)
        return Fail(lastResult, ENOTSOCK);
    const short events =
        static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0) | (except ? POLLPRI : 0));
    short revents = 0;
    // Errors and hang-ups count: a read then ends at once, as the caller needs to see.
    return PollOnce(socket, events, ms, revents) > 0 && revents != 0;
}

// lowWater_ caches the mark so that WaitInput's reset to 1 costs no system call when nothing
// changed.
bool TTCPClient::SetReceiveLowWater(int bytes) {
    if (bytes == lowWater_)
        return true;
    if (setsockopt(socket, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes) != 0)
        return false;
    lowWater_ = bytes;
    return true;
}

bool TTCPClient::WaitInput(size_t n, int ms) {
    if (socket < 0)
        return false;
    if (static_cast<size_t>(Available()) >= n)
        return true;
    // With the low-water mark at n the kernel wakes us only when the whole
    // reply is in, or the peer closes.
    const int want = n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
    const bool counted = SetReceiveLowWater(want);
    short revents = 0;
    if (counted) {
        PollOnce(socket, POLLIN | POLLRDHUP, ms, revents);
        // The mark goes back to 1 so that later polls and Drain see single bytes again.
        SetReceiveLowWater(1);
    } else {
        // Without the mark poll() would report the bytes already there at once.
        PollOnce(socket, POLLRDHUP, ms < 1 ? ms : 1, revents);
    }
    // Any hang-up or error bit marks the connection as gone, even when enough bytes already
    // arrived.
    if ((revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
        peerClosed = true;
    return static_cast<size_t>(Available()) >= n;
}

void TTCPClient::Drain() {
    uint8_t scrap[4096];
    for (int left = Available(); left > 0 && socket >= 0;) {
        // Each chunk is at most the 4096-byte scrap buffer. For example, 10000 available bytes are
        // read as 4096, 4096 and 1808.
        const size_t chunk = left < static_cast<int>(sizeof scrap) ? static_cast<size_t>(left) : sizeof scrap;
        const ssize_t got = ::recv(socket, scrap, chunk, MSG_DONTWAIT);
        // MSG_DONTWAIT keeps this loop from blocking if Available overstated the count or the
        // socket became blocking.
        if (got <= 0)
            break;
        bytesReceived += static_cast<uint32_t>(got);
        left -= static_cast<int>(got);
    }
    // A reset leaves nothing to read and fails only the next send: look now.
    short revents = 0;
    if (socket >= 0 && PollOnce(socket, POLLIN | POLLRDHUP, 0, revents) > 0 &&
        (revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
        peerClosed = true;
}

} // namespace kelvo
