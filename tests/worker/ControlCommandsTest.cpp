// The stand's control and measurement commands, each against a scripted
// stand over loopback TCP: the request bytes it sends, the reply it gets and
// what reaches the window.
#include "worker/WorkerHarness.h"

#include "link/Packet.h"
#include "settings/Cp1251.h"

#include <gtest/gtest.h>

#include <functional>

namespace kelvo {
namespace {

using namespace std::chrono_literals;

using test::Bytes;
using test::Packet;
using test::PeerAction;
using Events = std::vector<std::string>;

// One command checked end to end. run calls it on the worker and request is the exact byte string
// the peer must receive. answer is the peer's reply, where no reply bytes mean silence. result is
// the expected return and events the window messages in order.
struct CommandCase {
    const char* name;
    std::function<bool(TObdThread&)> run;
    Bytes request;
    PeerAction answer;
    bool result;
    Events events;
};

Bytes ImeiReply(const std::string& fifteen) {
    Bytes reply{'J'};
    for (char c : fifteen)
        reply.push_back(static_cast<uint8_t>(c));
    reply.push_back(0);
    return Packet(reply);
}

class ControlCommands : public ::testing::Test {
protected:
    static constexpr int kAnswerMs = 3000;
    static constexpr int kSilentMs = 50;

    void SetUp() override {
        ASSERT_TRUE(h.peer.ListenTcp());
        h.peer.Start();
        auto settings = h.TcpSettings();
        settings.timeoutMs = kAnswerMs;
        settings.debug = true;
        ASSERT_TRUE(h.ConnectSuspended(settings));
    }

    void Check(const CommandCase& c) {
        SCOPED_TRACE(c.name);
        // The handler ignores what it receives and gives the case's answer every time.
        h.peer.SetHandler([a = c.answer](const Bytes&) { return a; });
        // A stand that stays silent fails whatever the time-out, so a short
        // one keeps those cases quick; a stand that answers gets a time-out
        // that outlasts a loaded machine.
        h.worker->link->timeoutMs = c.answer.reply.empty() ? kSilentMs : kAnswerMs;
        h.window.events.clear();
        const size_t before = h.peer.Requests().size();
        // Counting only requests that start with this command's code lets the wait below find the
        // new one, even if the peer records it after the worker has returned.
        const size_t sameCode = h.peer.Requests(c.request.at(0)).size();
        const bool result = h.OnWorkerSide([&] { return c.run(*h.worker); });
        EXPECT_EQ(result, c.result);
        // The request reaches the peer even when no reply comes back.
        ASSERT_TRUE(h.peer.WaitForRequests(c.request.at(0), sameCode + 1, 10s));
        const auto requests = h.peer.Requests();
        // Exactly one new request is allowed, so a failing command is not retried within the call.
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(test::Hex(requests.back().bytes.data(), requests.back().bytes.size()),
                  test::Hex(c.request.data(), c.request.size()));
        EXPECT_EQ(h.window.events, c.events);
    }

    // Kelvo.log is Windows-1251 on disk; converting it lets the tests search it with UTF-8
    // literals.
    std::string ProtocolLog() { return Cp1251ToUtf8(h.dir.ReadFile("Kelvo.log")); }

