/*
 * Relays TCP on loopback between clients and a target port, and can go silent. The constructor
 * binds a free port and starts Run, which does all the socket work on one thread. SetSilent and
 * the destructor change flags and write an eventfd so a blocked poll re-reads them. While silent,
 * only the eventfd is watched, so new connections wait in the listen backlog and data sits in
 * kernel buffers. When active, each readable side of a client–stand pair is copied to the other,
 * and a pair is dropped when either side ends.
 */
#include "support/SilentProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kelvo::test {

namespace {

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// The connect is blocking. On failure the socket is closed and -1 is returned, which makes Accept
// drop the client.
int ConnectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return fd;
    }
    if (fd >= 0)
        ::close(fd);
    return -1;
}

} // namespace

// Binds loopback port 0 and reads the chosen port back. On any failure it returns without starting
// the thread.
SilentProxy::SilentProxy(uint16_t targetPort) : target_(targetPort) {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (wake_ < 0 || listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listen_, 64) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread(&SilentProxy::Run, this);
}

SilentProxy::~SilentProxy() {
    // The thread is joined before pairs_ is closed, because Run also changes pairs_.
    stop_ = true;
    Wake();
    if (thread_.joinable())
        thread_.join();
    for (const auto& [client, stand] : pairs_) {
        ::close(client);
        ::close(stand);
    }
    if (listen_ >= 0)
        ::close(listen_);
    if (wake_ >= 0)
        ::close(wake_);
}

void SilentProxy::SetSilent(bool silent) {
    silent_ = silent;
    Wake();
}

void SilentProxy::Wake() {
    const uint64_t one = 1;
    if (wake_ >= 0)
        (void)!::write(wake_, &one, sizeof one);
}

void SilentProxy::Run() {
    while (!stop_) {
        // Taken once a round: what is watched and what is read must agree.
        const bool silent = silent_;
        // Entry 0 is the wake descriptor and entry 1 the listener. Pair i uses entries 2+2i
        // (client) and 3+2i (stand), so pair 1 sits at 4 and 5.
        std::vector<pollfd> watched{{wake_, POLLIN, 0}};
        // Silent: not a byte is read, so nothing is acknowledged beyond what
        // the kernel's buffers take, and nothing goes back.
        if (!silent) {
            watched.push_back({listen_, POLLIN, 0});
            for (const auto& [client, stand] : pairs_) {
                watched.push_back({client, POLLIN, 0});
                watched.push_back({stand, POLLIN, 0});
            }
        }
        if (::poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR)
            return;
        uint64_t drained = 0;
        (void)!::read(wake_, &drained, sizeof drained);
        if (silent || stop_)
            continue;
        // Only the pairs present when watched was built are checked, so the indices line up.
        const size_t watchedPairs = pairs_.size();
        std::vector<std::pair<int, int>> kept;
        for (size_t i = 0; i < watchedPairs; ++i) {
            const auto [client, stand] = pairs_[i];
            const short fromClient = watched[2 + 2 * i].revents;
            const short fromStand = watched[3 + 2 * i].revents;
            // A failed client side short-circuits, so the stand side is not read, and both sockets
            // are closed.
            const bool alive =
                (fromClient == 0 || Relay(client, stand)) && (fromStand == 0 || Relay(stand, client));
            if (alive) {
                kept.emplace_back(client, stand);
            } else {
                ::close(client);
                ::close(stand);
            }
        }
        pairs_ = std::move(kept);
        // After the pairs: a connection the client has given up on lets go of
        // the stand (which serves one at a time) before a new one reaches it.
        if (watched[1].revents != 0)
            Accept();
    }
}

void SilentProxy::Accept() {
    for (;;) {
        const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0)
            return;
        ++accepted_;
        // Made while silent and closed by the client since: nothing to relay.
        char peek = 0;
        // A peek returning 0 means the client has already shut down its side.
        if (::recv(client, &peek, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
            ::close(client);
            continue;
        }
        const int stand = ConnectTo(target_);
        if (stand < 0) {
            ::close(client);
            continue;
        }
        pairs_.emplace_back(client, stand);
    }
}

bool SilentProxy::Relay(int from, int to) {
    char buffer[4096];
    const ssize_t got = ::recv(from, buffer, sizeof buffer, MSG_DONTWAIT);
    // EAGAIN or EINTR with nothing read leaves got negative, so the send loop does not run and the
    // pair is kept.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
        return false;
    for (ssize_t sent = 0; sent < got;) {
        // MSG_NOSIGNAL turns a closed receiver into an error return instead of SIGPIPE. On EAGAIN
        // nothing is added and the send is retried.
        const ssize_t n = ::send(to, buffer + sent, static_cast<size_t>(got - sent), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        sent += n > 0 ? n : 0;
    }
    return true;
}

} // namespace kelvo::test
