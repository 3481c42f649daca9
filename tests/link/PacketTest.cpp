// Byte-exact packet layouts, reply checks and answer time-outs.
#include "link/Packet.h"
#include "link/COMTCP.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvo {
namespace {

using Bytes = std::vector<uint8_t>;

// A one-byte code paired with the checksum byte expected after it.
struct ShortRequest {
    char code;
    uint8_t cs;
};

// Each pair sums to 0x100, for example 0x53 + 0xAD for 'S'. The request starts as 0xFF 0xFF, so
// both bytes must be written.
TEST(PacketTest, TwoByteRequestsCarryTheirChecksum) {
    const ShortRequest cases[] = {{'S', 0xAD}, {'i', 0x97}, {'J', 0xB6}, {'$', 0xDC},
                                  {'D', 0xBC}, {'c', 0x9D}, {'b', 0x9E}, {'M', 0xB3},
                                  {'m', 0x93}, {'X', 0xA8}, {'1', 0xCF}, {'2', 0xCE}};
    for (const auto& c : cases) {
        uint8_t request[2] = {0xFF, 0xFF};
        MakeShortRequest(static_cast<uint8_t>(c.code), request);
        EXPECT_EQ(request[0], static_cast<uint8_t>(c.code)) << c.code;
        EXPECT_EQ(request[1], c.cs) << c.code;
        EXPECT_TRUE(CheckCS(static_cast<uint8_t>(c.code), request, 2)) << c.code;
    }
}

// The trailing 0xFF is a placeholder that SetCS overwrites, for example 0x48 + 0x01 + 0xB7 =
// 0x100.
TEST(PacketTest, ThreeByteRequestsCarryTheirChecksum) {
    const struct {
        Bytes body;
        uint8_t cs;
    } cases[] = {
        {{0x48, 0x01}, 0xB7}, // 'H' on
        {{0x48, 0x00}, 0xB8}, // 'H' off
        {{0x75, 0xC9}, 0xC2}, // 'u' level 201
        {{0x76, 0x0E}, 0x7C}, // 'v' channel 14
    };
    for (const auto& c : cases) {
        Bytes packet = c.body;
        packet.push_back(0xFF);
        SetCS(packet.data(), packet.size());
        EXPECT_EQ(packet.back(), c.cs) << std::hex << int(c.body[0]) << " " << int(c.body[1]);
    }
}

// 260 bytes follow the pattern 7i + 3 with code 'P'. After SetCS the byte sum must be a multiple
// of 256.
TEST(PacketTest, ChecksumMakesTheWholePacketSumToZero) {
    Bytes page(260);
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<uint8_t>(i * 7 + 3);
    page[0] = 'P';
    SetCS(page.data(), page.size());
    unsigned sum = 0;
    for (uint8_t b : page)
        sum += b;
    EXPECT_EQ(sum % 256, 0u);
    EXPECT_TRUE(CheckCS('P', page.data(), page.size()));
}

// The cases show what CheckCS demands. The first byte must equal the code and the sum must be a
// multiple of 256: 0x76 + 0xFF + 0x8B = 512 passes. Still, an all-zero packet fails although its
// code matches and its sum is 0, and an empty packet fails.
TEST(PacketTest, CheckCSCases) {
    const struct {
        const char* what;
        uint8_t code;
        Bytes packet;
        bool ok;
    } cases[] = {
        {"status request", 'S', {0x53, 0xAD}, true},
        {"other code, right sum", 'i', {0x53, 0xAD}, false},
        {"all zero bytes", 0x00, {0x00, 0x00, 0x00}, false},
        {"sum off by one", 'S', {0x53, 0xAE}, false},
        {"sum 512 passes", 'v', {0x76, 0xFF, 0x8B}, true},
        {"empty packet", 'S', {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckCS(c.code, c.packet.data(), c.packet.size()), c.ok) << c.what;
}

// The pairs 0x41 0xBF and 0x48 0xB8 sum to 0x100 and pass, and 0x41 0x41 fails. Two zero bytes
// also pass.
TEST(PacketTest, CheckAckCases) {
    const struct {
        Bytes ack;
        bool ok;
    } cases[] = {{{0x00, 0x00}, true}, {{0x41, 0xBF}, true}, {{0x41, 0x41}, false}, {{0x48, 0xB8}, true}};
    for (const auto& c : cases)
        EXPECT_EQ(CheckAck(c.ack.data()), c.ok) << int(c.ack[0]) << " " << int(c.ack[1]);
}

// From the table: results stay between 50 and 5000 ms, even for -5 or 9000. The minimum raises a
// smaller setting. Replies of 260 or 390 bytes get at least 1000 ms, while 255 bytes keep 200 ms,
// and a larger setting such as 1500 stays.
TEST(PacketTest, AnswerTimeoutTable) {
    const struct {
        int setting;
        size_t replyLength;
        int minimum;
        int expected;
    } cases[] = {
        {20, 15, 0, 50},      {9000, 15, 0, 5000},   {200, 390, 0, 1000}, {200, 15, 5000, 5000},
        {200, 15, 0, 200},    {200, 255, 0, 200},    {200, 260, 0, 1000}, {1500, 390, 0, 1500},
        {200, 3, 1000, 1000}, {3000, 8, 1000, 3000}, {-5, 15, 0, 50},
    };
    for (const auto& c : cases)
        EXPECT_EQ(COMTCP::AnswerTimeout(c.setting, c.replyLength, c.minimum), c.expected)
            << c.setting << " " << c.replyLength << " " << c.minimum;
}

} // namespace
} // namespace kelvo
