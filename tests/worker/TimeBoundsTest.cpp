// The time bounds of the link, checked where a wrong bound would show: the
// floors that let slow commands through, the answer time-out of a silent
// stand, and a stop request that must not wait out a TCP connect. Lower
// bounds are strict; upper bounds leave room for a loaded machine.
#include "worker/WorkerHarness.h"

#include "link/Packet.h"
#include "settings/Cp1251.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::PeerAction;
using Clock = std::chrono::steady_clock;

long long Ms(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// A reply of the stand's layout: the code, filler, the checksum.
Bytes ReplyOf(uint8_t code, size_t length) {
    Bytes reply(length - 1, 0x11);
    reply[0] = code;
    return test::Packet(reply);
}

struct FloorCase {
    const char* name;
    uint8_t code;
    size_t requestLength;
    size_t replyLength;
    int minTimeoutMs;
    bool answered; // the late reply is taken
};

void PrintTo(const FloorCase& c, std::ostream* os) {
    *os << c.name;
}

class ExchangeFloor : public ::testing::TestWithParam<FloorCase> {};

// With the shortest TimeOut (50 ms), a late reply comes in time only where a
// floor of 1000 ms raises the answer time-out. The reply comes 400 ms late
// where a floor should take it and 1500 ms late where none should, so a
// stalled peer or worker on a loaded machine has over half a second either way.
TEST_P(ExchangeFloor, LateReplyIsTakenOnlyUnderAFloor) {
    const FloorCase& c = GetParam();
    const auto late = c.answered ? 400ms : 1500ms;
    test::WorkerHarness h;
    h.peer.SetHandler([&c, late](const Bytes& r) { return PeerAction{ReplyOf(r[0], c.replyLength), late}; });
    ASSERT_TRUE(h.peer.ListenTcp());
    h.peer.Start();
    auto settings = h.TcpSettings();
    settings.timeoutMs = 50;
    ASSERT_TRUE(h.ConnectSuspended(settings));
    Bytes buffer(std::max(c.requestLength, c.replyLength), 0);
    buffer[0] = c.code;
    SetCS(buffer.data(), c.requestLength);
    const bool ok = h.worker->link->Exchange(buffer.data(), c.requestLength, buffer.data(), c.replyLength,
                                             c.minTimeoutMs);
    EXPECT_EQ(ok, c.answered);
    EXPECT_EQ(h.worker->link->lastResult, c.answered ? kExchangeOk : kExchangeNoReply);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ExchangeFloor,
    ::testing::Values(FloorCase{"ShortReplyKeepsTheTimeOut", 'i', 2, 6, 0, false},
                      FloorCase{"ReplyOver255BytesWaitsAtLeast1000ms", 'p', 4, 260, 0, true},
                      FloorCase{"MinimumOf1000msIsHonoured", 'b', 2, 3, 1000, true},
                      FloorCase{"MinimumBelowTheTimeOutChangesNothing", 'i', 2, 6, 20, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The stand sums the stored image's pages before it answers 'M', 'm' or
// 'X': 1.5 s here, with the default TimeOut of 200 ms.
TEST(StoredImageChecksum, StandSummingForOneAndAHalfSecondsStillAnswers) {
    test::WorkerHarness h;
    h.peer.SetHandler([](const Bytes& r) {
        if (r[0] == 'M' || r[0] == 'm' || r[0] == 'X')
            return PeerAction{test::Packet({r[0], 8, 0, 0x34, 0x12, 0x34, 0x12}), 1500ms};
        return test::DefaultAnswer(r);
    });
    ASSERT_TRUE(h.peer.ListenTcp());
    h.peer.Start();
    ASSERT_TRUE(h.ConnectSuspended(h.TcpSettings()));
    for (const int kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(h.OnWorkerSide([&] { return h.worker->QueryStoredChecksum(kind); }));
    }
    EXPECT_EQ(h.window.With("imagecs "), (std::vector<std::string>{"M 4660", "m 4660", "X 4660"}));
}

struct SilentCase {
    const char* name;
    bool tcp;
};

void PrintTo(const SilentCase& c, std::ostream* os) {
    *os << c.name;
}

class SilentStand : public ::testing::TestWithParam<SilentCase> {};

TEST_P(SilentStand, FailsAfterTheAnswerTimeOutAndNoLater) {
    constexpr int kTimeOutMs = 300;
    test::WorkerHarness h;
    h.peer.SetHandler([](const Bytes&) { return PeerAction{}; });
    if (GetParam().tcp) {
        ASSERT_TRUE(h.peer.ListenTcp());
    }
    WorkerSettings settings = h.TcpSettings();
    if (!GetParam().tcp) {
        ASSERT_TRUE(h.peer.OpenPty());
        h.dir.MakeDir("ports");
        std::filesystem::create_symlink(h.peer.SlavePath(), h.dir.File("ports/COM2"));
        settings.host.clear();
        settings.comPort = 2;
    }
    h.peer.Start();
    settings.timeoutMs = kTimeOutMs;
    h.worker = std::make_unique<TObdThread>(true, settings, h.calls);
    ASSERT_TRUE(h.worker->link->Open());
    ASSERT_TRUE(test::WaitUntil([&] { return h.worker->link->IsOpen(); }, 20s));
    uint8_t buffer[15];
    MakeShortRequest('S', buffer);
    const auto start = Clock::now();
    EXPECT_FALSE(h.worker->link->Exchange(buffer, 2, buffer, sizeof buffer, 0));
    const long long elapsed = Ms(Clock::now() - start);
    EXPECT_EQ(h.worker->link->lastResult, kExchangeNoReply);
    EXPECT_GE(elapsed, kTimeOutMs) << "gave up before the stand's time was up";
    EXPECT_LT(elapsed, kTimeOutMs + 2000) << "waited on after the answer time-out";
}

INSTANTIATE_TEST_SUITE_P(Links, SilentStand,
                         ::testing::Values(SilentCase{"Tcp", true}, SilentCase{"Serial", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A listening socket whose queue of finished connections is full: the
// kernel drops the next connect's SYN, so that connect hangs unanswered.
class StuckListener {
public:
    StuckListener() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listen_, 0) != 0)
            return;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        for (int& fd : fillers_) {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), length);
        }
    }
    ~StuckListener() {
        for (int fd : fillers_)
            ::close(fd);
        ::close(listen_);
    }
    uint16_t Port() const { return port_; }

private:
    int listen_ = -1;
    int fillers_[2] = {-1, -1};
    uint16_t port_ = 0;
};

TEST(StopRequest, EndsATcpConnectWaitAtOnce) {
    test::WorkerHarness h;
    StuckListener stuck;
    ASSERT_NE(stuck.Port(), 0);
    auto settings = h.TcpSettings();
    settings.tcpPort = stuck.Port();
    settings.debug = true;
    h.StartWorker(settings);
    // The connect has started once the link says so; the worker then waits
    // for it for 3 s.
    const auto connecting = [&] {
        return Cp1251ToUtf8(h.dir.ReadFile("Kelvo.log")).find("TCP: Открывание...") != std::string::npos;
    };
    // The log wakes nobody: look again every 20 ms.
    for (int i = 0; i < 1000 && !h.Serve(connecting, 20ms); ++i) {
    }
    ASSERT_TRUE(connecting());
    const auto start = Clock::now();
    StopWorker(h.worker);
    EXPECT_LT(Ms(Clock::now() - start), 2000) << "the stop waited for the connect";
    EXPECT_EQ(h.window.Count("status0 Порт: OK..."), 0u) << "the connect must not have finished";
}

} // namespace
} // namespace kelvo
