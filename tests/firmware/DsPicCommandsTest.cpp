// The direct dsPIC33 commands against a scripted stand, and the layout of
// the program memory dump.
#include "firmware/DsPicDump.h"
#include "firmware/ScriptedCommands.h"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using test::BadCs;
using test::Bytes;
using test::Concat;
using test::Packet;
using test::PeerAction;

using DsPicCommands = test::ScriptedCommands;

// 128 words counting up from 0x010203, low byte first.
Bytes Words() {
    Bytes words;
    for (uint32_t i = 0; i < 128; ++i) {
        // Word i is 0x010203 + i in three bytes, low first: word 0 is 03 02 01, and the 128 words
        // make 384 bytes.
        const uint32_t w = 0x010203 + i;
        words.insert(words.end(),
                     {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16)});
    }
    return words;
}

// Heading over the eight words of a dump line. Each word spans two addresses, labelled by their
// last hex digit with the odd one first.
const std::string kHeading = "  1   0  3   2  5   4  7   6  9   8  B   A  D   C  F   E";

TEST_F(DsPicCommands, IdentificationConfigurationEraseWriteAndConfigurationByte) {
    // Each case gives the command, the exact request, the scripted replies, the expected result
    // and the debug lines. DEVID and DEVREV arrive low byte first: 05 1D gives 0x1D05, and 03 40
    // gives 0x4003. The byte after the command letter is a status: 7, 8 and 16 each fail, and 16
    // has no message of its own. The eight configuration words, also low first, land at 0xF80004
    // to 0xF80012 in steps of 2.
    const test::CommandCase cases[] = {
        {"identification",
         [](TObdThread& w) { return w.ReadDsPicId(); },
         Packet({'D'}),
         {Packet({'D', 0, 0x05, 0x1D, 0x03, 0x40})},
         true,
         {"debug DEVID:  0x1D05", "debug DEVREV: 0x4003"}},
        {"no chip",
         [](TObdThread& w) { return w.ReadDsPicId(); },
         Packet({'D'}),
         {Packet({'D', 7, 0, 0, 0, 0})},
         false,
         {"debug Ошибка программирования: Не найден процессор dsPIC33..."}},
        {"no reply",
         [](TObdThread& w) { return w.ReadDsPicId(); },
         Packet({'D'}),
         {},
         false,
         {"debug Не удалось выполнить команду 'D'..."}},
        {"bad CS",
         [](TObdThread& w) { return w.ReadDsPicId(); },
         Packet({'D'}),
         {BadCs(Packet({'D', 0, 0x05, 0x1D, 0x03, 0x40}))},
         false,
         {"debug Ошибка в ответе команды 'D'..."}},
        {"configuration",
         [](TObdThread& w) { return w.ReadDsPicConfig(); },
         Packet({'c'}),
         {Packet({'c', 0, 0xCF, 0x00, 0x7A, 0x00, 0xFC, 0x00, 0x7F, 0x00, 0xF0, 0x00, 0xDF, 0x00, 0xCF, 0x00,
                  0xFF, 0x00})},
         true,
         {"debug Config  0xF80004=00CF", "debug Config  0xF80006=007A", "debug Config  0xF80008=00FC",
          "debug Config  0xF8000A=007F", "debug Config  0xF8000C=00F0", "debug Config  0xF8000E=00DF",
          "debug Config  0xF80010=00CF", "debug Config  0xF80012=00FF"}},
        {"erase",
         [](TObdThread& w) { return w.EraseDsPic(); },
         Packet({'b'}),
         {Packet({'b', 0})},
         true,
         {"debug Стирание OK..."}},
        {"erase fails",
         [](TObdThread& w) { return w.EraseDsPic(); },
         Packet({'b'}),
         {Packet({'b', 8})},
         false,
         {"debug Ошибка программирования: Неправильный ID процессора dsPIC33..."}},
        {"write",
         [](TObdThread& w) { return w.WriteDsPic(); },
         Packet({'w', 'w'}),
         {Packet({'w', 0})},
         true,
         {"debug Запись OK..."}},
        {"write, wrong reply",
         [](TObdThread& w) { return w.WriteDsPic(); },
         Packet({'w', 'w'}),
         {Packet({'b', 0})},
         false,
         {"debug Ошибка в ответе команды 'w'..."}},
        {"configuration byte",
         [](TObdThread& w) { return w.WriteDsPicConfigByte(8, 0xCF); },
         Packet({'G', 0x08, 0xCF}),
         {Packet({'G', 0x08, 0xCF, 0})},
         true,
         {"debug Запись OK..."}},
        {"configuration byte, code without a message",
         [](TObdThread& w) { return w.WriteDsPicConfigByte(8, 0xCF); },
         Packet({'G', 0x08, 0xCF}),
         {Packet({'G', 0x08, 0xCF, 16})},
         false,
         {"debug Ошибка стенда: код 16"}},
    };
    for (const auto& c : cases)
        Check(c);
}

