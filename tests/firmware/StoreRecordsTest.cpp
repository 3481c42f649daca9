/*
 * Checks the firmware store's on-flash layout and records: each image kind's area in the memory
 * map, the rounding of an image length to whole 512-byte blocks and 256-byte pages, the 16-bit
 * checksum that skips every fourth byte, and the byte layouts of the length, config and file-name
 * records. The summary tests join these pieces: a hex file read into a HexImage yields a length,
 * stored length, page count and checksum, and these fill the length record. The tests share no
 * state; the summary tests first write their hex files into a fresh temporary folder.
 */
#include "firmware/ConfigRecord.h"
#include "firmware/FileNameRecord.h"
#include "firmware/ImageChecksum.h"
#include "firmware/ImageKind.h"
#include "firmware/ImageSummary.h"
#include "firmware/LengthRecord.h"

#include "firmware/HexText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace kelvo {
namespace {

// Kinds 0, 1 and 2 each have an area, and this test pins its pages, capacity, record positions and
// checksum command; the last checks show that -1 and 3 have none.
TEST(ImageAreaTest, MemoryMapByKind) {
    // Mirrors the ImageArea fields under test; configRecord is read only when hasConfig is set, so
    // the 0 in kind 2's row is never compared.
    struct Row {
        int kind, firstPage, lastPage;
        size_t capacity;
        uint16_t lengthRecord, nameRecord;
        bool hasConfig;
        uint16_t configRecord;
        char command;
    };
    const Row rows[] = {
        {0, 0, 1535, 0x55800, 8, 32, true, 128, 'M'},
        {1, 1536, 3839, 0x55800, 12, 64, true, 144, 'm'},
        {2, 3840, 4095, 0x8000, 16, 96, false, 0, 'X'},
    };
    for (const Row& row : rows) {
        const ImageArea* area = FindImageArea(row.kind);
        ASSERT_NE(area, nullptr) << row.kind;
        EXPECT_EQ(static_cast<int>(area->kind), row.kind);
        EXPECT_EQ(area->firstPage, row.firstPage);
        EXPECT_EQ(area->lastPage, row.lastPage);
        EXPECT_EQ(area->capacity, row.capacity);
        EXPECT_EQ(area->lengthRecord, row.lengthRecord);
        EXPECT_EQ(area->nameRecord, row.nameRecord);
        EXPECT_EQ(area->hasConfigRecord, row.hasConfig);
        if (row.hasConfig) {
            EXPECT_EQ(area->configRecord, row.configRecord);
        }
        EXPECT_EQ(area->checksumCommand, row.command);
        // A full image always fits its area.
        EXPECT_LE(StoredPages(static_cast<int32_t>(area->capacity)), area->lastPage - area->firstPage + 1);
    }
    EXPECT_EQ(FindImageArea(-1), nullptr);
    EXPECT_EQ(FindImageArea(3), nullptr);
}

// 0x55800 is 350208 bytes, so 1368 pages of 256. The expected sectors fit 256 pages to a sector:
// page 1535 ends sector 5, main runs from page 1536 (sector 6) to 2903 (sector 11), and boot's
// page 3840 is sector 15.
TEST(ImageAreaTest, SectorsOfAFullImage) {
    const int pages = StoredPages(0x55800);
    EXPECT_EQ(pages, 1368);
    EXPECT_EQ(At25SectorOf(FindImageArea(ImageKind::Test)->firstPage), 0);
    EXPECT_EQ(At25SectorOf(FindImageArea(ImageKind::Test)->firstPage + pages - 1), 5);
    EXPECT_EQ(At25SectorOf(FindImageArea(ImageKind::Main)->firstPage), 6);
    EXPECT_EQ(At25SectorOf(FindImageArea(ImageKind::Main)->firstPage + pages - 1), 11);
    EXPECT_EQ(At25SectorOf(FindImageArea(ImageKind::Boot)->firstPage), 15);
}

TEST(StoredSizeTest, WholeBlocksOf512) {
    // Each case is length, stored length, pages. 1 and 512 both take one 512-byte block, or 2
    // pages; 513 needs two blocks, 1024 bytes, or 4 pages; the two capacities are already whole
    // blocks.
    const std::tuple<int32_t, uint32_t, int> cases[] = {
        {1, 512, 2}, {512, 512, 2}, {513, 1024, 4}, {0x8000, 0x8000, 128}, {0x55800, 0x55800, 1368}};
    for (const auto& [length, stored, pages] : cases) {
        EXPECT_EQ(StoredLength(length), stored) << length;
        EXPECT_EQ(StoredPages(length), pages) << length;
    }
}

TEST(ImageChecksumTest, LeavesOutEveryFourthByte) {
    // Indexes 3 and 7 hold 100 and 200 and are skipped, so the sum is 1+2+3+4+5+6+7 = 28; index 8
    // is counted.
    const std::vector<uint8_t> bytes = {1, 2, 3, 100, 4, 5, 6, 200, 7};
    EXPECT_EQ(AddImageChecksum(0, bytes.data(), bytes.size()), 28);
    // 0xFFFF plus the first byte 1 gives 0x10000, which keeps only its low 16 bits, 0.
    EXPECT_EQ(AddImageChecksum(0xFFFF, bytes.data(), 1), 0); // wraps at 16 bits
}

TEST(ImageChecksumTest, TwoErasedPagesGive7E80) {
    const std::vector<uint8_t> erased(512, 0xFF);
    // The second argument counts pages, so 2 means 512 bytes; 384 × 255 = 97920 = 0x17E80, which
    // is 0x7E80 after the 16-bit wrap.
    EXPECT_EQ(ImageChecksum(erased.data(), 2), 0x7E80); // 384 counted bytes of 0xFF
}

// Summing in 256-byte pieces must match one call over all 1368 pages and a plain loop. Because 256
// is a multiple of four, every piece starts on a counted byte and the skipped positions stay
// aligned.
TEST(ImageChecksumTest, PageByPageEqualsWhole) {
    const std::vector<uint8_t> image = test::PatternImage(0x55800);
    uint16_t sum = 0;
    for (size_t page = 0; page < image.size() / 256; ++page)
        sum = AddImageChecksum(sum, image.data() + page * 256, 256);
    EXPECT_EQ(sum, ImageChecksum(image.data(), 1368));
    unsigned expected = 0;
    for (size_t i = 0; i < image.size(); ++i)
        if (i % 4 != 3)
            expected += image[i];
    // The reference is summed in an unsigned int and then masked to 16 bits to match the
    // checksum's wrap.
    EXPECT_EQ(sum, expected & 0xFFFF);
}

TEST(LengthRecordTest, LittleEndianPagesThenChecksum) {
    // 1368 is 0x0558, stored low byte first as 0x58 0x05; the checksum 0x7E80 follows, also low
    // byte first, as 0x80 0x7E.
    const LengthRecord record{1368, 0x7E80};
    EXPECT_EQ(record.Encode(), (LengthRecord::Bytes{0x58, 0x05, 0x80, 0x7E}));
    const LengthRecord back = LengthRecord::Decode(record.Encode());
    EXPECT_EQ(back.pages, 1368);
    EXPECT_EQ(back.checksum, 0x7E80);
}

// Adds the entries in the given order, so for a repeated key the later entry comes after the
// earlier one.
ConfigList MakeList(std::initializer_list<ConfigEntry> entries) {
    ConfigList list;
    for (const ConfigEntry& e : entries)
        list.Add(e.key, e.value);
    return list;
}

TEST(ConfigRecordTest, ValuesThenPresenceMarkers) {
    // From the expected bytes, keys 4, 10 and 18 land in positions 0, 3 and 7. Bytes 0 to 7 hold
    // the values, with 0xFF where nothing is set, and bytes 8 to 15 hold 0x5A at each position
    // that is present.
    const ConfigRecord record = ConfigRecord::Build(MakeList({{4, 0xCF}, {18, 0x07}, {10, 0x33}}));
    const ConfigRecord::Bytes expected = {0xCF, 0xFF, 0xFF, 0x33, 0xFF, 0xFF, 0xFF, 0x07,
                                          0x5A, 0xFF, 0xFF, 0x5A, 0xFF, 0xFF, 0xFF, 0x5A};
    EXPECT_EQ(record.bytes, expected);
}

TEST(ConfigRecordTest, KeysWithoutAPositionAreLeftOut) {
    // A list made only of keys that have no position builds a record equal to a
    // default-constructed one.
    EXPECT_EQ(ConfigRecord::Build(MakeList({{0, 1}, {2, 2}})).bytes, ConfigRecord().bytes);
    EXPECT_EQ(ConfigRecord::Build(MakeList({{5, 1}, {20, 2}, {3, 3}, {0xFF, 4}})).bytes,
              ConfigRecord().bytes);
    // Each pair is a key and its position; -1 means the key has no position.
    const int positions[][2] = {{4, 0}, {6, 1}, {18, 7}, {2, -1}, {5, -1}, {19, -1}, {20, -1}};
    for (const auto& [key, position] : positions)
        EXPECT_EQ(ConfigRecord::PositionOf(static_cast<uint8_t>(key)), position) << key;
}

TEST(ConfigRecordTest, LaterEntryForAPositionWins) {
    // Both entries map key 6 to position 1, and Build keeps the value that comes last.
    const ConfigRecord record = ConfigRecord::Build(MakeList({{6, 0x11}, {6, 0x22}}));
    EXPECT_EQ(record.Value(1), 0x22);
    EXPECT_TRUE(record.Present(1));
}

TEST(ConfigRecordTest, TraceLines) {
    std::vector<std::string> lines;
    // The header counts every entry given, here 2. Each key then gets a Config line at 0xF80000
    // plus the key, and an Eprom line only when it has a position, so key 5 prints no Eprom line.
    ConfigRecord::Build(MakeList({{4, 0xCF}, {5, 0x0A}}), [&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(lines, (std::vector<std::string>{"Config 2 bytes:", " Config[0xF80004]=0xCF", " Eprom[0]=0xCF",
                                               " Config[0xF80005]=0x0A"}));
    lines.clear();
    // An empty list prints nothing, not even the header.
    ConfigRecord::Build(ConfigList(), [&](const std::string& l) { lines.push_back(l); });
    EXPECT_TRUE(lines.empty());
}

TEST(ConfigRecordTest, CompareNamesTheFirstDifferingPosition) {
    // Key 8 goes to position 2, which is the position the mismatch below reports.
    const ConfigRecord file = ConfigRecord::Build(MakeList({{4, 0xCF}, {8, 0x12}}));
    std::string error;
    EXPECT_TRUE(CompareConfigRecords(file, file, error));

    ConfigRecord stored = file;
    stored.Set(2, 0x13);
    // The stand's record comes first and the file's second; the message gives the position, then
    // the stored value, then the file's value.
    EXPECT_FALSE(CompareConfigRecords(stored, file, error));
    EXPECT_EQ(error, "Ошибка CONFIG EPROM[2]:  0x13 вместо 0x12");

    // Present on the stand only: the file's 0xFF is what it should hold.
    ConfigRecord extra = file;
    extra.Set(5, 0x00);
    EXPECT_FALSE(CompareConfigRecords(extra, file, error));
    EXPECT_EQ(error, "Ошибка CONFIG EPROM[5]:  0x00 вместо 0xFF");

    // Absent in both: a stray value is not compared.
    ConfigRecord stray = file;
    // Byte 6 is a value byte. Its presence marker at byte 14 stays unset, so position 6 counts as
    // absent in both records.
    stray.bytes[6] = 0x00;
    EXPECT_TRUE(CompareConfigRecords(stray, file, error));
}

TEST(FileNameRecordTest, Shortening) {
    const std::string name40 = "abcdefghij0123456789ABCDEFGHIJklmnop.hex";
    ASSERT_EQ(name40.size(), 40u);
    // Names over 31 characters keep their last 29 after "..": 40 characters give ".." plus
    // characters 11 to 39, which is 31 in all.
    EXPECT_EQ(ShortenedFileName(name40), ".." + name40.substr(11));
    EXPECT_EQ(ShortenedFileName(name40).size(), 31u);
    const std::string name31 = name40.substr(9);
    EXPECT_EQ(ShortenedFileName(name31), name31);
    // A 31-character name is kept whole, but a 32-character one is already cut to the same
    // 29-character tail.
    EXPECT_EQ(ShortenedFileName(name40.substr(8)), ".." + name40.substr(11));
}

TEST(FileNameRecordTest, NameWithoutFolderThenZero) {
    // FromPath drops every folder. The expected record is zero-initialised, so all bytes after the
    // name must be 0.
    const FileNameRecord record = FileNameRecord::FromPath("/home/op/fw/test_v2.hex");
    FileNameRecord::Bytes expected{};
    const std::string name = "test_v2.hex";
    std::copy(name.begin(), name.end(), expected.begin());
    EXPECT_EQ(record.bytes, expected);
    EXPECT_EQ(record.Name(), "test_v2.hex");
}

TEST(FileNameRecordTest, LongestNameStillEndsInZero) {
    // The 64-character name becomes ".." plus 25 'x' plus ".hex", so byte 30 is the final 'x' of
    // the extension and byte 31 is the terminator.
    const FileNameRecord record = FileNameRecord::FromPath("/fw/" + std::string(60, 'x') + ".hex");
    EXPECT_EQ(record.bytes[0], '.');
    EXPECT_EQ(record.bytes[1], '.');
    EXPECT_EQ(record.bytes[30], 'x');
    EXPECT_EQ(record.bytes[31], 0);
}

TEST(FileNameRecordTest, CyrillicNameIsStoredInWindows1251AndShortenedByCharacters) {
    // 36 Cyrillic letters: 72 bytes of UTF-8, 36 characters.
    std::string name;
    for (int i = 0; i < 36; ++i)
        name += "ж";
    // The 36 characters are cut by character, not by UTF-8 byte, to ".." plus 29 letters. Each
    // letter takes one byte in Windows-1251, so the name fills bytes 0 to 30.
    const FileNameRecord record = FileNameRecord::FromPath("/fw/" + name);
    EXPECT_EQ(record.bytes[2], 0xE6); // 'ж' in Windows-1251
    EXPECT_EQ(record.bytes[30], 0xE6);
    EXPECT_EQ(record.bytes[31], 0);
    std::string expected = "..";
    for (int i = 0; i < 29; ++i)
        expected += "ж";
    // Name converts the stored bytes back to UTF-8. StoredFileName must give the same shortened
    // text straight from the path.
    EXPECT_EQ(record.Name(), expected);
    EXPECT_EQ(StoredFileName("/fw/" + name), expected);
}

TEST(FileNameRecordTest, ErasedRecordHoldsNoName) {
    FileNameRecord record;
    record.bytes.fill(0xFF);
    // All-0xFF is an erased record: it counts as Empty and names nothing.
    EXPECT_TRUE(record.Empty());
    EXPECT_EQ(record.Name(), "");
    record.bytes.fill('a'); // no terminator: all 32 bytes
    // With no zero byte, Name returns all 32 bytes.
    EXPECT_EQ(record.Name(), std::string(32, 'a'));
}

TEST(ImageSummaryTest, EndRecordOnlyFileStoresTwoErasedPages) {
    test::TempDir folder;
    folder.WriteFile("empty.hex", test::kHexEnd);
    HexImage image;
    ASSERT_TRUE(image.Allocate(0x8000));
    ASSERT_TRUE(image.Read(folder.File("empty.hex")));
    const ImageSummary summary = SummarizeImage(image);
    // A file with no data still reports length 1, so it takes one 512-byte block, or 2 pages, of
    // erased 0xFF with checksum 0x7E80, as in the erased-pages test.
    EXPECT_EQ(summary.length, 1);
    EXPECT_EQ(summary.storedLength, 512u);
    EXPECT_EQ(summary.pages, 2);
    EXPECT_EQ(summary.checksum, 0x7E80);
    // Page count 2 is stored as 0x02 0x00, followed by the checksum low byte first.
    EXPECT_EQ(summary.Length().Encode(), (LengthRecord::Bytes{0x02, 0x00, 0x80, 0x7E}));
}

TEST(ImageSummaryTest, BootloaderImageBeyondItsCapacityIsCut) {
    test::TempDir folder;
    // The file holds 0x9000 bytes, but the image is allocated at the boot area's 0x8000 capacity,
    // so only 0x8000 bytes, 128 pages, are summarised.
    folder.WriteFile("boot.hex", test::ImageToHex(test::PatternImage(0x9000)));
    HexImage image;
    ASSERT_TRUE(image.Allocate(FindImageArea(ImageKind::Boot)->capacity));
    ASSERT_TRUE(image.Read(folder.File("boot.hex")));
    const ImageSummary summary = SummarizeImage(image);
    EXPECT_EQ(summary.length, 0x8000);
    EXPECT_EQ(summary.pages, 128);
}

} // namespace
} // namespace kelvo
