// The stand's memory commands against a scripted stand: request bytes, reply
// checks, results and the trace lines of every failure.
#include "firmware/ScriptedCommands.h"

#include <thread>

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using test::BadCs;
using test::Bytes;
using test::Concat;
using test::Filled;
using test::Packet;
using test::PeerAction;

using StandMemoryCommands = test::ScriptedCommands;

// 64 bytes counting up from 0x10, as Filled makes them: the payload of one flash block.
const Bytes kData64 = Filled(64, 0x10);
const Bytes kPage256 = Filled(256, 0x00);

// Each case names the call made on the worker, the exact request it must send, the scripted
// replies (none means no answer), the expected result and the window events.
TEST_F(StandMemoryCommands, FlashBlocks) {
    const Bytes changed = Filled(64, 0x80);
    // The address goes out low byte first, 0x1234 as 0x34 then 0x12, and the reply echoes the
    // command and address ahead of the 64 data bytes.
    const test::CommandCase cases[] = {
        {"read",
         [](TObdThread& w) { return w.ReadFlashBlock(0x1234); },
         Packet({'f', 0x34, 0x12}),
         {Packet(Concat({'f', 0x34, 0x12}, kData64))},
         true,
         {}},
        {"read, no reply",
         [](TObdThread& w) { return w.ReadFlashBlock(0x1234); },
         Packet({'f', 0x34, 0x12}),
         {},
         false,
         {"debug Чтение FLASH: Ошибка обмена"}},
        {"read, bad CS",
         [](TObdThread& w) { return w.ReadFlashBlock(0); },
         Packet({'f', 0, 0}),
         {BadCs(Packet(Concat({'f', 0, 0}, kData64)))},
         false,
         {"debug Чтение FLASH: Ошибка CS"}},
        // The write hands back what the flash holds; its caller compares.
        {"write",
         [](TObdThread& w) { return w.WriteFlashBlock(0x8200, kData64.data()); },
         Packet(Concat({'F', 0x00, 0x82}, kData64)),
         {Packet(Concat({'F', 0x00, 0x82}, changed))},
         true,
         {}},
        {"write, no reply",
         [](TObdThread& w) { return w.WriteFlashBlock(0x8200, kData64.data()); },
         Packet(Concat({'F', 0x00, 0x82}, kData64)),
         {},
         false,
         {"debug Запись FLASH: Ошибка обмена"}},
        {"write, bad CS",
         [](TObdThread& w) { return w.WriteFlashBlock(0x8200, kData64.data()); },
         Packet(Concat({'F', 0x00, 0x82}, kData64)),
         {BadCs(Packet(Concat({'F', 0x00, 0x82}, kData64)))},
         false,
         {"debug Запись FLASH: Ошибка CS"}},
    };
    for (const auto& c : cases)
        Check(c);
    // flashData holds the reply of the one successful write, the changed bytes, not what was sent;
    // the later failed writes, one answered with kData64 under a bad CS, left it as it was.
    EXPECT_EQ(Bytes(h.worker->flashData.begin(), h.worker->flashData.end()), changed);
    // flashPage keeps that write's address 0x8200, read as a signed 16-bit value.
    EXPECT_EQ(h.worker->flashPage, static_cast<int16_t>(0x8200));
}

