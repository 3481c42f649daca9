// Request/reply exchanges against a scripted stand over loopback TCP and over
// a pseudo-terminal mapped as a serial port: the same rules on both.
#include "LinkTestSupport.h"

#include "link/Packet.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The status request; Status() always expects a 15-byte reply to it.
const Bytes kStatusRequest = {0x53, 0xAD};

// Each test runs once over TCP and once over a pseudo-terminal. LinkRig pairs the COMTCP link with
// a ScriptedPeer that answers according to its Expect calls.
class ExchangeTest : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override {
        rig = std::make_unique<LinkRig>(GetParam());
        ASSERT_TRUE(rig->Open());
        // Long enough for a loaded machine to answer every exchange in time;
        // the tests of the time-out itself set their own.
        link().timeoutMs = 2000;
    }
    // Waits for the peer to go idle and turns every error the peer recorded into a failure. A
    // wrong request then fails the test even if the link's own result looked right.
    void TearDown() override {
        if (rig) {
            EXPECT_TRUE(rig->peer->WaitIdle());
            for (const auto& e : rig->peer->Errors())
                ADD_FAILURE() << "peer: " << e;
        }
    }

    COMTCP& link() { return *rig->link; }
    ScriptedPeer& peer() { return *rig->peer; }
    bool IsSerial() const { return GetParam() == Transport::kPty; }

    // Waits until the link sees count bytes waiting.
    bool WaitAvailable(int count) {
        // Polls until Available reports at least count bytes, so a test acts only after the peer's
        // bytes have reached the link.
        return WaitUntil([&] {
            int n = 0;
            return link().Available(n) && n >= count;
        });
    }

    // Sends the status request and returns the 15-byte buffer the reply fills. The Exchange result
    // is left for lastResult.
    Bytes Status() {
        Bytes reply(15);
        link().Exchange(kStatusRequest.data(), 2, reply.data(), reply.size());
        return reply;
    }

    std::unique_ptr<LinkRig> rig;
};

TEST_P(ExchangeTest, StatusExchangeDeliversTheReply) {
    const Bytes reply = StatusReply(0x10);
    peer().Expect(kStatusRequest, reply);
    EXPECT_EQ(Status(), reply);
    EXPECT_EQ(link().lastResult, kExchangeOk);
    EXPECT_FALSE(link().linkBroken);
}

// The log shows the buffer reset, the request and reply lengths, and the sent and received bytes.
// Only the serial transport adds a line before the received bytes.
TEST_P(ExchangeTest, ProtocolLogOfOneExchangeHoldsExactlyItsLines) {
    const Bytes reply = StatusReply(0x22);
    peer().Expect(kStatusRequest, reply);
    rig->ClearLog();
    ASSERT_EQ(Status(), reply);

    std::vector<std::string> expected = {"Сброс буферов приема/передачи...",
                                         "Посылаем запрос длиной: 2, ждем в ответ 15 байтов...",
                                         "Передача блока..."};
    for (const auto& line : SentLines(kStatusRequest))
        expected.push_back(line);
    expected.push_back("Прием блока...");
    if (IsSerial())
        expected.push_back("Получено...");
    for (const auto& line : ReceivedLines(reply))
        expected.push_back(line);
    expected.push_back("Получен правильный ответ...");
    EXPECT_EQ(rig->LogTexts(), expected);
}

// The 3 request bytes are sent from the same 5-byte buffer the reply fills, so sending must finish
// before the reply is written.
TEST_P(ExchangeTest, RequestAndReplyMayShareOneBuffer) {
    const Bytes reply = MakePacket('v', 5, 0x31);
    peer().Expect({0x76, 0x0E, 0x7C}, reply);
    uint8_t buffer[5] = {0x76, 0x0E, 0x7C, 0, 0};
    ASSERT_TRUE(link().Exchange(buffer, 3, buffer, 5));
    EXPECT_EQ(Bytes(buffer, buffer + 5), reply);
    EXPECT_TRUE(CheckCS('v', buffer, 5));
}

