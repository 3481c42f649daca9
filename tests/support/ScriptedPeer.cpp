/*
 * Implements the scripted test peer with one worker thread that owns the connection. Tcp or Pty
 * sets up the descriptors, and Start then launches Run. Test-thread calls lock mutex_, queue steps
 * or commands, bump the added_ or posted_ counters and write the eventfd. Run polls that eventfd
 * and the connection (or the listening socket), runs queued commands, and appends input to
 * pending_ and received_. Process then matches pending_ against the steps in order, sends or
 * schedules replies, and falls back to the responder. done_ and executed_ are raised as work
 * finishes, and changed_ is notified so the Wait methods can compare the counters.
 */
#include "support/ScriptedPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace kelvo::test {

namespace {

using Clock = std::chrono::steady_clock;

// Resetting to -1 makes a later call on the same variable do nothing, which is why Hangup and the
// destructor can both use it.
void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void SetNonBlocking(int fd) {
    // Adds O_NONBLOCK while keeping the other status flags.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

// Each byte becomes two uppercase hex digits, with single spaces between bytes: {0x0A} gives "0A",
// and an empty vector gives "".
std::string HexText(const Bytes& bytes) {
    std::string text;
    char buf[4];
    for (const uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        if (!text.empty())
            text.push_back(' ');
        text += buf;
    }
    return text;
}

std::unique_ptr<ScriptedPeer> ScriptedPeer::Tcp() {
    std::unique_ptr<ScriptedPeer> peer(new ScriptedPeer());
    // The socket is nonblocking so that accept4 in Accept returns instead of blocking when no
    // connection is waiting.
    peer->listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int one = 1;
    setsockopt(peer->listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The value-initialized sin_port is 0, so the kernel picks a free port, and getsockname reads
    // it back into address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (peer->listenFd_ < 0 || ::bind(peer->listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(peer->listenFd_, 4) != 0 ||
        getsockname(peer->listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("scripted peer: cannot listen on 127.0.0.1");
    peer->port_ = ntohs(address.sin_port);
    peer->Start();
    return peer;
}

std::unique_ptr<ScriptedPeer> ScriptedPeer::Pty() {
    std::unique_ptr<ScriptedPeer> peer(new ScriptedPeer());
    peer->pty_ = true;
    char name[256] = {};
    // openpty fills the master first: connFd_ is the master the peer talks on, and holdFd_ is the
    // slave whose name becomes devicePath_.
    if (openpty(&peer->connFd_, &peer->holdFd_, name, nullptr, nullptr) != 0)
        throw std::runtime_error("scripted peer: cannot open a pseudo-terminal");
    peer->devicePath_ = name;
    // Raw from the start, so nothing is echoed or translated even before the
    // link configures the line itself.
    termios tio{};
    tcgetattr(peer->holdFd_, &tio);
    cfmakeraw(&tio);
    tcsetattr(peer->holdFd_, TCSANOW, &tio);
    fcntl(peer->connFd_, F_SETFD, FD_CLOEXEC);
    fcntl(peer->holdFd_, F_SETFD, FD_CLOEXEC);
    // A nonblocking master lets ReadInput and SendNow see EAGAIN rather than stall the loop.
    SetNonBlocking(peer->connFd_);
    peer->Start();
    return peer;
}

void ScriptedPeer::Start() {
    // The factories call this only after every descriptor is set, because Run reads them without
    // the lock.
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
}

ScriptedPeer::~ScriptedPeer() {
    {
        // stop_ is set under the lock so Run's check sees it. Wake then breaks a blocked poll, and
        // the thread is joined before any descriptor it uses is closed.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    Wake();
    if (thread_.joinable())
        thread_.join();
    CloseFd(connFd_);
    CloseFd(holdFd_);
    CloseFd(listenFd_);
    CloseFd(wakeFd_);
}

void ScriptedPeer::Wake() {
    const uint64_t one = 1;
    // Each write adds to the eventfd counter, so several wakes before one poll are drained by a
    // single read in Run.
    [[maybe_unused]] auto w = ::write(wakeFd_, &one, sizeof one);
}

void ScriptedPeer::Add(PeerStep step) {
    {
        std::lock_guard lock(mutex_);
        steps_.push_back(std::move(step));
        ++added_;
    }
    Wake();
}

void ScriptedPeer::Expect(Bytes request, Bytes reply, std::chrono::milliseconds delay, bool closeAfter) {
    Add(PeerStep{std::move(request), std::move(reply), delay, closeAfter});
}

void ScriptedPeer::SetResponder(PeerResponder responder) {
    {
        std::lock_guard lock(mutex_);
        responder_ = std::move(responder);
    }
    Wake();
}

void ScriptedPeer::Post(Command command) {
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(std::move(command));
        ++posted_;
    }
    Wake();
}

void ScriptedPeer::Send(Bytes bytes) {
    Post({Command::kSend, std::move(bytes)});
}

void ScriptedPeer::Disconnect() {
    Post({Command::kDisconnect, {}});
}

bool ScriptedPeer::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // With no steps added, done_ already equals added_, so this returns true at once.
    return changed_.wait_for(lock, timeout, [this] { return done_ == added_; });
}

bool ScriptedPeer::WaitReceived(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

bool ScriptedPeer::WaitConnections(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return connections_ >= count; });
}

bool ScriptedPeer::WaitFlushed(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return executed_ == posted_ && done_ == added_; });
}