TEST_F(StandMemoryCommands, EepromReadsAndListings) {
    // bytes64 counts A0..DF and bytes20 01..14, so each listing line's values can be read off the
    // expected text.
    const Bytes bytes64 = Filled(64, 0xA0);
    const Bytes bytes20 = Filled(20, 0x01);
    // A read asks for at most 64 bytes, so 100 asked gives a request length of 64. With the
    // listing on, the bytes follow an EPROM header, 16 to a line under their hex address, the last
    // line shorter; an eeprom event then gives the start in decimal, 0x10 as 16.
    const test::CommandCase cases[] = {
        {"100 bytes asked, 64 read",
         [](TObdThread& w) { return w.ReadEeprom(0, 100, true); },
         Packet({'e', 0, 0, 64}),
         {Packet(Concat({'e', 0, 0, 64}, bytes64))},
         true,
         {"debug EPROM:", "debug 0000: A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF ",
          "debug 0010: B0 B1 B2 B3 B4 B5 B6 B7 B8 B9 BA BB BC BD BE BF ",
          "debug 0020: C0 C1 C2 C3 C4 C5 C6 C7 C8 C9 CA CB CC CD CE CF ",
          "debug 0030: D0 D1 D2 D3 D4 D5 D6 D7 D8 D9 DA DB DC DD DE DF ",
          "eeprom 0 " + test::Hex(bytes64.data(), 64)}},
        {"20 bytes at 0x0010",
         [](TObdThread& w) { return w.ReadEeprom(0x10, 20, true); },
         Packet({'e', 0x10, 0, 20}),
         {Packet(Concat({'e', 0x10, 0, 20}, bytes20))},
         true,
         {"debug EPROM:", "debug 0010: 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 ",
          "debug 0020: 11 12 13 14 ", "eeprom 16 " + test::Hex(bytes20.data(), 20)}},
        {"without listing",
         [](TObdThread& w) { return w.ReadEeprom(0x10, 20, false); },
         Packet({'e', 0x10, 0, 20}),
         {Packet(Concat({'e', 0x10, 0, 20}, bytes20))},
         true,
         {"eeprom 16 " + test::Hex(bytes20.data(), 20)}},
        {"no reply",
         [](TObdThread& w) { return w.ReadEeprom(0, 4, true); },
         Packet({'e', 0, 0, 4}),
         {},
         false,
         {"debug Чтение EPROM: Ошибка обмена"}},
        {"bad CS",
         [](TObdThread& w) { return w.ReadEeprom(0, 4, true); },
         Packet({'e', 0, 0, 4}),
         {BadCs(Packet({'e', 0, 0, 4, 1, 2, 3, 4}))},
         false,
         {"debug Чтение EPROM: Ошибка CS"}},
    };
    for (const auto& c : cases)
        Check(c);
}

// The write's reply carries what the stand holds, and the worker compares it with the bytes sent.
TEST_F(StandMemoryCommands, EepromWritesCheckWhatTheStandHolds) {
    static const uint8_t kBytes[] = {0x11, 0x22, 0x33, 0x34};
    const auto write = [](TObdThread& w) { return w.WriteEeprom(0x80, kBytes, 4); };
    const Bytes request = Packet({'E', 0x80, 0, 4, 0x11, 0x22, 0x33, 0x34});
    // A difference is reported at its own address: the fourth byte, at 0x80 + 3 = 0x0083, came
    // back as 12 instead of 34.
    const test::CommandCase cases[] = {
        {"read back equal", write, request, {request}, true, {}},
        {"read back differs",
         write,
         request,
         {Packet({'E', 0x80, 0, 4, 0x11, 0x22, 0x33, 0x12})},
         false,
         {"debug Ошибка записи EPROM: адрес 0x0083  12 вместо 34"}},
        {"no reply", write, request, {}, false, {"debug Запись EPROM: Ошибка обмена"}},
        {"bad CS", write, request, {BadCs(request)}, false, {"debug Запись EPROM: Ошибка CS"}},
    };
    for (const auto& c : cases)
        Check(c);
}