// The reply, delayed 300 ms, misses the 50 ms time-out. Once its 15 bytes sit at the link, the
// next exchange must discard them before sending, or Status would return the stale reply.
TEST_P(ExchangeTest, LateReplyIsPurgedBeforeTheNextRequest) {
    link().timeoutMs = 50;
    const Bytes late = StatusReply(0x01);
    peer().Expect(kStatusRequest, late, 300ms);
    Bytes reply(15);
    EXPECT_FALSE(link().Exchange(kStatusRequest.data(), 2, reply.data(), reply.size()));
    EXPECT_EQ(link().lastResult, kExchangeNoReply);

    ASSERT_TRUE(peer().WaitIdle());
    ASSERT_TRUE(WaitAvailable(15)) << "the late reply never reached the link";
    const Bytes fresh = StatusReply(0x77);
    peer().Expect(kStatusRequest, fresh);
    EXPECT_EQ(Status(), fresh);
    EXPECT_EQ(link().lastResult, kExchangeOk);
}

// Unsolicited bytes already queued must likewise be dropped before the request goes out.
TEST_P(ExchangeTest, StrayBytesAreDiscardedBeforeTheRequest) {
    peer().Send({0xAA, 0xBB});
    ASSERT_TRUE(WaitAvailable(2));
    const Bytes reply = StatusReply(0x05);
    peer().Expect(kStatusRequest, reply);
    EXPECT_EQ(Status(), reply);
}

// With 14 of 15 bytes, the exchange waits the full 150 ms and ends in NoReply without marking the
// link broken.
TEST_P(ExchangeTest, ReplyOneByteShortEndsInNoReplyAfterTheTimeout) {
    link().timeoutMs = 150;
    Bytes shortReply = StatusReply(0x44);
    shortReply.pop_back();
    peer().Expect(kStatusRequest, shortReply);
    rig->ClearLog();
    Bytes reply(15);
    const auto start = Clock::now();
    EXPECT_FALSE(link().Exchange(kStatusRequest.data(), 2, reply.data(), reply.size()));
    EXPECT_GE(Clock::now() - start, 150ms);
    EXPECT_EQ(link().lastResult, kExchangeNoReply);
    EXPECT_FALSE(link().linkBroken);
    const auto lines = rig->LogTexts();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Не удалось принять...");
    EXPECT_EQ(lines.back(), "Нет ответа");
    // The 14 bytes were counted, never read.
    int waiting = 0;
    EXPECT_TRUE(link().Available(waiting));
    EXPECT_EQ(waiting, 14);
}

