/*
 * Checks how a stand firmware file becomes a flash image. A raw file is taken from byte 512 on and
 * padded with 0xFF to whole 64-byte blocks, with a checksum word at offset 0 and a LastAdr word at
 * offset 2; a name ending in .hex, in either case, is read as HEX text instead. Each load fills a
 * buffer of kStandImageCapacity bytes and passes its size in length. It then reads back the loaded
 * length, which the refusal tests see as 0, and a message naming the reason and, for most
 * refusals, the path.
 */
#include "firmware/StandImage.h"

#include "firmware/HexText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace kelvo {
namespace {

// Byte i is i * 13 + 1 truncated to 8 bits, so neighbouring offsets differ and a copy from the
// wrong offset shows up.
std::string RawFile(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 13 + 1);
    return bytes;
}

class StandImageTest : public ::testing::Test {
protected:
    // The buffer and length are reset before every load, because length carries the capacity in
    // and the image length out.
    bool Load(const std::string& name) {
        buffer.assign(kStandImageCapacity, 0);
        length = static_cast<int32_t>(buffer.size());
        return LoadStandImage(folder.File(name), buffer.data(), length, message);
    }
    uint16_t Word(size_t offset) const {
        // Little-endian word made of two buffer bytes.
        return static_cast<uint16_t>(buffer[offset] | buffer[offset + 1] << 8);
    }

    test::TempDir folder;
    std::vector<uint8_t> buffer;
    int32_t length = 0;
    std::string message;
};

TEST_F(StandImageTest, RawFileOf600Bytes) {
    const std::string file = RawFile(600);
    folder.WriteFile("stand.bin", file);
    ASSERT_TRUE(Load("stand.bin")) << message;
    // 600 - 512 = 88 file bytes, rounded up to two 64-byte blocks, gives 128.
    EXPECT_EQ(length, 128);
    EXPECT_EQ(Word(2), 639); // LastAdr
    // The checksum word adds the image bytes from offset 8 (file byte 520) through LastAdr, fill
    // included, and keeps 16 bits; offsets 4..7 are not part of it.
    unsigned sum = 0;
    for (size_t i = 520; i < 600; ++i)
        sum += static_cast<uint8_t>(file[i]);
    sum += 40 * 0xFF; // 600..639 are fill
    EXPECT_EQ(Word(0), sum & 0xFFFF);
    // Apart from the two header words, the image is the file shifted by 512: buffer[i] is file[512
    // + i].
    for (size_t i = 4; i < 8; ++i)
        EXPECT_EQ(buffer[i], static_cast<uint8_t>(file[512 + i])) << i;
    for (size_t i = 8; i < 88; ++i)
        EXPECT_EQ(buffer[i], static_cast<uint8_t>(file[512 + i])) << i;
    // Offsets 88..127 lie past the file's end and hold the 0xFF fill.
    for (size_t i = 88; i < 128; ++i)
        EXPECT_EQ(buffer[i], 0xFF) << i;
}

// LastAdr is 512 plus the length past 512 rounded up to 64, minus 1: 600 gives 88, then 128, then
// 639; 576 is already whole and gives 575; 516 rounds up to one block, 575.
TEST(StandImageLastAdrTest, RoundsToWhole64ByteBlocksFrom512) {
    const std::pair<int32_t, uint16_t> cases[] = {
        {516, 575}, {576, 575}, {577, 639}, {600, 639}, {32767, 32767}};
    for (const auto& [length, lastAdr] : cases)
        EXPECT_EQ(StandImageLastAdr(length), lastAdr) << length;
}

TEST_F(StandImageTest, LargestFileFillsTheProgramSpace) {
    folder.WriteFile("stand.bin", RawFile(32767));
    ASSERT_TRUE(Load("stand.bin")) << message;
    // 32767 - 512 = 32255 bytes round up to 32256, and LastAdr reaches 32767.
    EXPECT_EQ(length, 32256);
    EXPECT_EQ(Word(2), 32767);
}

// One refused file: its name and size, the expected message and whether the path follows that
// text.
struct Refusal {
    const char* name;
    std::string file;
    size_t size;
    std::string expected; // the path is added where the text carries it
    bool withPath;
};

// Lets gtest show a case by its name instead of its fields.
void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

class StandImageRefusalTest : public StandImageTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(StandImageRefusalTest, GivesItsOneMessage) {
    const Refusal& r = GetParam();
    folder.WriteFile(r.file, RawFile(r.size));
    EXPECT_FALSE(Load(r.file));
    EXPECT_EQ(message, r.withPath ? r.expected + folder.File(r.file) : r.expected);
    EXPECT_EQ(length, 0);
}