// Page 0x105 goes out as 0x05, 0x01; the read request for page 5 carries 0x05, 0x00.
TEST_F(StandMemoryCommands, At25Pages) {
    const Bytes write = Packet(Concat({'P', 0x05, 0x01}, kPage256));
    const Bytes read = Packet({'p', 0x05, 0x00});
    // Only the top bit of a write reply's third byte refuses: 0x80 fails, while 0xFF in the second
    // byte with 0x7F in the third passes. A 0x80 in the read reply's third byte refuses the read,
    // even though its 256 bytes follow.
    const test::CommandCase cases[] = {
        {"write refused",
         [](TObdThread& w) { return w.WriteAt25Page(0x105, kPage256.data()); },
         write,
         {Packet({'P', 0x05, 0x80})},
         false,
         {"debug Запись PAGE: Ошибка записи"}},
        {"write, other status bits ignored",
         [](TObdThread& w) { return w.WriteAt25Page(0x105, kPage256.data()); },
         write,
         {Packet({'P', 0xFF, 0x7F})},
         true,
         {}},
        {"write, no reply",
         [](TObdThread& w) { return w.WriteAt25Page(0x105, kPage256.data()); },
         write,
         {},
         false,
         {"debug Запись PAGE: Ошибка обмена"}},
        {"write, bad CS",
         [](TObdThread& w) { return w.WriteAt25Page(0x105, kPage256.data()); },
         write,
         {BadCs(Packet({'P', 0, 0}))},
         false,
         {"debug Запись PAGE: Ошибка CS"}},
        {"read shown",
         [](TObdThread& w) { return w.ReadAt25Page(5, true); },
         read,
         {Packet(Concat({'p', 0x00, 0x00}, kPage256))},
         true,
         {"page 5 " + test::Hex(kPage256.data(), 256)}},
        {"read refused",
         [](TObdThread& w) { return w.ReadAt25Page(5, true); },
         read,
         {Packet(Concat({'p', 0x00, 0x80}, kPage256))},
         false,
         {"debug Чтение PAGE: Ошибка чтения"}},
        {"read, no reply",
         [](TObdThread& w) { return w.ReadAt25Page(5, false); },
         read,
         {},
         false,
         {"debug Чтение PAGE: Ошибка обмена"}},
        {"read, bad CS",
         [](TObdThread& w) { return w.ReadAt25Page(5, false); },
         read,
         {BadCs(Packet(Concat({'p', 0x00, 0x00}, kPage256)))},
         false,
         {"debug Чтение PAGE: Ошибка CS"}},
    };
    for (const auto& c : cases)
        Check(c);
}

TEST_F(StandMemoryCommands, ProtectionAndFlashHalfChecksums) {
    // Protection sends 'O' twice; a reply byte of 1 is success and 0 refusal. A half checksum
    // reply holds two little-endian words, 0x023F = 575 and 0x1234 = 4660, shown in decimal. A
    // half checksum read without a reply fails with no window text at all.
    const test::CommandCase cases[] = {
        {"protection refused",
         [](TObdThread& w) { return w.ProtectAt25(); },
         Packet({'O', 'O'}),
         {Packet({'O', 0})},
         false,
         {"debug Установка защиты AT25: Не удалось"}},
        {"protection on",
         [](TObdThread& w) { return w.ProtectAt25(); },
         Packet({'O', 'O'}),
         {Packet({'O', 1})},
         true,
         {"debug Установка защиты AT25: OK"}},
        {"protection, no reply",
         [](TObdThread& w) { return w.ProtectAt25(); },
         Packet({'O', 'O'}),
         {},
         false,
         {"debug Установка защиты AT25: Ошибка обмена"}},
        {"protection, bad CS",
         [](TObdThread& w) { return w.ProtectAt25(); },
         Packet({'O', 'O'}),
         {BadCs(Packet({'O', 1}))},
         false,
         {"debug Установка защиты AT25: Ошибка CS"}},
        {"half 1",
         [](TObdThread& w) { return w.ReadFlashHalfChecksum('1'); },
         Packet({'1'}),
         {Packet({'1', 0x3F, 0x02, 0x34, 0x12})},
         true,
         {"flashcs 1 575 4660"}},
        {"half 2, bad CS",
         [](TObdThread& w) { return w.ReadFlashHalfChecksum('2'); },
         Packet({'2'}),
         {BadCs(Packet({'2', 0x3F, 0x02, 0x34, 0x12}))},
         false,
         {"debug CS: Ошибка CS"}},
        {"half 2, no reply",
         [](TObdThread& w) { return w.ReadFlashHalfChecksum('2'); },
         Packet({'2'}),
         {},
         false,
         {}},
    };
    for (const auto& c : cases)
        Check(c);
}