std::vector<std::string> ScriptedPeer::Errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

Bytes ScriptedPeer::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

int ScriptedPeer::Connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

void ScriptedPeer::Fail(std::string text) {
    std::lock_guard lock(mutex_);
    errors_.push_back(std::move(text));
}

// Returning -1 blocks poll until descriptor activity. Otherwise the wait runs until the scheduled
// reply is due, rounded up so poll does not wake just early (2.3 ms left gives 3), and an overdue
// reply gives 0. scheduled_ holds at most one entry, because TakeStep is only called while it is
// empty.
int ScriptedPeer::PollTimeoutMs() const {
    if (scheduled_.empty())
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(scheduled_.front().when - Clock::now());
    return static_cast<int>(std::max<long>(left.count(), 0));
}

void ScriptedPeer::Run() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_)
                return;
        }
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {-1, POLLIN, 0}};
        // The connection is watched while one is open, and otherwise the listening socket. A
        // hung-up pty leaves both at -1, so only the wake descriptor is polled.
        fds[1].fd = connFd_ >= 0 ? connFd_ : listenFd_;
        const int r = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, PollTimeoutMs());
        // A poll error other than an interruption ends the thread.
        if (r < 0 && errno != EINTR)
            return;
        if (fds[0].revents != 0) {
            // Draining the eventfd lets the next poll block again.
            uint64_t scrap = 0;
            [[maybe_unused]] auto n = ::read(wakeFd_, &scrap, sizeof scrap);
        }
        // Commands are run each round, before any input is read.
        RunCommands();
        if (fds[1].fd >= 0 && fds[1].revents != 0) {
            if (fds[1].fd == connFd_)
                ReadInput();
            else if (fds[1].fd == listenFd_ && connFd_ < 0)
                Accept();
        }
        // Process runs on every round, including poll time-outs, so delayed replies go out when
        // due.
        Process();
    }
}

void ScriptedPeer::RunCommands() {
    for (;;) {
        Command command;
        {
            std::lock_guard lock(mutex_);
            if (commands_.empty())
                return;
            command = std::move(commands_.front());
            commands_.pop_front();
        }
        // The lock is released while the command touches the descriptor. executed_ is counted only
        // afterwards, so WaitFlushed sees the command finished.
        if (command.kind == Command::kSend)
            SendNow(command.bytes);
        else
            Hangup();
        std::lock_guard lock(mutex_);
        ++executed_;
        changed_.notify_all();
    }
}

void ScriptedPeer::Accept() {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    const int one = 1;
    // TCP_NODELAY sends each short reply at once instead of holding it back to merge with later
    // writes.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    connFd_ = fd;
    std::lock_guard lock(mutex_);
    ++connections_;
    changed_.notify_all();
}

