// Every request of the stand's command table over a real TCP connection:
// reply lengths, layouts and checksums, and what the replies carry.
#include "sim/SimFixture.h"

#include "ImeiGenerator.h"
#include "StoredImageChecksum.h"
#include "link/Packet.h"

#include <cstring>

namespace kelvo::test {
namespace {

Bytes Filled(size_t n, uint8_t value) {
    return Bytes(n, value);
}

// Low byte first: 0x8200 becomes {0x00, 0x82}, the order the stand's addresses and 16-bit values
// use throughout these tests.
Bytes Le16(uint16_t v) {
    return {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Reads the little-endian value at offset at; at + 1 must lie inside r, which the fixed length
// from FullReply ensures.
uint16_t ReplyLe16(const Bytes& r, size_t at) {
    return static_cast<uint16_t>(r[at] | (r[at + 1] << 8));
}

struct LayoutCase {
    const char* name;
    Bytes request;
    size_t replyLength;
    // Full needs the request's code and a valid checksum, Ack is a two-byte acknowledgement judged
    // by CheckAck, Exact compares the literal bytes 0x55 0xAB.
    enum { Full, Ack, Exact } check;
};

class StandProtocolTest : public SimFixture {};

TEST_F(StandProtocolTest, EveryCommandRepliesWithItsLengthAndChecksum) {
    StartSim();
    // Sent one after another on one connection without Purge, unlike Exchange, so a single extra
    // or missing byte would shift every later reply and fail the next status check.
    const std::vector<LayoutCase> cases = {
        {"S", Request('S'), 15, LayoutCase::Full},
        {"A id", Request('A', {4, 0x9F, 0xFF, 0xFF, 0xFF}), 7, LayoutCase::Full},
        {"A empty", Request('A', {0}), 3, LayoutCase::Full},
        {"H", Request('H', {1}), 2, LayoutCase::Ack},
        {"u", Request('u', {201}), 2, LayoutCase::Ack},
        {"v", Request('v', {14}), 5, LayoutCase::Full},
        {"i", Request('i'), 6, LayoutCase::Full},
        {"$", Request('$'), 11, LayoutCase::Full},
        {"@", Request('@', Filled(16, 'a')), 2, LayoutCase::Ack},
        {"J", Request('J'), 18, LayoutCase::Full},
        {"s", Request('s', {255}), 2, LayoutCase::Ack},
        {"f", Request('f', Le16(0x8200)), 68, LayoutCase::Full},
        {"F", Request('F', Concat(Le16(0x9000), Filled(64, 0x5A))), 68, LayoutCase::Full},
        {"e", Request('e', {0x10, 0x00, 20}), 25, LayoutCase::Full},
        {"e 64", Request('e', {0x00, 0x00, 64}), 69, LayoutCase::Full},
        {"E", Request('E', {0x40, 0x02, 3, 1, 2, 3}), 8, LayoutCase::Full},
        {"erase", Request(0xEE, {0x11, 15}), 3, LayoutCase::Full},
        {"O", Request('O', {'O'}), 3, LayoutCase::Full},
        {"P", Request('P', Concat(Le16(0x0F00), Filled(256, 0x00))), 4, LayoutCase::Full},
        {"p", Request('p', Le16(0x0001)), 260, LayoutCase::Full},
        {"1", Request('1'), 6, LayoutCase::Full},
        {"2", Request('2'), 6, LayoutCase::Full},
        {"D", Request('D'), 7, LayoutCase::Full},
        {"r", Request('r', {0x00, 0xC0, 0x7F}), 390, LayoutCase::Full},
        {"c", Request('c'), 19, LayoutCase::Full},
        {"b", Request('b'), 3, LayoutCase::Full},
        {"w", Request('w', {'w'}), 3, LayoutCase::Full},
        {"G", Request('G', {8, 0xCF}), 5, LayoutCase::Full},
        {"M", Request('M'), 8, LayoutCase::Full},
        {"m", Request('m'), 8, LayoutCase::Full},
        {"X", Request('X'), 8, LayoutCase::Full},
        {"U", Request('U', {'U', 'u'}), 2, LayoutCase::Exact},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(client_.Send(c.request));
        // Asks for exactly replyLength, so any trailing bytes stay queued and spoil the status
        // reply read right after.
        Bytes reply = client_.Receive(c.replyLength, std::chrono::milliseconds(3000));
        ASSERT_EQ(reply.size(), c.replyLength);
        if (c.check == LayoutCase::Full)
            EXPECT_TRUE(ReplyOk(c.request[0], reply));
        else if (c.check == LayoutCase::Ack)
            EXPECT_TRUE(CheckAck(reply.data()));
        else
            EXPECT_EQ(reply, (Bytes{0x55, 0xAB}));
        if (c.check == LayoutCase::Exact)
            continue; // the stand restarts and hears nothing for a moment
        // Nothing trails the reply: the next one starts right after it.
        ASSERT_TRUE(client_.Send(Request('S')));
        Bytes next = client_.Receive(15, std::chrono::milliseconds(3000));
        ASSERT_EQ(next.size(), 15u);
        EXPECT_TRUE(ReplyOk('S', next));
    }
}

TEST_F(StandProtocolTest, StatusRecordCarriesStateStageCurrentsMaskNumberAndVersion) {
    SimOptions o = FastOptions();
    o.standNumber = 7;
    o.versionMajor = 3;
    o.versionMinor = 14;
    StartSim(o);
    // The fault mask 0x00401002 must appear low byte first, as 02 10 40 00 in bytes 7 to 10.
    sim_->SetState(24);
    sim_->SetStage(5);
    sim_->SetCurrents(1234, 45);
    sim_->SetFaultMask(0x00401002);
    Bytes r = FullReply(client_, Request('S'), 15);
    ASSERT_EQ(r.size(), 15u);
    ASSERT_TRUE(ReplyOk('S', r));
    EXPECT_EQ(r[1], 24);
    EXPECT_EQ(r[2], 5);
    EXPECT_EQ(ReplyLe16(r, 3), 1234);
    EXPECT_EQ(ReplyLe16(r, 5), 45);
    EXPECT_EQ((Bytes{r[7], r[8], r[9], r[10]}), (Bytes{0x02, 0x10, 0x40, 0x00}));
    EXPECT_EQ(r[11], 7);
    EXPECT_EQ(r[12], 14); // minor first
    EXPECT_EQ(r[13], 3);

    // 'i' carries the same two currents as the status record, at offsets 1 and 3.
    Bytes i = FullReply(client_, Request('i'), 6);
    ASSERT_TRUE(ReplyOk('i', i));
    EXPECT_EQ(ReplyLe16(i, 1), 1234);
    EXPECT_EQ(ReplyLe16(i, 3), 45);
}

TEST_F(StandProtocolTest, StandNumberFollowsTheEepromParameterBlock) {
    StartSim();
    // Payload {1, 0, 1, 9} writes one byte, 9, at EEPROM address 1 (address low byte first, then
    // the count); the 6-byte reply is the 5-byte head and checksum plus that byte.
    Bytes w = FullReply(client_, Request('E', {1, 0, 1, 9}), 6);
    ASSERT_TRUE(ReplyOk('E', w));
    EXPECT_EQ(FullReply(client_, Request('S'), 15)[11], 9);
    // 0 and 255 stand for 1
    FullReply(client_, Request('E', {1, 0, 1, 0}), 6);
    EXPECT_EQ(FullReply(client_, Request('S'), 15)[11], 1);
}

TEST_F(StandProtocolTest, EepromReadsBackWhatWasWrittenUpToSixtyFourBytes) {
    StartSim();
    Bytes data(64);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 3 + 1);
    // {0x00, 0x02} is address 0x200; the 69-byte reply echoes address and count in bytes 1 to 3,
    // then the 64 data bytes before the checksum.
    Bytes w = FullReply(client_, Request('E', Concat({0x00, 0x02, 64}, data)), 69);
    ASSERT_TRUE(ReplyOk('E', w));
    EXPECT_EQ(Bytes(w.begin() + 1, w.begin() + 4), (Bytes{0x00, 0x02, 64}));
    EXPECT_EQ(Bytes(w.begin() + 4, w.end() - 1), data);

    // 0x210 is 16 bytes into the block just written, so its 20 bytes must be data[16] to data[35].
    Bytes r = FullReply(client_, Request('e', {0x10, 0x02, 20}), 25);
    ASSERT_TRUE(ReplyOk('e', r));
    EXPECT_EQ(Bytes(r.begin() + 4, r.end() - 1), Bytes(data.begin() + 16, data.begin() + 36));
    EXPECT_EQ(sim_->ReadMemory(SimMemory::Eeprom, 0x200, 64), data);
}

TEST_F(StandProtocolTest, EepromCountAboveSixtyFourGetsNoReplyAndTheLineStaysInStep) {
    StartSim();
    // A count of 65 would frame as 70 bytes; the stand must answer nothing within 200 ms, and the
    // status check after it shows the rejected bytes left no residue on the line.
    EXPECT_TRUE(client_.Exchange(Request('e', {0, 0, 65}), 70, std::chrono::milliseconds(200)).empty());
    ExpectCleanStatus();
}

TEST_F(StandProtocolTest, ProgramFlashBlocksReadBackAndFlashHalvesReportTheirHeader) {
    StartSim();
    // A 128-byte stand image (LastAdr 639) that carries a version.
    Bytes image(128, 0xFF);
    const char* text = "VER=3.7";
    std::memcpy(image.data() + 20, text, std::strlen(text));
    // Header of the image: the 16-bit sum of bytes 8 to the end goes into bytes 0 and 1, and the
    // last address 639 (511 plus the 128 image bytes) into bytes 2 and 3, both low byte first.
    uint16_t sum = 0;
    for (size_t k = 8; k < image.size(); ++k)
        sum = static_cast<uint16_t>(sum + image[k]);
    image[0] = static_cast<uint8_t>(sum);
    image[1] = static_cast<uint8_t>(sum >> 8);
    image[2] = 639 & 0xFF;
    image[3] = 639 >> 8;
    // Written and read back in two 64-byte blocks, at 0x8200 and 0x8240; each 68-byte reply
    // carries the block after a 3-byte head and before the checksum.
    for (size_t k = 0; k < image.size(); k += 64) {
        Bytes block(image.begin() + static_cast<long>(k), image.begin() + static_cast<long>(k) + 64);
        Bytes w =
            FullReply(client_, Request('F', Concat(Le16(static_cast<uint16_t>(0x8200 + k)), block)), 68);
        ASSERT_TRUE(ReplyOk('F', w));
        EXPECT_EQ(Bytes(w.begin() + 3, w.end() - 1), block);
        Bytes r = FullReply(client_, Request('f', Le16(static_cast<uint16_t>(0x8200 + k))), 68);
        EXPECT_EQ(Bytes(r.begin() + 3, r.end() - 1), block);
    }
    Bytes half2 = FullReply(client_, Request('2'), 6);
    ASSERT_TRUE(ReplyOk('2', half2));
    // Half 2 now reports the last address and sum that were written, at offsets 1 and 3.
    EXPECT_EQ(ReplyLe16(half2, 1), 639);
    EXPECT_EQ(ReplyLe16(half2, 3), sum);

    // Taking it into use: the exact reply, a restart, then the new version.
    EXPECT_EQ(FullReply(client_, Request('U', {'U', 'u'}), 2), (Bytes{0x55, 0xAB}));
    // State 254 is already set once the 'U' reply is read; status requests go unanswered during
    // the restart, hence the short 100 ms tries inside WaitUntil.
    EXPECT_EQ(sim_->Status().state, 254);
    ASSERT_TRUE(WaitUntil(
        [&] { return client_.Exchange(Request('S'), 15, std::chrono::milliseconds(100)).size() == 15; }));
    Bytes s = FullReply(client_, Request('S'), 15);
    // The version comes from the VER=3.7 text in the image: major 3 in byte 13, minor 7 in byte
    // 12.
    EXPECT_EQ(s[13], 3);
    EXPECT_EQ(s[12], 7);
    Bytes half1 = FullReply(client_, Request('1'), 6);
    // After the update half 1 reports the same last address and sum that half 2 did.
    EXPECT_EQ(Bytes(half1.begin() + 1, half1.end() - 1), Bytes(half2.begin() + 1, half2.end() - 1));
}

TEST_F(StandProtocolTest, UpdateWithABadImageRestartsOnTheOldFirmware) {
    SimOptions o = FastOptions();
    o.versionMajor = 2;
    o.versionMinor = 9;
    StartSim(o);
    Bytes before = FullReply(client_, Request('1'), 6);
    // Nothing was written to half 2 here; the exact reply still comes, yet after the restart half
    // 1 and the version 2.9 are as before.
    EXPECT_EQ(FullReply(client_, Request('U', {'U', 'u'}), 2), (Bytes{0x55, 0xAB}));
    ASSERT_TRUE(WaitUntil(
        [&] { return client_.Exchange(Request('S'), 15, std::chrono::milliseconds(100)).size() == 15; }));
    EXPECT_EQ(FullReply(client_, Request('1'), 6), before);
    Bytes s = FullReply(client_, Request('S'), 15);
    EXPECT_EQ(s[13], 2);
    EXPECT_EQ(s[12], 9);
}

TEST_F(StandProtocolTest, UpdateRequestWithoutItsKeyBytesIsIgnored) {
    StartSim();
    // A wrong second key byte gets no reply at all, and the state never reaches 254.
    EXPECT_TRUE(client_.Exchange(Request('U', {'U', 'x'}), 2, std::chrono::milliseconds(200)).empty());
    EXPECT_NE(sim_->Status().state, 254);
    ExpectCleanStatus();
}

TEST_F(StandProtocolTest, StoredImageChecksumsMatchTheEepromRecordUntilTheImageChanges) {
    StartSim();
    for (uint8_t code : {'M', 'm'}) {
        Bytes r = FullReply(client_, Request(code), 8);
        ASSERT_TRUE(ReplyOk(code, r));
        EXPECT_GT(ReplyLe16(r, 1), 0);
        // On a fresh stand the sum computed over the stored pages (offset 3) equals the recorded
        // one (offset 5); offset 1 is the page count.
        EXPECT_EQ(ReplyLe16(r, 3), ReplyLe16(r, 5)) << code;
    }
    Bytes m = FullReply(client_, Request('M'), 8);
    uint16_t pages = ReplyLe16(m, 1);
    auto image = sim_->ReadMemory(SimMemory::At25, 0, pages * 256u);
    // The computed sum equals StoredImageChecksum over that many 256-byte pages read straight from
    // the simulated At25.
    EXPECT_EQ(ReplyLe16(m, 3), StoredImageChecksum(image.data(), image.size()));

    // The erase leaves the chip busy for a while, so the next sum is read only after At25Busy
    // clears; then it is the sum of erased 0xFF pages and no longer matches the record.
    FullReply(client_, Request(0xEE, {0x11, 0}), 3);
    ASSERT_TRUE(WaitUntil([&] { return !sim_->At25Busy(); }));
    Bytes after = FullReply(client_, Request('M'), 8);
    EXPECT_NE(ReplyLe16(after, 3), ReplyLe16(after, 5));
    EXPECT_EQ(ReplyLe16(after, 3), StoredImageChecksum(Bytes(pages * 256u, 0xFF).data(), pages * 256u));

    Bytes x = FullReply(client_, Request('X'), 8); // no bootloader stored: erased record
    EXPECT_EQ(ReplyLe16(x, 1), 0xFFFF);
}

TEST_F(StandProtocolTest, At25PassThroughAnswersIdentificationStatusAndProtection) {
    StartSim();
    // Payload is a count and that many bytes passed to the chip; the reply is 3 bytes longer than
    // the count, giving 7, 6 and 8 for counts 4, 3 and 5.
    Bytes id = FullReply(client_, Request('A', {4, 0x9F, 0xFF, 0xFF, 0xFF}), 7);
    ASSERT_TRUE(ReplyOk('A', id));
    EXPECT_EQ(Bytes(id.begin() + 3, id.begin() + 6), (Bytes{0x1F, 0x45, 0x01}));
    Bytes st = FullReply(client_, Request('A', {3, 0x05, 0xFF, 0xFF}), 6);
    EXPECT_EQ(st[3] & 0x01, 0); // not busy
    Bytes prot = FullReply(client_, Request('A', {5, 0x3C, 3, 0, 0, 0xFF}), 8);
    EXPECT_EQ(prot[6], 0xFF); // factory stands keep every sector protected
}

TEST_F(StandProtocolTest, ImeiIsFifteenLuhnDigitsAndNewForEveryPassedBoard) {
    StartSim();
    // Before any NewImei the record is 16 zero bytes; afterwards bytes 1 to 15 hold the digits as
    // text and byte 16 is 0.
    Bytes none = FullReply(client_, Request('J'), 18);
    ASSERT_TRUE(ReplyOk('J', none));
    EXPECT_EQ(Bytes(none.begin() + 1, none.end() - 1), Bytes(16, 0));

    std::string first = sim_->NewImei();
    Bytes r = FullReply(client_, Request('J'), 18);
    ASSERT_TRUE(ReplyOk('J', r));
    EXPECT_EQ(std::string(r.begin() + 1, r.begin() + 16), first);
    EXPECT_EQ(r[16], 0);
    EXPECT_TRUE(ImeiGenerator::LuhnValid(first));
    std::string second = sim_->NewImei();
    EXPECT_NE(first, second);
    EXPECT_TRUE(ImeiGenerator::LuhnValid(second));
}

TEST_F(StandProtocolTest, ImeiAsDigitValuesReadsAsTheSameDigits) {
    SimOptions o = FastOptions();
    o.imeiDigitValues = true;
    StartSim(o);
    std::string imei = sim_->NewImei();
    Bytes r = FullReply(client_, Request('J'), 18);
    // With imeiDigitValues each of bytes 1 to 15 holds the value 0 to 9 rather than its character.
    ASSERT_TRUE(ReplyOk('J', r));
    std::string text;
    for (size_t i = 1; i <= 15; ++i) {
        ASSERT_LE(r[i], 9);
        text.push_back(static_cast<char>('0' + r[i]));
    }
    EXPECT_EQ(text, imei);
}

TEST_F(StandProtocolTest, BoardTextComesEightCharactersAtATimeThenACountOfZero) {
    StartSim();
    sim_->QueueBoardText("GSM: registered\r\n"); // 17 characters
    std::string got;
    std::vector<int> counts;
    for (;;) {
        // The 11-byte reply is code, count, eight text slots and checksum, so 17 characters arrive
        // as 8, 8 and 1, and a count of 0 ends the loop.
        Bytes r = FullReply(client_, Request('$'), 11);
        ASSERT_TRUE(ReplyOk('$', r));
        counts.push_back(r[1]);
        if (r[1] == 0)
            break;
        got.append(r.begin() + 2, r.begin() + 2 + r[1]);
    }
    EXPECT_EQ(got, "GSM: registered\r\n");
    EXPECT_EQ(counts, (std::vector<int>{8, 8, 1, 0}));
}

TEST_F(StandProtocolTest, PoweredKitAnswersTextSentToItsSerialPort) {
    StartSim();
    Bytes text(16, 0);
    std::memcpy(text.data(), "at$rprd;", 8);
    // The text is acknowledged either way; in the default state nothing comes back, while in state
    // 32 the same 8 characters can be read through '$'.
    EXPECT_TRUE(CheckAck(FullReply(client_, Request('@', text), 2).data()));
    EXPECT_EQ(FullReply(client_, Request('$'), 11)[1], 0); // kit not powered
    sim_->SetState(32);
    FullReply(client_, Request('@', text), 2);
    Bytes r = FullReply(client_, Request('$'), 11);
    EXPECT_EQ(std::string(r.begin() + 2, r.begin() + 2 + r[1]), "at$rprd;");
}

TEST_F(StandProtocolTest, AdcFollowsTheU12SupplyLevel) {
    StartSim();
    auto u12 = [&](uint8_t level) {
        FullReply(client_, Request('u', {level}), 2);
        Bytes r = FullReply(client_, Request('v', {20}), 5);
        EXPECT_TRUE(ReplyOk('v', r));
        // Turns the 10-bit reading of input 20 into volts: 3.3 over 1024 steps, scaled by 133/33,
        // so level 201 should read about 12 V and level 109 about 7.5 V.
        return ReplyLe16(r, 2) * 3.3 / 1024 * 133.0 / 33.0;
    };
    EXPECT_NEAR(u12(201), 12.0, 0.1);
    EXPECT_NEAR(u12(109), 7.5, 0.1);
    EXPECT_NEAR(u12(0), 0.0, 0.1);
    Bytes ref = FullReply(client_, Request('v', {31}), 5);
    EXPECT_NEAR(ReplyLe16(ref, 2) * 3.3 / 1024, 2.048, 0.02);
}

TEST_F(StandProtocolTest, DsPicIsProgrammedFromTheStoredTestFirmwareAndItsConfiguration) {
    StartSim();
    // Status 0 with a nonzero identifier means a matching chip answered.
    Bytes id = FullReply(client_, Request('D'), 7);
    ASSERT_TRUE(ReplyOk('D', id));
    EXPECT_EQ(id[1], 0);
    EXPECT_NE(ReplyLe16(id, 2), 0);

    Bytes erase = FullReply(client_, Request('b'), 3);
    EXPECT_EQ(erase[1], 0);
    // After 'b', the first program word reads as 0xFF bytes.
    Bytes blank = FullReply(client_, Request('r', {0, 0, 0}), 390);
    EXPECT_EQ(Bytes(blank.begin() + 5, blank.begin() + 8), (Bytes{0xFF, 0xFF, 0xFF}));

    Bytes write = FullReply(client_, Request('w', {'w'}), 3);
    ASSERT_TRUE(ReplyOk('w', write));
    EXPECT_EQ(write[1], 0);
    // The check shows each stored word takes 4 bytes of the At25 image of which the 'r' reply
    // carries 3: image bytes 0 to 2 and 4 to 6, with bytes 3 and 7 left out.
    auto image = sim_->ReadMemory(SimMemory::At25, 0, 8);
    Bytes mem = FullReply(client_, Request('r', {0, 0, 0}), 390);
    ASSERT_TRUE(ReplyOk('r', mem));
    EXPECT_EQ(mem[4], 0);
    EXPECT_EQ(Bytes(mem.begin() + 5, mem.begin() + 8), Bytes(image.begin(), image.begin() + 3));
    EXPECT_EQ(Bytes(mem.begin() + 8, mem.begin() + 11), Bytes(image.begin() + 4, image.begin() + 7));

    // EEPROM 128 to 143 holds eight values followed by eight flags; only entries flagged 0x5A must
    // appear in the 'c' reply, in every second byte from offset 2.
    auto record = sim_->ReadMemory(SimMemory::Eeprom, 128, 16);
    Bytes config = FullReply(client_, Request('c'), 19);
    ASSERT_TRUE(ReplyOk('c', config));
    for (int p = 0; p < 8; ++p) {
        if (record[8 + p] == 0x5A) {
            EXPECT_EQ(config[2 + 2 * p], record[p]) << p;
        }
    }
    // Writing 0xCF at address 8 succeeds with status 0 and shows up as the third entry of 'c';
    // address 5 is refused with status 12.
    Bytes g = FullReply(client_, Request('G', {8, 0xCF}), 5);
    EXPECT_EQ(g[3], 0);
    EXPECT_EQ(FullReply(client_, Request('c'), 19)[2 + 2 * 2], 0xCF);
    EXPECT_EQ(FullReply(client_, Request('G', {5, 0xCF}), 5)[3], 12); // odd address
}

TEST_F(StandProtocolTest, DsPicCommandsReportAMissingOrWrongChip) {
    StartSim();
    struct Case {
        ChipKind chip;
        uint8_t status;
    };
    // Each dsPIC command reports 7 with no chip and 8 with a wrong one, at the status offset its
    // own reply uses.
    for (Case c : {Case{ChipKind::None, 7}, Case{ChipKind::Wrong, 8}}) {
        sim_->SetChip(c.chip);
        EXPECT_EQ(FullReply(client_, Request('D'), 7)[1], c.status);
        EXPECT_EQ(FullReply(client_, Request('r', {0, 0, 0}), 390)[4], c.status);
        EXPECT_EQ(FullReply(client_, Request('c'), 19)[1], c.status);
        EXPECT_EQ(FullReply(client_, Request('b'), 3)[1], c.status);
        EXPECT_EQ(FullReply(client_, Request('w', {'w'}), 3)[1], c.status);
        EXPECT_EQ(FullReply(client_, Request('G', {8, 0}), 5)[3], c.status);
    }
}

TEST_F(StandProtocolTest, ProgrammingWithoutStoredFirmwareReportsNoProgram) {
    SimOptions o = FastOptions();
    o.blank = true;
    StartSim(o);
    // With blank set the 'w' request reports status 9 instead of programming.
    EXPECT_EQ(FullReply(client_, Request('w', {'w'}), 3)[1], 9);
}

} // namespace
} // namespace kelvo::test