// An AT25 that answers the pass-through: busy for `busyPolls` status reads.
PeerAction EraseStand(const Bytes& request, int& busyPolls, uint8_t eraseStatus = 0x00) {
    // The erase request, 0xEE, is answered with eraseStatus; a later test uses 0x80 for a refused
    // erase.
    if (request[0] == 0xEE)
        return {Packet({0xEE, eraseStatus})};
    // A pass-through request whose third byte is 0x05 gets 0x03 while busyPolls lasts, then 0x02,
    // and each such request uses up one busy answer.
    if (request[0] == 'A' && request[2] == 0x05) {
        const uint8_t status = busyPolls-- > 0 ? 0x03 : 0x02;
        return {Packet({'A', 3, 0xFF, status, status})};
    }
    // Any other request gets no answer.
    return {};
}

TEST_F(StandMemoryCommands, SectorEraseWaitsForTheChip) {
    // Three busy answers, then a ready one: one 0xEE request is followed by four identical 'A'
    // polls.
    int busy = 3;
    h.peer.SetHandler([&busy](const Bytes& r) { return EraseStand(r, busy); });
    EXPECT_TRUE(h.OnWorkerSide([&] { return h.worker->EraseAt25Sector(7); }));
    EXPECT_EQ(RequestsSince(0),
              (std::vector<std::string>{"EE 11 07 FA", "41 03 05 FF FF B9", "41 03 05 FF FF B9",
                                        "41 03 05 FF FF B9", "41 03 05 FF FF B9"}));
    EXPECT_EQ(h.window.events, test::Events{"debug Очистка сектора AT: ОK"});
}