void ScriptedPeer::ReadInput() {
    uint8_t buf[4096];
    const ssize_t r = ::read(connFd_, buf, sizeof buf);
    if (r > 0) {
        // pending_ is consumed by the steps, while received_ keeps everything for the test thread.
        pending_.insert(pending_.end(), buf, buf + r);
        std::lock_guard lock(mutex_);
        received_.insert(received_.end(), buf, buf + r);
        changed_.notify_all();
    } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        Hangup();
    }
}

void ScriptedPeer::Hangup() {
    // A TCP peer goes back to accepting; a pseudo-terminal stays hung up.
    CloseFd(connFd_);
    // Clearing pending_ keeps a partial request from an old connection from being matched against
    // the next step.
    pending_.clear();
}

void ScriptedPeer::SendNow(const Bytes& bytes) {
    // Empty bytes with no connection are not an error.
    if (connFd_ < 0 && !bytes.empty())
        Fail("no connection to send " + HexText(bytes) + " on");
    size_t done = 0;
    // Partial writes are resumed from done. On EAGAIN the loop waits up to 100 ms for the
    // descriptor to be writable before retrying.
    while (connFd_ >= 0 && done < bytes.size()) {
        const ssize_t w = ::write(connFd_, bytes.data() + done, bytes.size() - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
        } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{connFd_, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            Fail("scripted peer: write failed");
            return;
        }
    }
}

void ScriptedPeer::Process() {
    // A due delayed reply is sent, followed by the hang-up if asked, and only then is its step
    // counted done.
    while (!scheduled_.empty() && scheduled_.front().when <= Clock::now()) {
        const Scheduled due = std::move(scheduled_.front());
        scheduled_.pop_front();
        SendNow(due.bytes);
        if (due.closeAfter)
            Hangup();
        StepDone();
    }
    // Steps answer in order: a late reply holds back the next step.
    while (scheduled_.empty() && TakeStep()) {
    }
}

bool ScriptedPeer::TakeStep() {
    PeerStep step;
    PeerResponder responder;
    bool scripted = false;
    {
        std::lock_guard lock(mutex_);
        if (!steps_.empty()) {
            // Waits until pending_ holds as many bytes as the expected request: with a 2-byte
            // request and 1 pending byte, this returns false.
            if (pending_.size() < steps_.front().expect.size())
                return false;
            step = std::move(steps_.front());
            steps_.pop_front();
            scripted = true;
        } else {
            // The responder is copied under the lock and called without it.
            responder = responder_;
        }
    }
    if (!scripted)
        return Respond(responder);
    const auto end = pending_.begin() + static_cast<long>(step.expect.size());
    const Bytes got(pending_.begin(), end);
    pending_.erase(pending_.begin(), end);
    // A mismatch still consumes the bytes and counts the step done, so WaitIdle does not wait on a
    // failed step.
    if (got != step.expect) {
        Fail("expected " + HexText(step.expect) + ", got " + HexText(got));
        StepDone();
        return true;
    }
    if (step.delay.count() > 0) {
        // Returning false stops Process from taking later steps until this reply is sent.
        scheduled_.push_back({Clock::now() + step.delay, std::move(step.reply), step.closeAfter});
        return false;
    }
    SendNow(step.reply);
    if (step.closeAfter)
        Hangup();
    StepDone();
    return true;
}

bool ScriptedPeer::Respond(const PeerResponder& responder) {
    if (!responder) {
        // With no responder, leftover bytes are recorded as an error and dropped.
        if (!pending_.empty())
            Fail("unexpected bytes: " + HexText(pending_));
        pending_.clear();
        return false;
    }
    Bytes reply;
    // The count the responder returns is capped at the pending size: a claim of 20 with 15 bytes
    // pending uses 15.
    const size_t used = pending_.empty() ? 0 : std::min(responder(pending_, reply), pending_.size());
    if (used == 0)
        return false;
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(used));
    SendNow(reply);
    return true;
}

void ScriptedPeer::StepDone() {
    std::lock_guard lock(mutex_);
    ++done_;
    changed_.notify_all();
}

} // namespace kelvo::test
