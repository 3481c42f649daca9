// The simulator's small parts on their own: request framing, checksums of
// stored and stand images, IMEI check digits, the console.
#include "ImeiGenerator.h"
#include "RequestFramer.h"
#include "SimConsole.h"
#include "StandFirmwareImage.h"
#include "StandSimulator.h"
#include "StoredImageChecksum.h"

#include <gtest/gtest.h>
#include <vector>

namespace kelvo {
namespace {

// One request code: bytes holds its leading bytes and the rest of requestLength is zero-filled;
// for 'A', 'e' and 'E' these leading bytes carry the count that sets the lengths.
struct FrameCase {
    std::vector<uint8_t> bytes;
    size_t requestLength;
    size_t replyLength;
};

TEST(RequestFramerTest, KnowsEveryRequestAndReplyLength) {
    const std::vector<FrameCase> cases = {
        {{'S'}, 2, 15},
        {{'i'}, 2, 6},
        {{'$'}, 2, 11},
        {{'J'}, 2, 18},
        {{'1'}, 2, 6},
        {{'2'}, 2, 6},
        {{'D'}, 2, 7},
        {{'c'}, 2, 19},
        {{'b'}, 2, 3},
        {{'M'}, 2, 8},
        {{'m'}, 2, 8},
        {{'X'}, 2, 8},
        {{'H'}, 3, 2},
        {{'u'}, 3, 2},
        {{'v'}, 3, 5},
        {{'s'}, 3, 2},
        {{'O'}, 3, 3},
        {{'w'}, 3, 3},
        {{'f'}, 4, 68},
        {{'p'}, 4, 260},
        {{'U'}, 4, 2},
        {{'G'}, 4, 5},
        {{0xEE}, 4, 3},
        {{'r'}, 5, 390},
        {{'@'}, 18, 2},
        {{'F'}, 68, 68},
        {{'P'}, 260, 4},
        {{'A', 4}, 7, 7},
        {{'A', 0}, 3, 3},
        {{'A', 255}, 258, 258},
        {{'e', 0, 0, 20}, 5, 25},
        {{'E', 0, 0, 64}, 69, 69},
        {{'E', 0, 0, 0}, 5, 5},
    };
    // The 'A' rows show a request of 3 plus its count byte: 0 gives 3, 4 gives 7, 255 gives 258;
    // 'E' with 64 gives 69 and 'e' with 20 a 25-byte reply.
    for (const auto& c : cases) {
        std::vector<uint8_t> request(c.requestLength, 0);
        std::copy(c.bytes.begin(), c.bytes.end(), request.begin());
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << int(c.bytes[0]));
        // One byte short must never frame as Complete; for the 2-byte requests this leaves only
        // the code byte, which must be known as a code yet ask for more.
        Frame short1 = FrameRequest(request.data(), request.size() - 1);
        EXPECT_EQ(short1.kind, Frame::Kind::NeedMore);
        Frame whole = FrameRequest(request.data(), request.size());
        ASSERT_EQ(whole.kind, Frame::Kind::Complete);
        EXPECT_EQ(whole.length, c.requestLength);
        EXPECT_EQ(ReplyLength(request.data(), request.size()), c.replyLength);
    }
}

TEST(RequestFramerTest, UnknownCodesAreRecognisedAtOnce) {
    for (uint8_t code : std::vector<uint8_t>{0x00, 0x11, 'Z', 'a', 0xFF}) {
        EXPECT_EQ(FrameRequest(&code, 1).kind, Frame::Kind::Unknown) << int(code);
    }
    // An empty buffer cannot be judged yet, so it must ask for more rather than be called Unknown.
    EXPECT_EQ(FrameRequest(nullptr, 0).kind, Frame::Kind::NeedMore);
}

TEST(ImageChecksumTest, LeavesOutEveryFourthByte) {
    std::vector<uint8_t> erased(512, 0xFF); // two pages of 0xFF: 384 counted bytes
    // 384 × 0xFF = 97920 = 0x17E80, so the expected 0x7E80 shows the sum is kept to 16 bits.
    EXPECT_EQ(StoredImageChecksum(erased.data(), erased.size()), 0x7E80);
    std::vector<uint8_t> words = {1, 2, 3, 100, 4, 5, 6, 200};
    // 1 + 2 + 3 + 4 + 5 + 6 = 21: the fourth byte of each group of four, here 100 and 200, is
    // skipped.
    EXPECT_EQ(StoredImageChecksum(words.data(), words.size()), 21);
}

TEST(StandFirmwareImageTest, FactoryFirmwareHasAValidHeaderAndItsVersion) {
    std::vector<uint8_t> half(kFlashHalfSize);
    BuildFactoryFirmware(half.data(), {4, 12});
    FlashHalfInfo info = InspectFlashHalf(half.data());
    EXPECT_TRUE(info.valid);
    // The reported end address must lie 511 plus a whole number of 64-byte blocks in.
    EXPECT_EQ((info.lastAdr - 511) % 64, 0);
    auto version = FindFirmwareVersion(half.data());
    ASSERT_TRUE(version);
    EXPECT_EQ(version->major, 4);
    EXPECT_EQ(version->minor, 12);
    // Flipping a single bit of the byte at lastAdr must already make the header invalid.
    half[info.lastAdr] ^= 1;
    EXPECT_FALSE(InspectFlashHalf(half.data()).valid);
    std::vector<uint8_t> erased(kFlashHalfSize, 0xFF);
    EXPECT_FALSE(InspectFlashHalf(erased.data()).valid);
    // An erased half reports lastAdr as 0xFFFF, the value two erased 0xFF bytes read as.
    EXPECT_EQ(InspectFlashHalf(erased.data()).lastAdr, 0xFFFF);
    EXPECT_FALSE(FindFirmwareVersion(erased.data()));
}

TEST(ImeiGeneratorTest, CheckDigitFollowsLuhn) {
    EXPECT_EQ(ImeiGenerator::LuhnDigit("49015420323751"), '8'); // a textbook IMEI
    EXPECT_TRUE(ImeiGenerator::LuhnValid("490154203237518"));
    EXPECT_FALSE(ImeiGenerator::LuhnValid("490154203237517"));
    EXPECT_FALSE(ImeiGenerator::LuhnValid("49015420323751"));
    // Two generators built with the same argument 9 give the same first number, and one
    // generator's second number differs from its first.
    ImeiGenerator a(9), b(9);
    std::string first = a.Next();
    EXPECT_EQ(first, b.Next());
    EXPECT_NE(first, a.Next());
}

// Needs a started simulator but no client; replies echo the parsed values, so 'mask 0x300' answers
// in decimal as 768.
TEST(SimConsoleTest, CommandsSteerTheSimulator) {
    SimOptions o;
    o.port = 0;
    StandSimulator sim(o);
    ASSERT_TRUE(sim.Start(nullptr));
    SimConsole console(sim);
    EXPECT_EQ(console.Execute("state 21"), "state 21");
    EXPECT_EQ(console.Execute("mask 0x300"), "mask 768");
    EXPECT_EQ(console.Execute("current 150 40"), "current 150 40");
    StandStatus s = sim.Status();
    EXPECT_EQ(s.state, 21);
    EXPECT_EQ(s.mask, 0x300u);
    EXPECT_EQ(s.current, 150);
    EXPECT_EQ(s.current0, 40);
    // Words after the fault name are accepted but left out of the reply, while an unknown fault
    // name gets the list of accepted ones.
    EXPECT_EQ(console.Execute("fault badcs S count 2"), "fault badcs");
    EXPECT_EQ(console.Execute("fault sometimes"),
              "fault: noreply, short, badcs, wrongcode, extra, delay, drop, reset or clear");
    EXPECT_EQ(console.Execute("dump eeprom 0 4").substr(0, 7), "000000:");
    EXPECT_NE(console.Execute("status").find("state 21"), std::string::npos);
    EXPECT_NE(console.Execute("stats").find("requests 0"), std::string::npos);
    EXPECT_EQ(console.Execute("scenario nowhere").rfind("no such scenario", 0), 0u);
    EXPECT_EQ(console.Execute("frobnicate").rfind("unknown command", 0), 0u);
    // The imei answer has five characters in front of its 15 digits.
    EXPECT_EQ(console.Execute("imei").size(), 5u + 15u);
    EXPECT_FALSE(console.QuitRequested());
    console.Execute("quit");
    EXPECT_TRUE(console.QuitRequested());
}

} // namespace
} // namespace kelvo