TEST_F(StandMemoryCommands, SectorEraseGivesUpAfterTwentyFiveBusyAnswers) {
    // The chip never becomes ready within this test.
    int busy = 1000;
    h.peer.SetHandler([&busy](const Bytes& r) { return EraseStand(r, busy); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(h.OnWorkerSide([&] { return h.worker->EraseAt25Sector(0); }));
    // 600 ms, then 25 polls 20 ms apart: never less.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1100ms);
    // Exactly 25 polls, then the worker gives up with its own text.
    EXPECT_EQ(h.peer.Requests('A').size(), 25u);
    EXPECT_EQ(h.window.events, test::Events{"debug Очистка сектора AT: нет готовности..."});
}

TEST_F(StandMemoryCommands, SectorEraseRefusedOrStopped) {
    int busy = 0;
    // An erase status of 0x80 ends the erase with an AT25 error before any poll is sent.
    h.peer.SetHandler([&busy](const Bytes& r) { return EraseStand(r, busy, 0x80); });
    EXPECT_FALSE(h.OnWorkerSide([&] { return h.worker->EraseAt25Sector(16); }));
    EXPECT_EQ(h.window.events, test::Events{"debug Очистка сектора AT: Ошибка AT25"});
    EXPECT_TRUE(h.peer.Requests('A').empty());

    // A stop request ends the wait at once, without a text.
    h.window.events.clear();
    busy = 1000;
    h.peer.SetHandler([&busy](const Bytes& r) { return EraseStand(r, busy); });
    // The request log still holds the first case's 0xEE, so waiting for two means waiting for this
    // erase's request before calling Terminate.
    std::thread stopper([&] {
        if (h.peer.WaitForRequests(0xEE, 2, 10s))
            h.worker->Terminate();
    });
    EXPECT_FALSE(h.OnWorkerSide([&] { return h.worker->EraseAt25Sector(1); }));
    stopper.join();
    EXPECT_TRUE(h.window.events.empty());
    // Terminate came during the wait that follows the erase request, so no poll was sent.
    EXPECT_TRUE(h.peer.Requests('A').empty());
}

TEST_F(StandMemoryCommands, At25InformationGoesOnPastAFailedQuery) {
    // The identification and status replies are fixed. Sector queries carry the sector in their
    // fourth byte, sector 2 gets no answer, and a last reply byte of 0x00 for odd sectors and 0xFF
    // for even ones gives writeable and protected.
    h.peer.SetHandler([](const Bytes& r) -> PeerAction {
        if (r[0] != 'A')
            return {};
        switch (r[2]) {
        case 0x9F:
            return {Packet({'A', 4, 0xFF, 0x1F, 0x45, 0x01})};
        case 0x05:
            return {Packet({'A', 3, 0xFF, 0x1C, 0x00})};
        default: // 0x3C: sector 2 gets no answer, odd sectors are writeable
            if (r[3] == 2)
                return {};
            return {Packet({'A', 5, 0xFF, r[3], 0, 0, static_cast<uint8_t>(r[3] % 2 ? 0x00 : 0xFF)})};
        }
    });
    // One failed sector query makes the whole result false, yet the remaining sectors are still
    // queried and shown.
    EXPECT_FALSE(h.OnWorkerSide([&] { return h.worker->ShowAt25Info(); }));
    test::Events expected{"debug Идентификация AT25: 1F 45 01", "debug Статус: 1C 00"};
    for (int s = 0; s < 16; ++s) {
        if (s == 2)
            expected.push_back("debug Не удалось выполнить команду 'A'...");
        else
            expected.push_back("debug SECTOR " + std::to_string(s) + (s % 2 ? ": writeable" : ": protected"));
    }
    EXPECT_EQ(h.window.events, expected);
    // The first sector query, for sector 0, follows the identification and status requests.
    EXPECT_EQ(RequestsSince(2)[0], "41 05 3C 00 00 00 FF 7F");
}

TEST_F(StandMemoryCommands, ServiceTasksHandTheirAnswersToTheWindow) {
    // A flash read gets its 64 bytes, and an EEPROM read gets as many bytes as it asks for,
    // counting up from 0x40.
    h.peer.SetHandler([](const Bytes& r) -> PeerAction {
        if (r[0] == 'f')
            return {Packet(Concat({'f', r[1], r[2]}, kData64))};
        if (r[0] == 'e')
            return {Packet(Concat({'e', r[1], r[2], r[3]}, Filled(r[3], 0x40)))};
        return {};
    });
    TASK read;
    read.code = taskReadFlash;
    // b is the flash address: 0xFFF0 appears in the event as 65520.
    read.b = 0xFFF0;
    TASK config;
    config.code = taskReadConfig;
    h.OnWorkerSide([&] {
        h.worker->RunTask(read);
        h.worker->RunTask(config);
        return true;
    });
    // The config task reads 32 EEPROM bytes at 128, then shows 64 bytes: the 32 read and 32 zeros.
    Bytes config64 = Filled(32, 0x40);
    config64.resize(64, 0);
    EXPECT_EQ(h.window.events, (test::Events{"hexdump 65520 " + test::Hex(kData64.data(), 64),
                                             "eeprom 128 " + test::Hex(config64.data(), 32),
                                             "config " + test::Hex(config64.data(), 64)}));

    h.window.events.clear();
    // With a stand that never answers, the config task gives the read's exchange error and its own
    // text, and taskOk goes false.
    h.peer.SetHandler([](const Bytes&) { return PeerAction{}; });
    h.OnWorkerSide([&] {
        h.worker->RunTask(config);
        return true;
    });
    EXPECT_EQ(h.window.events,
              (test::Events{"debug Чтение EPROM: Ошибка обмена", "debug Ошибка чтения EPROM"}));
    EXPECT_FALSE(h.worker->taskOk);
}

} // namespace
} // namespace kelvo