// The peer closing, either mid wait or after 3 bytes, must end the exchange well before the 5000
// ms time-out and set linkBroken. Each case opens a fresh rig.
TEST_P(ExchangeTest, PeerHangingUpBreaksTheLinkWithoutWaitingOutTheTimeout) {
    const struct {
        const char* name;
        Bytes part; // what comes before the hang-up
        std::chrono::milliseconds delay;
    } cases[] = {
        {"mid wait", {}, 50ms},
        {"after part of the reply", {0x53, 0x01, 0x02}, 0ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rig = std::make_unique<LinkRig>(GetParam());
        ASSERT_TRUE(rig->Open());
        link().timeoutMs = 5000;
        peer().Expect(kStatusRequest, c.part, c.delay, true);
        Bytes reply(15);
        const auto start = Clock::now();
        EXPECT_FALSE(link().Exchange(kStatusRequest.data(), 2, reply.data(), reply.size()));
        EXPECT_LT(Clock::now() - start, 5000ms) << "waited out the time-out on a dead line";
        EXPECT_EQ(link().lastResult, kExchangeNoReply);
        EXPECT_TRUE(link().linkBroken);
        EXPECT_TRUE(peer().WaitIdle());
        for (const auto& e : peer().Errors())
            ADD_FAILURE() << "peer: " << e;
    }
}

// Packets of 260 bytes go both ways. CheckCS confirms that the received page arrived with valid
// check bytes.
TEST_P(ExchangeTest, PageWriteAndPageReadExchangeLongPackets) {
    const Bytes write = MakePacket('P', 260, 0x09);
    const Bytes ack = MakePacket('P', 4, 0x00);
    peer().Expect(write, ack);
    Bytes reply(4);
    ASSERT_TRUE(link().Exchange(write.data(), write.size(), reply.data(), reply.size()));
    EXPECT_EQ(reply, ack);

    const Bytes read = MakePacket('p', 4, 0x02);
    const Bytes page = MakePacket('p', 260, 0x5A);
    peer().Expect(read, page);
    Bytes got(260);
    ASSERT_TRUE(link().Exchange(read.data(), read.size(), got.data(), got.size()));
    EXPECT_EQ(got, page);
    EXPECT_TRUE(CheckCS('p', got.data(), got.size()));
}

// Parts of 100, 200 and 90 bytes arrive with 40 ms gaps. Exchange, given 1000 ms, must keep
// reading until all 390 are in.
TEST_P(ExchangeTest, LongReplyArrivingInPiecesIsAwaitedWhole) {
    // The reply comes in three parts spread over the wait.
    const Bytes read = MakePacket('r', 5, 0x01);
    const Bytes page = MakePacket('r', 390, 0x33);
    peer().Expect(read, Bytes(page.begin(), page.begin() + 100), 0ms);
    peer().Expect({}, Bytes(page.begin() + 100, page.begin() + 300), 40ms);
    peer().Expect({}, Bytes(page.begin() + 300, page.end()), 40ms);
    Bytes got(390);
    ASSERT_TRUE(link().Exchange(read.data(), read.size(), got.data(), got.size(), 1000));
    EXPECT_EQ(got, page);
}

// With only 3 of 5 bytes queued, WaitFor times out after logging one line and consumes nothing.
TEST_P(ExchangeTest, WaitForTimesOutAndLeavesThePartialReplyQueued) {
    peer().Send({1, 2, 3});
    ASSERT_TRUE(WaitAvailable(3));
    rig->ClearLog();
    EXPECT_FALSE(link().WaitFor(5, 30));
    EXPECT_EQ(rig->LogTexts(), std::vector<std::string>{"Не удалось принять..."});
    int waiting = 0;
    EXPECT_TRUE(link().Available(waiting));
    EXPECT_EQ(waiting, 3);
}

// A zero or negative wait still checks once, so bytes already queued satisfy it.
TEST_P(ExchangeTest, WaitForChecksOnceEvenWithoutTime) {
    peer().Send({1, 2, 3});
    ASSERT_TRUE(WaitAvailable(3));
    EXPECT_TRUE(link().WaitFor(3, 0));
    EXPECT_TRUE(link().WaitFor(3, -10));
}

// After Close, Exchange fails at sending. Available returns false, sets count to 0, and logs a
// "not open" line that depends on the transport.
TEST_P(ExchangeTest, ClosedLinkCannotSend) {
    link().Close();
    rig->ClearLog();
    Bytes reply(15);
    EXPECT_FALSE(link().Exchange(kStatusRequest.data(), 2, reply.data(), reply.size()));
    EXPECT_EQ(link().lastResult, kExchangeSendFailed);
    const auto lines = rig->LogTexts();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Не удаётся послать данные...");
    int count = 5;
    EXPECT_FALSE(link().Available(count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(rig->LogTexts().back(), IsSerial() ? "COM Порт не открыт..." : "Tcp не открыт...");
}

// The instantiated tests end in Tcp or Pty.
INSTANTIATE_TEST_SUITE_P(Link, ExchangeTest, ::testing::Values(Transport::kTcp, Transport::kPty),
                         [](const auto& info) { return info.param == Transport::kTcp ? "Tcp" : "Pty"; });

} // namespace
} // namespace kelvo::test
