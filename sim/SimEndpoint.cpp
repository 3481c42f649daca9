#include "SimEndpoint.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace kelvo {

namespace {

bool Fail(std::string* error, const std::string& what) {
    if (error)
        *error = what + ": " + std::strerror(errno);
    return false;
}

void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool SetNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// A fresh pseudo-terminal cooks its input and echoes it; the stand's line
// carries raw bytes both ways.
bool MakeRaw(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B115200);
    ::cfsetospeed(&t, B115200);
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

} // namespace

bool SimEndpoint::OpenTcp(const std::string& host, uint16_t port, std::string* error) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        if (error)
            *error = "not an IPv4 address: " + host;
        return false;
    }
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return Fail(error, "socket");
    int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 4) != 0) {
        bool r = Fail(error, host + ":" + std::to_string(port));
        CloseFd(listenFd_);
        return r;
    }
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    return true;
}

bool SimEndpoint::OpenPty(const std::string& linkPath, std::string* error) {
    // Plugged back, an adapter comes up under another name as often as not
    // (ttyUSB0 becomes ttyUSB1): hold the old name while taking a new one.
    const std::string previous = slavePath_;
    masterFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (masterFd_ < 0)
        return Fail(error, "posix_openpt");
    char name[PATH_MAX];
    if (::ptsname_r(masterFd_, name, sizeof name) == 0 && name == previous) {
        const int holdingOldName = masterFd_;
        masterFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::close(holdingOldName);
        if (masterFd_ < 0)
            return Fail(error, "posix_openpt");
    }
    if (::grantpt(masterFd_) != 0 || ::unlockpt(masterFd_) != 0 ||
        ::ptsname_r(masterFd_, name, sizeof name) != 0) {
        bool r = Fail(error, "pseudo-terminal");
        Close();
        return r;
    }
    slavePath_ = name;
    // Holding the slave open keeps the master from reporting a hang-up (and
    // poll() from spinning) whenever no client has the port open.
    slaveHoldFd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveHoldFd_ < 0 || !MakeRaw(slaveHoldFd_) || !SetNonBlocking(masterFd_)) {
        bool r = Fail(error, slavePath_);
        Close();
        return r;
    }
    if (!linkPath.empty()) {
        struct stat st;
        if (::lstat(linkPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            ::unlink(linkPath.c_str());
        if (::symlink(name, linkPath.c_str()) != 0) {
            bool r = Fail(error, "symlink " + linkPath);
            Close();
            return r;
        }
        linkPath_ = linkPath;
    }
    return true;
}

void SimEndpoint::RemoveLink() {
    if (linkPath_.empty())
        return;
    char target[PATH_MAX];
    ssize_t n = ::readlink(linkPath_.c_str(), target, sizeof target - 1);
    if (n >= 0 && std::string(target, static_cast<size_t>(n)) == slavePath_)
        ::unlink(linkPath_.c_str());
    linkPath_.clear();
}

void SimEndpoint::Close() {
    RemoveLink();
    CloseFd(clientFd_);
    CloseFd(listenFd_);
    CloseFd(slaveHoldFd_);
    CloseFd(masterFd_);
}

SimEndpoint::Accepted SimEndpoint::Accept() {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return Accepted::None;
    if (clientFd_ >= 0) {
        ::close(fd);
        return Accepted::Refused;
    }
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // As a converter serving one client at a time must: a client that
    // vanished without a word is given up within seconds, or nobody else
    // could ever connect again.
    const int idle = 2, interval = 1, probes = 3;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    clientFd_ = fd;
    return Accepted::Served;
}

void SimEndpoint::DropClient(bool reset) {
    if (reset && clientFd_ >= 0) {
        // Lingering zero seconds makes close() send RST: a converter that reboots.
        linger abort{1, 0};
        ::setsockopt(clientFd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    CloseFd(clientFd_);
}

size_t SimEndpoint::Readable() const {
    int count = 0;
    const int fd = IoFd();
    if (fd < 0 || ::ioctl(fd, FIONREAD, &count) != 0 || count < 0)
        return 0;
    return static_cast<size_t>(count);
}

ssize_t SimEndpoint::Read(uint8_t* buffer, size_t size) {
    int fd = IoFd();
    if (fd < 0)
        return -1;
    return ::read(fd, buffer, size);
}

ssize_t SimEndpoint::Write(const uint8_t* data, size_t size) {
    if (IsPty())
        return ::write(masterFd_, data, size);
    if (clientFd_ < 0)
        return -1;
    return ::send(clientFd_, data, size, MSG_NOSIGNAL);
}

} // namespace kelvo
