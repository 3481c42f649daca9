// The AT25 flash behaves like NOR flash with sector protection and a timed
// erase, as seen through the stand's page, erase, protect and pass-through commands.
#include "sim/SimFixture.h"

namespace kelvo::test {
namespace {

// Sectors are 0x10000 bytes and pages 256, so sector 15 holds pages 15 * 0x10000 / 256 = 0x0F00 to
// 0x0FFF. 0x0F10 lies in that range.
constexpr uint16_t kPage = 0x0F10; // sector 15
constexpr uint8_t kSector = 15;

// The page number goes low byte first, followed by 256 bytes of data.
Bytes PageRequest(uint16_t page, uint8_t fill) {
    Bytes payload = {static_cast<uint8_t>(page & 0xFF), static_cast<uint8_t>(page >> 8)};
    payload.insert(payload.end(), 256, fill);
    return Request('P', payload);
}

class At25SemanticsTest : public SimFixture {
protected:
    void SetUp() override { StartSim(RealTime(300)); }

    // timeScale 1 makes the erase take its real eraseMs milliseconds.
    static SimOptions RealTime(int eraseMs) {
        SimOptions o = FastOptions();
        o.timeScale = 1;
        o.eraseMs = eraseMs;
        return o;
    }

    // The 260-byte reply holds 3 header bytes, the 256 page bytes and one trailing byte. Bit 0x80
    // of byte 2 marks a refused read.
    Bytes ReadPage(uint16_t page) {
        Bytes r = FullReply(
            client_, Request('p', {static_cast<uint8_t>(page & 0xFF), static_cast<uint8_t>(page >> 8)}), 260);
        EXPECT_TRUE(ReplyOk('p', r));
        return r;
    }

    // Bit 0x80 of byte 2 in the 4-byte reply marks a refused write.
    bool WriteFails(uint16_t page, uint8_t fill) {
        Bytes r = FullReply(client_, PageRequest(page, fill), 4);
        EXPECT_TRUE(ReplyOk('P', r));
        return (r[2] & 0x80) != 0;
    }

    // In a pass-through request the first byte counts the SPI bytes that follow, and reply byte 2
    // + i holds the byte clocked back during SPI byte i. 0x05 reads the status register, whose bit
    // 0 is the busy flag, clocked back during the second byte at r[3].
    bool Busy() {
        Bytes r = FullReply(client_, Request('A', {3, 0x05, 0xFF, 0xFF}), 6);
        EXPECT_TRUE(ReplyOk('A', r));
        return (r[3] & 0x01) != 0;
    }

    // 0x3C with a 3-byte address reads that sector's protection register back during byte 4, at
    // r[6]. The register reads 0xFF when protected and 0x00 when not.
    uint8_t Protection(uint8_t sector) {
        return FullReply(client_, Request('A', {5, 0x3C, sector, 0, 0, 0xFF}), 8)[6];
    }