    test::WorkerHarness h;
};

// kHAck sums to 0x100 and kBadAck to 0x82. The cases show an ack passes when its two bytes sum to
// a multiple of 256, whatever its letter: {0x00, 0x00} is accepted for 'H' and {0x41, 0xBF} for
// 'u'.
const Bytes kHAck{0x48, 0xB8};
const Bytes kBadAck{0x41, 0x41};

TEST_F(ControlCommands, AcknowledgedCommands) {
    // Hand-written requests end in the byte that makes the whole sum a multiple of 256, with the
    // argument in between. For example 0x48 + 0x01 + 0xB7 = 0x100, and 0x75 + 0xC9 + 0xC2 = 0x200
    // with 201 as 0xC9. Only 'H' reports success to the window; 'u' and 's' succeed silently.
    const CommandCase cases[] = {
        {"200 Hz on",
         [](TObdThread& w) { return w.Set200Hz(true); },
         {0x48, 0x01, 0xB7},
         {kHAck},
         true,
         {"debug Команда 'H'... OK"}},
        {"200 Hz off",
         [](TObdThread& w) { return w.Set200Hz(false); },
         {0x48, 0x00, 0xB8},
         {{0x00, 0x00}},
         true,
         {"debug Команда 'H'... OK"}},
        {"200 Hz bad ack",
         [](TObdThread& w) { return w.Set200Hz(true); },
         {0x48, 0x01, 0xB7},
         {kBadAck},
         false,
         {"debug Ошибка в ответе команды 'H'..."}},
        {"200 Hz silent",
         [](TObdThread& w) { return w.Set200Hz(true); },
         {0x48, 0x01, 0xB7},
         {},
         false,
         {"debug Не удалось выполнить команду 'H'..."}},
        {"U12 on", [](TObdThread& w) { return w.SetU12(201); }, {0x75, 0xC9, 0xC2}, {{0x41, 0xBF}}, true, {}},
        {"U12 bad ack",
         [](TObdThread& w) { return w.SetU12(0); },
         {0x75, 0x00, 0x8B},
         {kBadAck},
         false,
         {"debug Ошибка в ответе команды 'u'..."}},
        {"U12 silent",
         [](TObdThread& w) { return w.SetU12(109); },
         Packet({0x75, 109}),
         {},
         false,
         {"debug Не удалось выполнить команду 'u'..."}},
        {"s 255", [](TObdThread& w) { return w.SendS(255); }, {0x73, 0xFF, 0x8E}, {{0x73, 0x8D}}, true, {}},
        {"s bad ack",
         [](TObdThread& w) { return w.SendS(255); },
         {0x73, 0xFF, 0x8E},
         {kBadAck},
         false,
         {"debug Ошибка в ответе команды 's'..."}},
        {"s silent",
         [](TObdThread& w) { return w.SendS(1); },
         Packet({0x73, 1}),
         {},
         false,
         {"debug Не удалось выполнить команду 's'..."}},
    };
    for (const auto& c : cases)
        Check(c);
}

TEST_F(ControlCommands, AdcReadings) {
    // The reading is bytes 2 and 3, low byte first, and byte 1 is not used (0x77 still gives
    // 1023). U = reading × 3.3 / 1024, so 512 gives 1.65 and 600 gives 1.933, shown as 1.93.
    // Channels 14 and 7 add a value at twice U, 20 a scaled value of its own, 31 a note and 3
    // nothing more.
    const CommandCase cases[] = {
        {"channel 14",
         [](TObdThread& w) { return w.ReadAdc(14); },
         {0x76, 0x0E, 0x7C},
         {Packet({'v', 0, 0x00, 0x02})},
         true,
         {"debug ADC[14]=0x0200 (512)", "debug U=1.65 [В]", "debug U5=3.30 [В]"}},
        {"channel 20 full scale",
         [](TObdThread& w) { return w.ReadAdc(20); },
         Packet({0x76, 20}),
         {Packet({'v', 0x77, 0xFF, 0x03})},
         true,
         {"debug ADC[20]=0x03FF (1023)", "debug U=3.30 [В]", "debug U12=13.29 [В]"}},
        {"channel 7",
         [](TObdThread& w) { return w.ReadAdc(7); },
         Packet({0x76, 7}),
         {Packet({'v', 0, 0x58, 0x02})},
         true,
         {"debug ADC[7]=0x0258 (600)", "debug U=1.93 [В]", "debug U3=3.87 [В]"}},
        {"channel 31",
         [](TObdThread& w) { return w.ReadAdc(31); },
         Packet({0x76, 31}),
         {Packet({'v', 0, 0x7B, 0x02})},
         true,
         {"debug ADC[31]=0x027B (635)", "debug U=2.05 [В]",
          "debug Канал 31 - источник опорного напряжения 2.048 [В]"}},
        {"channel 3",
         [](TObdThread& w) { return w.ReadAdc(3); },
         Packet({0x76, 3}),
         {Packet({'v', 0, 0x64, 0x00})},
         true,
         {"debug ADC[3]=0x0064 (100)", "debug U=0.32 [В]"}},
        {"reply of another command",
         [](TObdThread& w) { return w.ReadAdc(3); },
         Packet({0x76, 3}),
         {Packet({'V', 0, 0x64, 0x00})},
         false,
         {"debug Ошибка в ответе команды 'v'..."}},
        {"reply one byte short",
         [](TObdThread& w) { return w.ReadAdc(3); },
         Packet({0x76, 3}),
         {Bytes{'v', 0, 0x64, 0x00}},
         false,
         {"debug Не удалось выполнить команду 'v'..."}},
    };
    // In the last two cases, a 'V' reply with a valid checksum is rejected for its letter. A reply
    // missing its final byte leaves the worker waiting until the time-out, which reports the
    // command as not done rather than wrongly answered.
    for (const auto& c : cases)
        Check(c);
}

TEST_F(ControlCommands, AdcUsesTheGivenDecimalSeparator) {
    // Only the written voltages change; the raw reading line stays the same.
    h.worker->decimalSeparator = ",";
    Check({"comma",
           [](TObdThread& w) { return w.ReadAdc(20); },
           Packet({0x76, 20}),
           {Packet({'v', 0, 0xFF, 0x03})},
           true,
           {"debug ADC[20]=0x03FF (1023)", "debug U=3,30 [В]", "debug U12=13,29 [В]"}});
}

TEST_F(ControlCommands, Currents) {
    const CommandCase cases[] = {
        {"currents",
         [](TObdThread& w) { return w.ReadCurrents(); },
         {0x69, 0x97},
         {Packet({'i', 0xD2, 0x04, 0x38, 0x00})},
         true,
         {"debug I=1234", "debug I0=56"}},
        {"bad CS",
         [](TObdThread& w) { return w.ReadCurrents(); },
         {0x69, 0x97},
         {Bytes{'i', 0xD2, 0x04, 0x38, 0x00, 0x00}},
         false,
         {"debug Ошибка в ответе команды 'i'..."}},
        {"silent",
         [](TObdThread& w) { return w.ReadCurrents(); },
         {0x69, 0x97},
         {},
         false,
         {"debug Не удалось выполнить команду 'i'..."}},
    };
    for (const auto& c : cases)
        Check(c);
}

TEST_F(ControlCommands, ImeiDigitsAsValuesOrCharacters) {
    Bytes values{'J'};
    // Digit i is (i × 7) mod 10, giving 0, 7, 4, 1, 8 and so on, the same number as the characters
    // case. Raw values 0 to 9 and ASCII digits therefore read alike.
    for (int i = 0; i < 15; ++i)
        values.push_back(static_cast<uint8_t>((i * 7) % 10));
    values.push_back(0);
    const CommandCase cases[] = {
        {"characters",
         [](TObdThread& w) { return w.ReadImei(); },
         {0x4A, 0xB6},
         {ImeiReply("074185296307418")},
         true,
         {"debug IMEI=074185296307418", "imei 074185296307418"}},
        {"values",
         [](TObdThread& w) { return w.ReadImei(); },
         {0x4A, 0xB6},
         {Packet(values)},
         true,
         {"debug IMEI=074185296307418", "imei 074185296307418"}},
    };
    for (const auto& c : cases)
        Check(c);
}

TEST_F(ControlCommands, FailedImeiLeavesItZeroAndTheWindowAlone) {
    Check({"first",
           [](TObdThread& w) { return w.ReadImei(); },
           {0x4A, 0xB6},
           {ImeiReply("356938035643809")},
           true,
           {"debug IMEI=356938035643809", "imei 356938035643809"}});
    Bytes bad = ImeiReply("356938035643809");
    // Flipping the low bit of the last byte breaks only the checksum.
    bad.back() ^= 1;
    Check({"bad CS",
           [](TObdThread& w) { return w.ReadImei(); },
           {0x4A, 0xB6},
           {bad},
           false,
           {"debug Ошибка в ответе команды 'J'..."}});
    // The earlier good IMEI does not survive: a failed read leaves all 16 bytes zero, which
    // ImeiText shows as fifteen '0' characters. Neither failure sends an "imei" event.
    EXPECT_EQ(h.worker->imei, (std::array<uint8_t, 16>{}));
    Check({"silent",
           [](TObdThread& w) { return w.ReadImei(); },
           {0x4A, 0xB6},
           {},
           false,
           {"debug Не удалось выполнить команду 'J'..."}});
    EXPECT_EQ(h.worker->ImeiText(), "000000000000000");
}

TEST_F(ControlCommands, BoardTextFetch) {
    // A '$' reply is 11 bytes: letter, count, eight more bytes and the closing byte. The whole
    // packet, not just its text, goes to uartRecord and to the window as hex, even with a count of
    // 0.
    const Bytes text = Packet({'$', 3, 'o', 'k', '\r', 0, 0, 0, 0, 0});
    Check({"three characters",
           [](TObdThread& w) { return w.FetchBoardText(); },
           {0x24, 0xDC},
           {text},
           true,
           {"uart " + test::Hex(text.data(), text.size())}});
    EXPECT_EQ(test::Hex(h.worker->uartRecord.data(), 11), test::Hex(text.data(), text.size()));
    const Bytes empty = Packet({'$', 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Check({"no characters",
           [](TObdThread& w) { return w.FetchBoardText(); },
           {0x24, 0xDC},
           {empty},
           true,
           {"uart " + test::Hex(empty.data(), empty.size())}});
    Bytes bad = text;
    bad.back() ^= 0x10;
    // A bad reply goes to the protocol log only.
    Check({"bad CS", [](TObdThread& w) { return w.FetchBoardText(); }, {0x24, 0xDC}, {bad}, false, {}});
    Check({"silent", [](TObdThread& w) { return w.FetchBoardText(); }, {0x24, 0xDC}, {}, false, {}});
    EXPECT_NE(ProtocolLog().find("Стенд: Ошибка $"), std::string::npos);
}

TEST_F(ControlCommands, BoardTextSend) {
    uint8_t text[16] = {'a', 't', '$', 'r', 'p', 'r', 'd', ';'};
    Bytes request{'@'};
    request.insert(request.end(), text, text + 16);
    request = Packet(request);
    // The request is one '@', the 16 text bytes and one closing byte; all 16 go out even though
    // only eight are set.
    ASSERT_EQ(request.size(), 18u);
    auto send = [&text](TObdThread& w) { return w.SendBoardText(text); };
    Check({"acknowledged", send, request, {{0x40, 0xC0}}, true, {"writedone"}});
    Check({"bad ack", send, request, {kBadAck}, false, {"debug Послать в UART: Ошибка CS"}});
    Check({"silent", send, request, {}, false, {"debug Послать в UART: Ошибка обмена"}});
    const std::string log = ProtocolLog();
    EXPECT_NE(log.find("Послать в UART: Ошибка CS"), std::string::npos);
    EXPECT_NE(log.find("Послать в UART: Ошибка обмена"), std::string::npos);
}

TEST_F(ControlCommands, At25TransferKeepsByteZeroAndTakesTheClockedBackBytes) {
    uint8_t bytes[4] = {0x9F, 0xFF, 0xFF, 0xFF};
    auto transfer = [&bytes](TObdThread& w) { return w.At25Transfer(bytes, 4); };
    // Reply byte 2 (0xEE) came back while byte 0 went out and is dropped. Byte 0 keeps 0x9F, and
    // bytes 1 to 3 take 0x1F, 0x47 and 0x01 from reply bytes 3 to 5.
    Check({"identification",
           transfer,
           Packet({'A', 4, 0x9F, 0xFF, 0xFF, 0xFF}),
           {Packet({'A', 0, 0xEE, 0x1F, 0x47, 0x01})},
           true,
           {}});
    EXPECT_EQ(test::Hex(bytes, 4), "9F 1F 47 01");

    uint8_t keep[2] = {0x05, 0x00};
    auto status = [&keep](TObdThread& w) { return w.At25Transfer(keep, 2); };
    Check({"bad CS",
           status,
           Packet({'A', 2, 0x05, 0x00}),
           {Bytes{'A', 0, 0xFF, 0x10, 0x00}},
           false,
           {"debug Ошибка в ответе команды 'A'..."}});
    // The reply's sum is 0x41 + 0xFF + 0x10 = 0x150, not a multiple of 256, and the buffer is left
    // untouched.
    EXPECT_EQ(test::Hex(keep, 2), "05 00");
    Check({"silent",
           status,
           Packet({'A', 2, 0x05, 0x00}),
           {},
           false,
           {"debug Не удалось выполнить команду 'A'..."}});
}

TEST_F(ControlCommands, At25TransferRejectsCountsItCannotFrame) {
    uint8_t bytes[1] = {0};
    // The count travels in one request byte, so 256 and -1 are refused before anything is sent, as
    // the empty request list shows.
    EXPECT_FALSE(h.worker->At25Transfer(bytes, 256));
    EXPECT_FALSE(h.worker->At25Transfer(bytes, -1));
    EXPECT_TRUE(h.peer.Requests().empty());
}

} // namespace
} // namespace kelvo
