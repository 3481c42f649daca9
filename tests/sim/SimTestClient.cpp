/*
 * Drives the stand simulator from a test through one descriptor, fd_, which is either a loopback
 * TCP socket or an opened pseudo-terminal slave; both kinds share the same Send, Receive and
 * Purge. Exchange first drops anything already waiting, then writes the whole request and reads up
 * to the expected reply length before a deadline, so a short result means the time ran out, the
 * peer closed or the write failed. The free helpers build checksummed requests, check replies and
 * poll conditions against a deadline instead of sleeping for a fixed time.
 */
#include "sim/SimTestClient.h"

#include "link/Packet.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace kelvo::test {

using Clock = std::chrono::steady_clock;

// Any earlier descriptor is closed first, so one client can reconnect; a failed socket or connect
// leaves fd_ at -1 and returns false.
bool SimTestClient::ConnectTcp(uint16_t port) {
    Close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        Close();
        return false;
    }
    // TCP_NODELAY sends each short request at once rather than holding it back to coalesce with
    // later writes; the result of setsockopt is not checked.
    int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return true;
}

bool SimTestClient::OpenPty(const std::string& slavePath) {
    Close();
    fd_ = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0)
        return false;
    // Raw mode turns off echo, line editing and byte translation, so binary frames pass through
    // unchanged; the flush drops bytes queued before the open.
    termios t{};
    ::tcgetattr(fd_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd_, TCSANOW, &t);
    ::tcflush(fd_, TCIOFLUSH);
    return true;
}

void SimTestClient::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// Loops because write may accept only part of the buffer; EINTR retries, while any other error or
// a zero-byte write reports failure.
bool SimTestClient::Send(const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The remaining time is recomputed on every pass, so interrupted or empty polls never stretch the
// overall deadline; a read of 0 (peer closed) or an error ends early with whatever came.
Bytes SimTestClient::Receive(size_t count, std::chrono::milliseconds timeout) {
    Bytes out;
    auto deadline = Clock::now() + timeout;
    while (out.size() < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        uint8_t buffer[1024];
        // Reads no more than is still missing, so the bytes of a following reply stay queued for
        // the next call.
        ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - out.size()));
        if (n <= 0)
            break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

// Non-blocking drain: the zero poll timeout returns as soon as nothing is queued, and a read of 0
// or an error also stops it.
void SimTestClient::Purge() {
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return;
        uint8_t buffer[1024];
        if (::read(fd_, buffer, sizeof buffer) <= 0)
            return;
    }
}

Bytes SimTestClient::Exchange(const Bytes& request, size_t replyLength, std::chrono::milliseconds timeout) {
    // Dropping leftovers first keeps a late or trailing reply from an earlier exchange from being
    // read as this one's answer; an empty result means the write failed.
    Purge();
    if (!Send(request))
        return {};
    return Receive(replyLength, timeout);
}

// Polls in 50 ms slices and discards any data that arrives; only end of file, or a read error
// other than EINTR or EAGAIN, counts as closed.
bool SimTestClient::WaitForClose(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        uint8_t buffer[256];
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return true;
    }
    return false;
}

Bytes Request(uint8_t code, const Bytes& payload) {
    // Code, payload, then one trailing byte that SetCS fills in: code 'e' with payload {0, 0, 20}
    // gives a 5-byte buffer.
    Bytes r(payload.size() + 2, 0);
    r[0] = code;
    std::copy(payload.begin(), payload.end(), r.begin() + 1);
    SetCS(r.data(), r.size());
    return r;
}

bool ReplyOk(uint8_t code, const Bytes& reply) {
    return !reply.empty() && CheckCS(code, reply.data(), reply.size());
}

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// timeout; otherwise it is retried every 2 ms.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace kelvo::test