    // 0x11 is the key the erase command accepts. Bit 0x80 of reply byte 1 marks a refusal.
    void EraseAndWait(uint8_t sector) {
        Bytes r = FullReply(client_, Request(0xEE, {0x11, sector}), 3);
        ASSERT_TRUE(ReplyOk(0xEE, r));
        ASSERT_EQ(r[1] & 0x80, 0);
        ASSERT_TRUE(WaitUntil([&] { return !Busy(); }));
    }
};

// Sectors start out protected. The page bytes are compared without the header and the trailing
// byte, so only the data has to stay unchanged.
TEST_F(At25SemanticsTest, ProtectedSectorRefusesWritesAndKeepsItsData) {
    Bytes before = ReadPage(kPage);
    EXPECT_EQ(Protection(kSector), 0xFF);
    EXPECT_TRUE(WriteFails(kPage, 0x00));
    Bytes after = ReadPage(kPage);
    EXPECT_EQ(Bytes(after.begin() + 3, after.end() - 1), Bytes(before.begin() + 3, before.end() - 1));
}

// Four exchanges must fit in the erase time, however loaded the machine.
class At25EraseWindowTest : public At25SemanticsTest {
protected:
    // An erase of 3000 ms leaves room for the checks made while the chip is still busy.
    void SetUp() override { StartSim(RealTime(3000)); }
};

TEST_F(At25EraseWindowTest, EraseUnprotectsKeepsTheChipBusyForAWhileThenReadsErased) {
    Bytes r = FullReply(client_, Request(0xEE, {0x11, kSector}), 3);
    ASSERT_TRUE(ReplyOk(0xEE, r));
    EXPECT_EQ(r[1], 0);
    EXPECT_TRUE(Busy()); // the status register shows the erase at once
    Bytes during = ReadPage(kPage);
    EXPECT_NE(during[2] & 0x80, 0);                                           // reads fail while busy
    EXPECT_NE(FullReply(client_, Request(0xEE, {0x11, 14}), 3)[1] & 0x80, 0); // so does a second erase
    ASSERT_TRUE(WaitUntil([&] { return !Busy(); }));
    EXPECT_EQ(Protection(kSector), 0x00);
    Bytes page = ReadPage(kPage);
    EXPECT_EQ(page[2] & 0x80, 0);
    EXPECT_EQ(Bytes(page.begin() + 3, page.end() - 1), Bytes(256, 0xFF));
}

// Programming can only clear bits: 0xF0 written over 0xF0 keeps 0xF0, and 0x0F written after it
// gives 0xF0 & 0x0F = 0x00.
TEST_F(At25SemanticsTest, WriteWithoutEraseOnlyClearsBitsAndReadsBackWrong) {
    EraseAndWait(kSector);
    EXPECT_FALSE(WriteFails(kPage, 0xF0));
    Bytes first = ReadPage(kPage);
    EXPECT_EQ(Bytes(first.begin() + 3, first.end() - 1), Bytes(256, 0xF0));
    EXPECT_FALSE(WriteFails(kPage, 0x0F)); // accepted, as by the real chip
    Bytes second = ReadPage(kPage);
    EXPECT_EQ(Bytes(second.begin() + 3, second.end() - 1), Bytes(256, 0x00));
}

// A nonzero reply byte 1 reports that protection was turned back on.
TEST_F(At25SemanticsTest, ProtectOnLocksEverySectorAgain) {
    EraseAndWait(kSector);
    Bytes r = FullReply(client_, Request('O', {'O'}), 3);
    ASSERT_TRUE(ReplyOk('O', r));
    EXPECT_NE(r[1], 0);
    EXPECT_EQ(Protection(kSector), 0xFF);
    EXPECT_TRUE(WriteFails(kPage, 0x00));
}

// Key 0x12 and sector 16 are both refused. Neither request makes the chip busy or unprotects
// sector 15.
TEST_F(At25SemanticsTest, EraseWithAWrongKeyOrSectorIsRefused) {
    EXPECT_NE(FullReply(client_, Request(0xEE, {0x12, kSector}), 3)[1] & 0x80, 0);
    EXPECT_NE(FullReply(client_, Request(0xEE, {0x11, 16}), 3)[1] & 0x80, 0);
    EXPECT_FALSE(Busy());
    EXPECT_EQ(Protection(kSector), 0xFF);
}

// 0x39 is Unprotect Sector. Without the 0x06 Write Enable before it, the chip ignores the command.
TEST_F(At25SemanticsTest, PassThroughUnprotectNeedsWriteEnable) {
    FullReply(client_, Request('A', {4, 0x39, kSector, 0, 0}), 7);
    EXPECT_EQ(Protection(kSector), 0xFF);
    FullReply(client_, Request('A', {1, 0x06}), 4);
    FullReply(client_, Request('A', {4, 0x39, kSector, 0, 0}), 7);
    EXPECT_EQ(Protection(kSector), 0x00);
    // The array itself reads through 0x03 as well.
    sim_->WriteMemory(SimMemory::At25, kSector * 0x10000u + 5, {0x12, 0x34});
    Bytes r = FullReply(client_, Request('A', {6, 0x03, kSector, 0, 5, 0xFF, 0xFF}), 9);
    EXPECT_EQ(r[6], 0x12);
    EXPECT_EQ(r[7], 0x34);
}

} // namespace
} // namespace kelvo::test