// The cases cover a file over the size limit, an .S19 name, a 515-byte file, a 32768-byte file and
// a .hex name over bytes that are not HEX text; only the first message carries the size instead of
// the path.
INSTANTIATE_TEST_SUITE_P(
    Files, StandImageRefusalTest,
    ::testing::Values(
        Refusal{"TooLarge", "big.bin", 40000, "Слишком большой размер файла прошивки:: 40000", false},
        Refusal{"S19", "stand.S19", 600, "Неподдерживаемый формат файла: ", true},
        Refusal{"TooShort", "short.bin", 515, "Выбранный файл не содержит прошивки: ", true},
        Refusal{"Over32K", "full.bin", 32768, "Длина прошивки не должна быть более 32 кбайт: ", true},
        Refusal{"BrokenHex", "broken.hex", 600, "Не могу прочитать файл: ", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StandImageTest, MissingFile) {
    EXPECT_FALSE(Load("none.bin"));
    EXPECT_EQ(message, "Файл не найден: " + folder.File("none.bin"));
    EXPECT_EQ(length, 0);
}

TEST_F(StandImageTest, HexFileWithOnlyTheEndRecordHoldsNoFirmware) {
    // A HEX text holding only its end record yields no bytes and is refused like a too short raw
    // file.
    folder.WriteFile("empty.hex", test::kHexEnd);
    EXPECT_FALSE(Load("empty.hex"));
    EXPECT_EQ(message, "Выбранный файл не содержит прошивки: " + folder.File("empty.hex"));
}

TEST_F(StandImageTest, HexAndRawGiveTheSameImage) {
    const std::vector<uint8_t> bytes = test::PatternImage(1000);
    folder.WriteFile("stand.bin", std::string(bytes.begin(), bytes.end()));
    folder.WriteFile("stand.HEX", test::ImageToHex(bytes));
    ASSERT_TRUE(Load("stand.bin")) << message;
    const std::vector<uint8_t> raw(buffer.begin(), buffer.begin() + length);
    ASSERT_TRUE(Load("stand.HEX")) << message;
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + length), raw);
}

// The HEX reader's debug lines reach the caller's sink; a raw file has none.
TEST_F(StandImageTest, HexReaderLinesGoToTheDebugSink) {
    // 0x10400 bytes need a second upper address, 0x0001, for the data past 64 KiB, which the
    // loader reports and then refuses.
    const std::vector<uint8_t> bytes = test::PatternImage(0x10400);
    folder.WriteFile("stand.hex", test::ImageToHex(bytes));
    folder.WriteFile("stand.bin", std::string(bytes.begin(), bytes.begin() + 1000));
    std::vector<std::string> lines;
    const DebugSink sink = [&lines](const std::string& line) { lines.push_back(line); };
    buffer.assign(kStandImageCapacity, 0);
    length = static_cast<int32_t>(buffer.size());
    EXPECT_FALSE(LoadStandImage(folder.File("stand.hex"), buffer.data(), length, message, sink));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "hiadr=0000");
    EXPECT_EQ(lines[1], "hiadr=0001");
    EXPECT_EQ(lines[2], "ERROR hiadr=0001") << "beyond the 32 KiB buffer";
    lines.clear();
    length = static_cast<int32_t>(buffer.size());
    // The failed HEX load changed length, so the capacity is given again before the raw load,
    // which writes no debug line.
    EXPECT_TRUE(LoadStandImage(folder.File("stand.bin"), buffer.data(), length, message, sink));
    EXPECT_TRUE(lines.empty());
}

TEST_F(StandImageTest, NamesWithoutHexExtensionAreRaw) {
    // A HEX text under another name is taken byte for byte.
    const std::string text = test::ImageToHex(test::PatternImage(600));
    // Only the file name's extension decides: none, .bin and a .txt after .hex all load as raw, so
    // buffer[4] is text byte 516.
    for (const char* name : {"stand", "stand.bin", "stand.hex.txt"}) {
        folder.WriteFile(name, text);
        ASSERT_TRUE(Load(name)) << name << ": " << message;
        EXPECT_EQ(buffer[4], static_cast<uint8_t>(text[516])) << name;
    }
}

TEST_F(StandImageTest, DotInTheFolderNameIsNoExtension) {
    // A directory named like an S19 file: only the file name's extension is checked, so the raw
    // file inside loads.
    std::filesystem::create_directory(folder.File("v1.s19"));
    folder.WriteFile("v1.s19/stand", RawFile(600));
    EXPECT_TRUE(Load("v1.s19/stand")) << message;
}

TEST_F(StandImageTest, SmallerBufferIsNeverOverrun) {
    folder.WriteFile("stand.bin", RawFile(1000));
    // 64 guard bytes of 0xA5 lie past the 1000 the loader is told it may use; the load is refused
    // and none of them may change.
    std::vector<uint8_t> small(1000 + 64, 0xA5);
    length = 1000;
    EXPECT_FALSE(LoadStandImage(folder.File("stand.bin"), small.data(), length, message));
    for (size_t i = 1000; i < small.size(); ++i)
        ASSERT_EQ(small[i], 0xA5) << i;
}

} // namespace
} // namespace kelvo
