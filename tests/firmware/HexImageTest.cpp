/*
 * Checks how Intel HEX text becomes an image buffer and a list of configuration entries.
 * ReadHexImageText fills the buffer's whole capacity with 0xFF, stores data by segment, and
 * returns the highest offset written plus one, or 0 on any format error. Each text read goes
 * through ReadText, which collects the debug lines and checks the 0xA5 guard bytes of
 * GuardedImage. The later tests use HexImage, which allocates the buffer and reads a file through
 * the same rules.
 */
#include "firmware/HexImage.h"

#include "firmware/HexText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>

namespace kelvo {
namespace {

using test::HexData;
using test::HexRecord;
using test::HexSegment;
using test::kHexEnd;

// An image buffer with guard bytes on both sides, so a write outside the
// capacity shows up.
class GuardedImage {
public:
    // 4096 bytes of 0xA5 on each side. Any stray write changes one of them, and GuardsIntact
    // catches it.
    static constexpr size_t kGuard = 4096;
    explicit GuardedImage(size_t capacity) : capacity_(capacity), bytes_(capacity + 2 * kGuard, 0xA5) {}

    uint8_t* Data() { return bytes_.data() + kGuard; }
    size_t Capacity() const { return capacity_; }
    uint8_t operator[](size_t i) const { return bytes_[kGuard + i]; }
    bool GuardsIntact() const {
        return std::all_of(bytes_.begin(), bytes_.begin() + kGuard, [](uint8_t b) { return b == 0xA5; }) &&
               std::all_of(bytes_.end() - kGuard, bytes_.end(), [](uint8_t b) { return b == 0xA5; });
    }
    // Checks the half-open range [from, to).
    bool AllFF(size_t from, size_t to) const {
        for (size_t i = from; i < to; ++i)
            if ((*this)[i] != 0xFF)
                return false;
        return true;
    }

private:
    size_t capacity_;
    std::vector<uint8_t> bytes_;
};

struct ReadResult {
    int32_t length = 0;
    ConfigList config;
    std::vector<std::string> debug;
};

// Every read is followed by the guard check, so each test also verifies that nothing was written
// outside the capacity.
ReadResult ReadText(const std::string& text, GuardedImage& image) {
    ReadResult r;
    r.length = ReadHexImageText(text, image.Data(), image.Capacity(), r.config,
                                [&r](const std::string& line) { r.debug.push_back(line); });
    EXPECT_TRUE(image.GuardsIntact());
    return r;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string LfOnly(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// Data ends at offset 0x11, so the expected length is 0x12. The bytes from 8 to 0x0F are a gap the
// reader must fill with 0xFF.
const std::string kSmallFile = HexData(0x0000, {0x12, 0x34, 0x56, 0x00, 0xAB, 0xCD, 0xEF, 0x00}) +
                               HexData(0x0010, {0x01, 0x02}) + kHexEnd;

TEST(HexImageTest, ReadsDataAndFillsTheRestWithFF) {
    GuardedImage image(0x100);
    // The buffer starts at zero, so every 0xFF checked below must come from the reader.
    std::fill(image.Data(), image.Data() + image.Capacity(), 0x00); // the reader must fill, not assume
    const ReadResult r = ReadText(kSmallFile, image);
    EXPECT_EQ(r.length, 0x12);
    EXPECT_EQ(image[0], 0x12);
    EXPECT_EQ(image[6], 0xEF);
    EXPECT_EQ(image[7], 0x00); // the phantom byte is kept as the file gives it
    EXPECT_TRUE(image.AllFF(8, 0x10));
    EXPECT_EQ(image[0x11], 0x02);
    EXPECT_TRUE(image.AllFF(0x12, 0x100));
    EXPECT_TRUE(r.config.Empty());
}

TEST(HexImageTest, LowerCaseDigitsReadTheSame) {
    GuardedImage upper(0x100), lower(0x100);
    // The copy must contain A to F digits, which the next line checks; otherwise Lower would
    // change nothing.
    const std::string text = kSmallFile + "";
    ASSERT_NE(Lower(text), text);
    EXPECT_EQ(ReadText(text, upper).length, ReadText(Lower(text), lower).length);
    EXPECT_TRUE(std::equal(upper.Data(), upper.Data() + 0x100, lower.Data()));
}

TEST(HexImageTest, LineEndsMustBeCrLf) {
    GuardedImage image(0x100);
    // Both reads use the same buffer: the LF-only text fails with 0, and the CR LF text still
    // reads fully.
    EXPECT_EQ(ReadText(LfOnly(kSmallFile), image).length, 0);
    EXPECT_EQ(ReadText(kSmallFile, image).length, 0x12);
}

TEST(HexImageTest, EndRecordNeedsNoLineEndAtTheVeryEnd) {
    GuardedImage image(0x100);
    EXPECT_EQ(ReadText(HexData(0, {1, 2, 3}) + ":00000001FF", image).length, 3);
}

TEST(HexImageTest, FileWithOnlyTheEndRecordHasLengthOne) {
    GuardedImage image(0x100);
    // Length 1 rather than 0, since 0 is kept for failure. The buffer is still filled with 0xFF.
    EXPECT_EQ(ReadText(kHexEnd, image).length, 1);
    EXPECT_TRUE(image.AllFF(0, 0x100));
}

TEST(HexImageTest, HighSegmentsLandAboveTheirBase) {
    GuardedImage image(0x20000);
    // Segment 1 sets the base 0x10000. The highest byte is at 0x10001, so the length is 0x10002.
    const ReadResult r = ReadText(HexSegment(0x0001) + HexData(0x0000, {0xAA, 0xBB}) + kHexEnd, image);
    EXPECT_EQ(r.length, 0x10002);
    EXPECT_EQ(image[0x10000], 0xAA);
    EXPECT_EQ(image[0x10001], 0xBB);
    EXPECT_EQ(r.debug, std::vector<std::string>{"hiadr=0001"});
}

TEST(HexImageTest, HighSegmentBeyondCapacityDropsEachByteWithADebugLine) {
    GuardedImage image(0x8000);
    // This is HexSegment(1) written out. Its base 0x10000 is past the 0x8000 capacity, so each of
    // the three bytes is dropped with its own ERROR line.
    const ReadResult r =
        ReadText(":020000040001F9\r\n" + HexData(0x0000, {0xAA, 0xBB, 0xCC}) + kHexEnd, image);
    EXPECT_EQ(r.length, 1);
    EXPECT_TRUE(image.AllFF(0, 0x8000));
    EXPECT_EQ(r.debug, (std::vector<std::string>{"hiadr=0001", "ERROR hiadr=0001", "ERROR hiadr=0001",
                                                 "ERROR hiadr=0001"}));
}

TEST(HexImageTest, BytesPastTheCapacityAreNeverStored) {
    GuardedImage image(0x8000);
    std::vector<uint8_t> data(16, 0x11);
    // Bytes 0x7FF8 to 0x7FFF fit and the other eight are dropped, so the length stops at the
    // capacity.
    const ReadResult r = ReadText(HexData(0x7FF8, data) + kHexEnd, image);
    EXPECT_EQ(r.length, 0x8000);
    EXPECT_EQ(image[0x7FFF], 0x11);
    EXPECT_TRUE(r.debug.empty()); // segment 0 drops silently
}

TEST(HexImageTest, RecordCrossing64KiBRunsOnInsteadOfWrapping) {
    GuardedImage image(0x20000);
    // The last two bytes go to 0x10000 and 0x10001 rather than wrapping to 0 and 1, which stay
    // 0xFF.
    const ReadResult r = ReadText(HexData(0xFFFE, {1, 2, 3, 4}) + kHexEnd, image);
    EXPECT_EQ(r.length, 0x10002);
    EXPECT_EQ(image[0xFFFE], 1);
    EXPECT_EQ(image[0x10001], 4);
    EXPECT_EQ(image[0], 0xFF);
}

TEST(HexImageTest, SegmentFFMapsTheUpperHalfToOffsetZero) {
    GuardedImage image(0x100);
    // In segment 0x00FF, address 0x8000 maps to offset 0. The byte at 0x7FFF is dropped. 0x80F0 to
    // 0x810F maps to 0xF0 to 0x10F, of which only 0xF0 to 0xFF fits.
    const ReadResult r = ReadText(HexSegment(0x00FF) + HexData(0x7FFF, {0x01, 0x02, 0x03}) +
                                      HexData(0x80F0, std::vector<uint8_t>(32, 9)) + kHexEnd,
                                  image);
    EXPECT_EQ(image[0], 0x02);
    EXPECT_EQ(image[1], 0x03);
    EXPECT_EQ(image[0xFF], 9);
    EXPECT_EQ(r.length, 0x100);
}

TEST(HexImageTest, OtherSegmentsAreDropped) {
    GuardedImage image(0x100);
    // None of these segments stores data, and the length stays 1.
    for (uint16_t segment : {0x0006, 0x0030, 0x01EF, 0xFFFF}) {
        const ReadResult r = ReadText(HexSegment(segment) + HexData(0, {1, 2}) + kHexEnd, image);
        EXPECT_EQ(r.length, 1) << segment;
        EXPECT_TRUE(image.AllFF(0, 0x100)) << segment;
    }
}

TEST(HexImageTest, SegmentResetsForEachRead) {
    GuardedImage image(0x100);
    // Segment 0x0030 drops data. The next read starts from segment 0 again, so its byte lands at
    // offset 0.
    ReadText(HexSegment(0x0030) + kHexEnd, image);
    EXPECT_EQ(ReadText(HexData(0, {7}) + kHexEnd, image).length, 1);
    EXPECT_EQ(image[0], 7);
}

TEST(HexImageTest, ExtendedSegmentRecordIsIgnored) {
    GuardedImage image(0x100);
    // The type 02 record changes nothing: the data lands at 0x10 as if it were absent.
    const ReadResult r = ReadText(HexRecord(0x02, 0, {0x10, 0x00}) + HexData(0x10, {5}) + kHexEnd, image);
    EXPECT_EQ(r.length, 0x11);
    EXPECT_EQ(image[0x10], 5);
}

TEST(HexImageTest, ConfigurationWordsBecomeEntries) {
    GuardedImage image(0x100);
    // In segment 0x01F0 the key is address / 2 (0x0008 becomes 4, 0x000A becomes 5). The value is
    // the record's first byte.
    const ReadResult r = ReadText(HexSegment(0x01F0) + HexData(0x0008, {0xCF, 0x00, 0x00, 0x00}) +
                                      HexData(0x000A, {0x07}) + kHexEnd,
                                  image);
    ASSERT_EQ(r.config.Size(), 2u);
    EXPECT_EQ(r.config[0].key, 0x04);
    EXPECT_EQ(r.config[0].value, 0xCF);
    EXPECT_EQ(r.config[1].key, 0x05);
    EXPECT_EQ(r.config[1].value, 0x07);
    EXPECT_EQ(r.debug,
              (std::vector<std::string>{"hiadr=01F0", "Pic33Config: [0004]=CF", "Pic33Config: [0005]=07"}));
    EXPECT_EQ(r.length, 1); // configuration words are not image bytes
}

TEST(HexImageTest, ConfigurationWordAtTheBaseIsNotKept) {
    GuardedImage image(0x100);
    // Key 0 is logged but not added to the list.
    const ReadResult r = ReadText(HexSegment(0x01F0) + HexData(0x0000, {0x55}) + kHexEnd, image);
    EXPECT_TRUE(r.config.Empty());
    EXPECT_EQ(r.debug.back(), "Pic33Config: [0000]=55");
}

TEST(HexImageTest, ConfigurationListHoldsAtMost32InFileOrder) {
    GuardedImage image(0x100);
    std::string text = HexSegment(0x01F0);
    // Addresses 2 to 80 give keys 1 to 40. Only the first 32 are kept, so the last kept entry is
    // key 32 with value 31.
    for (int i = 0; i < 40; ++i)
        text += HexData(static_cast<uint16_t>(2 * (i + 1)), {static_cast<uint8_t>(i)});
    const ReadResult r = ReadText(text + kHexEnd, image);
    ASSERT_EQ(r.config.Size(), 32u);
    EXPECT_EQ(r.config[0].key, 1);
    EXPECT_EQ(r.config[31].key, 32);
    EXPECT_EQ(r.config[31].value, 31);
}

TEST(HexImageTest, ConfigurationListIsEmptiedByTheNextRead) {
    GuardedImage image(0x100);
    ConfigList config;
    const std::string withConfig = HexSegment(0x01F0) + HexData(0x0008, {1}) + kHexEnd;
    ReadHexImageText(withConfig, image.Data(), image.Capacity(), config);
    EXPECT_EQ(config.Size(), 1u);
    // A read with no configuration words still empties the list it is given.
    ReadHexImageText(kHexEnd, image.Data(), image.Capacity(), config);
    EXPECT_TRUE(config.Empty());
}

TEST(HexImageTest, LengthIsHighestOffsetPlusOneWhateverTheOrder) {
    GuardedImage image(0x1000);
    // The length follows the highest offset, not the last record read.
    const ReadResult r = ReadText(HexData(0x0800, {1}) + HexData(0x0010, {2}) + kHexEnd, image);
    EXPECT_EQ(r.length, 0x801);
}

std::string WithBadChecksum(std::string record) {
    // The checksum's low digit is the third character from the end (before CR LF).
    char& digit = record[record.size() - 3];
    // Any digit other than '0' becomes '0' and '0' becomes '1', so the checksum always changes.
    digit = digit == '0' ? '1' : '0';
    return record;
}

struct BadFile {
    const char* name;
    std::string text;
};

// Names each parameter by its label in gtest output.
void PrintTo(const BadFile& f, std::ostream* os) {
    *os << f.name;
}

class HexImageFailureTest : public ::testing::TestWithParam<BadFile> {};

TEST_P(HexImageFailureTest, FailsWithLengthZero) {
    GuardedImage image(0x8000);
    EXPECT_EQ(ReadText(GetParam().text, image).length, 0);
}

// Every file here must give length 0. Index 13 in a one-byte data record is just before CR LF, so
// ExtraCharacterBeforeLineEnd puts a space there.
INSTANTIATE_TEST_SUITE_P(
    Files, HexImageFailureTest,
    ::testing::Values(BadFile{"Empty", ""}, BadFile{"NoEndRecord", HexData(0, {1, 2})},
                      BadFile{"BadChecksumInLastDataRecord",
                              HexData(0, {1}) + WithBadChecksum(HexData(1, {2})) + kHexEnd},
                      BadFile{"BadChecksumInEndRecord", ":00000001FE\r\n"},
                      BadFile{"NotAHexDigit", ":0100000G00F0\r\n" + kHexEnd},
                      BadFile{"MissingColon", "00000001FF\r\n"}, BadFile{"LeadingBlank", " :00000001FF\r\n"},
                      BadFile{"Type03", HexRecord(0x03, 0, {0, 0, 0, 0}) + kHexEnd},
                      BadFile{"Type05", HexRecord(0x05, 0, {0, 0, 0, 0}) + kHexEnd},
                      BadFile{"EndRecordWithData", HexRecord(0x01, 0, {0xFE})},
                      BadFile{"LinearAddressWithWrongCount", HexRecord(0x04, 0, {0x00, 0x01, 0x02})},
                      BadFile{"TruncatedRecord", ":10000000010203"},
                      BadFile{"HugeCountShortData", ":FF000000" + std::string(20, '0') + "\r\n" + kHexEnd},
                      BadFile{"ExtraCharacterBeforeLineEnd", HexData(0, {1}).insert(13, " ") + kHexEnd},
                      BadFile{"BinaryJunk", std::string("\x00\xff:\x01\x80", 5)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HexImageTest, RandomJunkNeverWritesOutsideTheImage) {
    // The fixed seed makes the 2000 rounds repeatable. Half the texts start with ':' so they reach
    // record parsing, and ReadText checks the guards after each.
    std::mt19937 random(12345);
    const std::string alphabet = "0123456789ABCDEFabcdef:\r\n\x01";
    GuardedImage image(0x200);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const size_t size = random() % 300;
        for (size_t i = 0; i < size; ++i)
            text += alphabet[random() % alphabet.size()];
        if (round % 2)
            text = ":" + text;
        const ReadResult r = ReadText(text, image);
        EXPECT_LE(r.length, 0x200);
    }
}

TEST(HexImageTest, ReadsAFileInOnePassLikeTheText) {
    test::TempDir folder;
    // 0x55800 bytes span segments 0 to 5, so ImageToHex writes six address records and the reader
    // logs six lines.
    const std::vector<uint8_t> expected = test::PatternImage(0x55800);
    folder.WriteFile("test.hex", test::ImageToHex(expected));
    HexImage image;
    ASSERT_TRUE(image.Allocate(0x55800));
    std::vector<std::string> debug;
    ASSERT_TRUE(image.Read(folder.File("test.hex"), [&](const std::string& l) { debug.push_back(l); }));
    EXPECT_EQ(image.length, 0x55800);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image.bytes.begin()));
    EXPECT_EQ(debug.size(), 6u); // one extended address record per 64 KiB
}

TEST(HexImageTest, MissingFileFails) {
    test::TempDir folder;
    HexImage image;
    ASSERT_TRUE(image.Allocate(0x100));
    EXPECT_FALSE(image.Read(folder.File("none.hex")));
    EXPECT_EQ(image.length, 0);
    // Reading a folder must also fail.
    EXPECT_FALSE(image.Read(folder.Path())); // a folder is not a file
}

TEST(HexImageTest, BufferCoversWholeBlocksOfTheCapacity) {
    HexImage image;
    // The buffer is rounded up (1000 gives 1024 bytes), while capacity keeps the requested 1000.
    ASSERT_TRUE(image.Allocate(1000));
    EXPECT_EQ(image.bytes.size(), 1024u);
    EXPECT_EQ(image.capacity, 1000u);
}

} // namespace
} // namespace kelvo