TEST_F(DsPicCommands, ChipWorkGetsAtLeastOneSecond) {
    // With a time-out of 50 ms, these replies come 300 ms late: six times
    // late for the time-out, and 700 ms early for the chip's second however
    // slowly a loaded machine runs the stand's thread.
    h.worker->link->timeoutMs = 50;
    // Identification keeps the plain time-out, so the same 300 ms delay makes it fail, while erase
    // and the configuration byte still succeed.
    const test::CommandCase cases[] = {
        {"erase",
         [](TObdThread& w) { return w.EraseDsPic(); },
         Packet({'b'}),
         {Packet({'b', 0}), 300ms},
         true,
         {"debug Стирание OK..."}},
        {"configuration byte",
         [](TObdThread& w) { return w.WriteDsPicConfigByte(4, 1); },
         Packet({'G', 4, 1}),
         {Packet({'G', 4, 1, 0}), 300ms},
         true,
         {"debug Запись OK..."}},
        {"identification has no minimum",
         [](TObdThread& w) { return w.ReadDsPicId(); },
         Packet({'D'}),
         {Packet({'D', 0, 0, 0, 0, 0}), 300ms},
         false,
         {"debug Не удалось выполнить команду 'D'..."}},
    };
    for (const auto& c : cases)
        Check(c);
}

TEST_F(DsPicCommands, ProgramMemoryDump) {
    const Bytes words = Words();
    // Whatever the request, the reply echoes its three address bytes, then status 0 and the 128
    // words.
    h.peer.SetHandler([&](const Bytes& r) {
        return PeerAction{Packet(Concat({'r', r[1], r[2], r[3], 0}, words))};
    });
    // 0x7FC000 is sent low byte first, as 00 C0 7F after the 'r' (0x72).
    ASSERT_TRUE(h.OnWorkerSide([&] { return h.worker->ReadDsPicMemory(0x7FC000); }));
    EXPECT_EQ(RequestsSince(0), std::vector<std::string>{"72 00 C0 7F 4F"});
    const auto lines = h.window.With("debug ");
    // 128 words at 8 per line make 16 lines covering 0x100 addresses. A heading comes before every
    // 0x80 addresses, at 7FC000 and 7FC080, which gives 18 lines.
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[0], "7FC00x  " + kHeading);
    EXPECT_EQ(lines[1], "7FC000:  010203 010204 010205 010206 010207 010208 010209 01020A");
    EXPECT_EQ(lines[9], "7FC08x  " + kHeading);
    // Word 64 is 0x010203 + 0x40 = 0x010243, at address 0x7FC000 + 2 * 64 = 0x7FC080.
    EXPECT_EQ(lines[10], "7FC080:  010243 010244 010245 010246 010247 010248 010249 01024A");
    // Words 120 to 127 close the dump: 0x010203 + 120 = 0x01027B.
    EXPECT_EQ(lines[17], "7FC0F0:  01027B 01027C 01027D 01027E 01027F 010280 010281 010282");
}

TEST(DsPicDumpTest, DumpFromAnAddressInsideALine) {
    const Bytes words = Words();
    // The words at 0x76 to 0x7E end the first line without an address; the
    // last three words start a line that is never completed.
    const auto lines = DsPicDumpLines(0x76, words.data(), 128);
    // 5 words end the partial first line, 15 full lines follow from 0x80, and the last 3 words are
    // never printed (5 + 120 + 3 = 128). The partial line, 15 full lines and 2 headings make 18
    // lines.
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[0], " 010203 010204 010205 010206 010207");
    EXPECT_EQ(lines[1], "00008x  " + kHeading);
    EXPECT_EQ(lines[2], "000080:  010208 010209 01020A 01020B 01020C 01020D 01020E 01020F");
    EXPECT_EQ(lines[10], "00010x  " + kHeading);
    // The last full line holds words 117 to 124, starting at 0x80 + 14 * 0x10 = 0x160, and word
    // 117 is 0x010203 + 0x75 = 0x010278.
    EXPECT_EQ(lines.back(), "000160:  010278 010279 01027A 01027B 01027C 01027D 01027E 01027F");
}

} // namespace
} // namespace kelvo
