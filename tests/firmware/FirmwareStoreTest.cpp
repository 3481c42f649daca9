// Writing, comparing and checking the board firmware images against the
// stand simulator, through the worker's tasks as the window queues them.
#include "firmware/HexDigits.h"
#include "firmware/HexText.h"
#include "firmware/ImageChecksum.h"
#include "firmware/SimulatedStand.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kelvo {
namespace {

using test::HexData;
using test::HexSegment;
using test::kHexEnd;

// 0x55800 bytes is 0x558 = 1368 pages of 256 bytes. That is why the length record below reads 0x58
// 0x05, little-endian, and why the tests count 1368 page requests.
constexpr size_t kFullImage = 0x55800;

// Adds to the simulated stand the helpers these tests share: building HEX files in the test
// folder, and picking window events by their prefix.
class FirmwareStore : public test::SimulatedStand {
protected:
    // A HEX file of the image with two configuration words after it.
    std::string WriteHexFile(const std::string& name, const std::vector<uint8_t>& image,
                             const std::string& config = ConfigWords(0xCF, 0x81)) {
        // ImageToHex always ends with kHexEnd, so size() - kHexEnd.size() is where the end record
        // starts. The configuration records go in just before it.
        std::string text = test::ImageToHex(image);
        text.insert(text.size() - kHexEnd.size(), config);
        EXPECT_TRUE(dir.WriteFile(name, text));
        return dir.File(name);
    }
    // Both words sit in segment 0x01F0, which the reader turns into configuration entries with key
    // address / 2 (4 and 6 here) instead of image bytes. The full-image test expects their first
    // bytes at EEPROM 128 and 129.
    static std::string ConfigWords(uint8_t first, uint8_t second) {
        return HexSegment(0x01F0) + HexData(0x0008, {first, 0, 0, 0}) + HexData(0x000C, {second, 0, 0, 0});
    }

    // Each helper returns the text after the given prefix for every window event that carries it.
    std::vector<std::string> Errors() const { return window.With("error "); }
    std::vector<std::string> Infos() const { return window.With("info "); }
    std::vector<std::string> ErasedSectors() const { return window.With("debug Очистка сектора AT номер: "); }
    // Counts the requests the simulator has seen with this command code, so 'P' and 'p' are
    // counted apart.
    uint64_t Requests(uint8_t code) const { return sim->Stats().byCode[code]; }

    // The file is written on the first call and reused for the rest of the test. Each TEST_F gets
    // a fresh fixture, so each test writes its own file.
    std::string FullImageFile() {
        if (fullImagePath.empty())
            fullImagePath = WriteHexFile("test_firmware.hex", test::PatternImage(kFullImage));
        return fullImagePath;
    }

    std::string fullImagePath;
};

TEST_F(FirmwareStore, FullTestImageIsWrittenComparedAndCheckedByTheStand) {
    const std::string path = FullImageFile();
    const std::vector<uint8_t> image = test::PatternImage(kFullImage);
    // The second argument is a page count, 1368 for the full image, as the checksum query test
    // also passes it.
    const uint16_t checksum = ImageChecksum(image.data(), 1368);

    // On failure the collected error texts are printed, so a broken run shows the stand's message
    // and not just false.
    ASSERT_TRUE(RunFile(taskWriteTestFirmware, path)) << ::testing::PrintToString(Errors());
    EXPECT_EQ(Infos(), std::vector<std::string>{"Тестовое ПО успешно записано...\n" + path});
    // One 'P' request per 256-byte page: 0x55800 / 256 = 1368.
    EXPECT_EQ(Requests('P'), 1368u);
    // Sectors of 0x10000 bytes: 0x55800 reaches into the sixth, so sectors 0 to 5 are erased.
    EXPECT_EQ(ErasedSectors(), (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
    // The progress range is one more than the page count. It is reset to " 0" once the task ends.
    EXPECT_EQ(window.With("progress "), (std::vector<std::string>{"Запись тестового ПО... 1369", " 0"}));
    EXPECT_EQ(window.With("position ").back(), "1368");
    EXPECT_TRUE(At25(0, kFullImage) == image);
    // Length record at EEPROM 8: page count 0x0558, then the checksum, both low byte first.
    EXPECT_EQ(Eeprom(8, 4), (std::vector<uint8_t>{0x58, 0x05, static_cast<uint8_t>(checksum),
                                                  static_cast<uint8_t>(checksum >> 8)}));
    // The two configuration words land at 128 and 129. The bytes after them are expected as
    // listed, with 0x5A 0x5A at 136 and 137.
    EXPECT_EQ(Eeprom(128, 16), (std::vector<uint8_t>{0xCF, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x5A,
                                                     0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // 18 bytes: the 17 characters of the file name plus its terminating zero.
    const std::vector<uint8_t> name = Eeprom(32, 18);
    EXPECT_EQ(std::string(name.begin(), name.end()), std::string("test_firmware.hex") + '\0');
    // After the write, every one of the 16 AT25 sectors is expected to be write-protected again.
    for (unsigned sector = 0; sector < 16; ++sector)
        EXPECT_TRUE(sim->At25SectorProtected(sector)) << sector;
    EXPECT_EQ(window.Count("debug Контрольная сумма CS: 0x" + HexDigits(checksum, 4)), 1u);

    // Events are cleared so that only those of the compare task are checked.
    window.events.clear();
    ASSERT_TRUE(RunFile(taskCompareTestFirmware, path)) << ::testing::PrintToString(Errors());
    EXPECT_EQ(Infos(), std::vector<std::string>{"ПО совпадает с файлом:\n" + path});
    // The compare reads back each page with one 'p' request.
    EXPECT_EQ(Requests('p'), 1368u);

    window.events.clear();
    ASSERT_TRUE(RunCode(taskTestImageCs));
    // The checksum event carries the image letter and the sum in decimal. The debug line shows the
    // length in bytes and that the computed and stored sums agree.
    EXPECT_EQ(window.With("imagecs "), std::vector<std::string>{"M " + std::to_string(checksum)});
    EXPECT_EQ(window.With("debug PO 'M' "),
              std::vector<std::string>{"LEN=0x55800 CS=0x" + HexDigits(checksum, 4) + " CSEPROM=0x" +
                                       HexDigits(checksum, 4)});
    EXPECT_EQ(window.With("debug Cmd Time ").size(), 1u);
}

// Main firmware goes to 0x60000, sectors 6 to 11. Its length record is at EEPROM 12 and its
// configuration at 144.
TEST_F(FirmwareStore, MainFirmwareLandsInSectorsSixToEleven) {
    const std::vector<uint8_t> image = test::PatternImage(kFullImage);
    const std::string path = WriteHexFile("main.hex", image);
    ASSERT_TRUE(RunFile(taskWriteMainFirmware, path)) << ::testing::PrintToString(Errors());
    EXPECT_EQ(ErasedSectors(), (std::vector<std::string>{"6", "7", "8", "9", "10", "11"}));
    EXPECT_EQ(window.Count("debug Запись в AT по адресу: 0x060000"), 1u);
    EXPECT_TRUE(At25(0x60000, kFullImage) == image);
    EXPECT_EQ(Eeprom(12, 2), (std::vector<uint8_t>{0x58, 0x05}));
    EXPECT_EQ(Eeprom(144, 2), (std::vector<uint8_t>{0xCF, 0x81}));
    ASSERT_TRUE(RunFile(taskCompareMainFirmware, path));
    ASSERT_TRUE(RunCode(taskMainImageCs));
    EXPECT_EQ(window.With("imagecs m ").size(), 1u);
}

// The file carries configuration words, yet the bootloader write must leave EEPROM 128 to 159 as
// it was and log no "Config" line.
TEST_F(FirmwareStore, BootloaderHasNoConfigurationRecord) {
    const std::vector<uint8_t> configBefore = Eeprom(128, 32);
    const std::string path = WriteHexFile("boot.hex", test::PatternImage(0x1000));
    ASSERT_TRUE(RunFile(taskWriteBootloader, path)) << ::testing::PrintToString(Errors());
    EXPECT_EQ(Infos(), std::vector<std::string>{"Загрузчик успешно записан...\n" + path});
    EXPECT_EQ(ErasedSectors(), std::vector<std::string>{"15"});
    EXPECT_EQ(Eeprom(128, 32), configBefore);
    EXPECT_TRUE(window.With("debug Config ").empty());
    // 0x1000 bytes are 16 pages, stored as 0x10 0x00 at EEPROM 16.
    EXPECT_EQ(Eeprom(16, 2), (std::vector<uint8_t>{0x10, 0x00}));

    // The stored configuration records are not the bootloader's business.
    sim->WriteMemory(SimMemory::Eeprom, 128, std::vector<uint8_t>(32, 0x00));
    ASSERT_TRUE(RunFile(taskCompareBootloader, path)) << ::testing::PrintToString(Errors());
}

// The reader gives length 1 for such a file. The stand receives two pages, and the length record
// holds 2 pages with checksum 0x7E80. No configuration words means 128 onward stays 0xFF.
TEST_F(FirmwareStore, EndRecordOnlyFileStoresTwoErasedPages) {
    ASSERT_TRUE(dir.WriteFile("empty.hex", kHexEnd));
    ASSERT_TRUE(RunFile(taskWriteTestFirmware, dir.File("empty.hex")));
    EXPECT_EQ(Requests('P'), 2u);
    EXPECT_EQ(Eeprom(8, 4), (std::vector<uint8_t>{0x02, 0x00, 0x80, 0x7E}));
    EXPECT_EQ(Eeprom(128, 16), std::vector<uint8_t>(16, 0xFF));
    EXPECT_EQ(window.Count("debug Запись ПО длина: 0x000200"), 1u);
}

// Each case damages one stored byte and expects the compare to fail with the matching message. The
// byte is then restored, and the last compare proves all four were put back.
TEST_F(FirmwareStore, CompareNamesTheFirstDifference) {
    const std::vector<uint8_t> image = test::PatternImage(0x4000);
    const std::string path = WriteHexFile("small.hex", image);
    ASSERT_TRUE(RunFile(taskWriteTestFirmware, path));

    struct Case {
        const char* name;
        SimMemory memory;
        uint32_t address;
        uint8_t flip; // bits changed in the stored byte
        std::string error;
    };
    // 0x1234 lies in the page starting at 0x001200, which is the address the message names. 0x81 ^
    // 1 = 0x80 and 0x40 ^ 1 = 0x41 give the other two texts.
    const Case cases[] = {
        {"image byte", SimMemory::At25, 0x1234, 0x01, "Несовпадение по адресу ... 0x001200"},
        {"configuration byte", SimMemory::Eeprom, 129, 0x01, "Ошибка CONFIG EPROM[1]:  0x80 вместо 0x81"},
        {"length record", SimMemory::Eeprom, 8, 0x01, "Несовпадение длины, в EPROM: 0x0041, в файле 0x0040"},
        {"checksum record", SimMemory::Eeprom, 10, 0x01, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SimMemory memory = c.memory;
        const uint8_t old = sim->ReadMemory(memory, c.address, 1)[0];
        sim->WriteMemory(memory, c.address, {static_cast<uint8_t>(old ^ c.flip)});
        window.events.clear();
        EXPECT_FALSE(RunFile(taskCompareTestFirmware, path));
        std::string expected = c.error;
        // The checksum case has no fixed text: the stored sum is read back after the flip, and the
        // file's sum is computed over the image's 64 pages.
        if (expected.empty()) {
            const std::vector<uint8_t> record = Eeprom(8, 4);
            const uint16_t stored = static_cast<uint16_t>(record[2] | record[3] << 8);
            expected = "Несовпадение CS, в EPROM: 0x" + HexDigits(stored, 4) + ", в файле 0x" +
                       HexDigits(ImageChecksum(image.data(), 64), 4);
        }
        EXPECT_EQ(Errors(), std::vector<std::string>{"Ошибка сравнения: " + expected});
        EXPECT_EQ(window.Count("debug " + expected), 1u);
        // Even a failed compare leaves the progress reset to zero.
        EXPECT_EQ(window.With("progress ").back(), " 0");
        sim->WriteMemory(memory, c.address, {old});
    }
    window.events.clear();
    EXPECT_TRUE(RunFile(taskCompareTestFirmware, path));
}

// Only pages 0 to 10 reach the stand. No 'O' or 'E' request follows. The length record is
// unchanged and page 11 is still erased.
TEST_F(FirmwareStore, BreakAtPageTenStopsTheWriteBeforeAnythingElse) {
    const std::vector<uint8_t> lengthRecord = Eeprom(8, 4);
    window.breakAt = 11; // pressed while page 10 was being written
    EXPECT_FALSE(RunFile(taskWriteTestFirmware, FullImageFile()));
    EXPECT_EQ(Errors(), std::vector<std::string>{"Ошибка записи: Прервано пользователем !"});
    EXPECT_EQ(Requests('P'), 11u);
    EXPECT_EQ(Requests('O'), 0u);
    EXPECT_EQ(Requests('E'), 0u);
    EXPECT_EQ(Eeprom(8, 4), lengthRecord);
    EXPECT_EQ(At25(11 * 256, 256), std::vector<uint8_t>(256, 0xFF));
    EXPECT_EQ(window.With("progress ").back(), " 0");
}

// Stopping the worker (new link settings, the window closing) never cuts a
// firmware write short: it ends as it would have, its progress calls served.
TEST_F(FirmwareStore, StoppingTheWorkerLetsARunningWriteFinish) {
    const std::string path = FullImageFile();
    bool writing = false;
    // The flag is set once the write reports position 10, so the stop below lands partway through
    // the 1368 pages.
    window.onProgress = [&writing](int position) { writing = writing || position >= 10; };
    ASSERT_TRUE(worker->tasks.QueueFirmwareTask(taskWriteTestFirmware, path));
    // Calls queued for the window are served on this thread until the flag is set, for at most 60
    // seconds.
    ASSERT_TRUE(calls->ServeUntil([&] { return writing; }, std::chrono::seconds(60)));
    ASSERT_LT(Requests('P'), 1368u) << "the stop must come while the write runs";
    // StopWorker returns only after the running write is done and resets the pointer, which the
    // next line checks.
    StopWorker(worker);
    EXPECT_EQ(worker, nullptr);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
    EXPECT_EQ(Infos(), std::vector<std::string>{"Тестовое ПО успешно записано...\n" + path});
    // 1369 position events: all 1368 pages plus one more, matching the progress range of the
    // full-image test.
    EXPECT_EQ(window.With("position ").size(), 1369u) << "every progress call was served";
    EXPECT_EQ(window.With("progress ").back(), " 0");
    EXPECT_EQ(Requests('P'), 1368u);
    EXPECT_TRUE(At25(0, kFullImage) == test::PatternImage(kFullImage));
}

TEST_F(FirmwareStore, StandThatStopsAnsweringEndsTheWriteWithThePagesError) {
    // From position 20 on, every 'P' request goes unanswered. The error therefore names page 20
    // and no 'O' request is sent.
    window.onProgress = [this](int position) {
        if (position == 20)
            sim->InjectFault({FaultKind::NoReply, 'P', 0, 1.0});
    };
    EXPECT_FALSE(RunFile(taskWriteTestFirmware, FullImageFile()));
    EXPECT_EQ(Errors(), std::vector<std::string>{"Ошибка записи: Ошибка записи страницы...20"});
    EXPECT_EQ(window.Count("debug Запись PAGE: Ошибка обмена"), 1u);
    EXPECT_EQ(Requests('O'), 0u);
}

// Both failures happen before any page is sent: one error, no progress event and no 'p' or 'P'
// request.
TEST_F(FirmwareStore, FileProblemsEndWithOneErrorAndNoProgress) {
    // Line ends of LF alone put the reader out of step with the records.
    ASSERT_TRUE(dir.WriteFile("lf.hex", test::HexRecord(0x00, 0, {1, 2, 3, 4}, "\n") + ":00000001FF\n"));
    const struct {
        int32_t code;
        std::string path;
        std::string error;
    } cases[] = {
        {taskWriteTestFirmware, dir.File("missing.hex"),
         "Ошибка записи: Не найден файл: " + dir.File("missing.hex")},
        {taskCompareMainFirmware, dir.File("lf.hex"),
         "Ошибка сравнения: Не удалось прочитать файл: " + dir.File("lf.hex")},
    };
    for (const auto& c : cases) {
        window.events.clear();
        EXPECT_FALSE(RunFile(c.code, c.path));
        EXPECT_EQ(Errors(), std::vector<std::string>{c.error});
        EXPECT_TRUE(window.With("progress ").empty());
    }
    EXPECT_EQ(Requests('p') + Requests('P'), 0u);
}

// Uses the test image the simulator starts with. It first checks that the stored sum matches, then
// damages byte 300 so the stand's computed sum differs from the EEPROM one; the query must report
// the computed sum.
TEST_F(FirmwareStore, ChecksumQueryTellsTheStandsSumFromTheStoredOne) {
    // The stand's own test image, one stored byte of it damaged.
    const std::vector<uint8_t> record = Eeprom(8, 4);
    // The record at EEPROM 8 is read low byte first, as the write test stores it.
    const int pages = record[0] | record[1] << 8;
    const uint16_t stored = static_cast<uint16_t>(record[2] | record[3] << 8);
    ASSERT_GT(pages, 1);
    std::vector<uint8_t> image = At25(0, static_cast<uint32_t>(pages) * 256);
    ASSERT_EQ(ImageChecksum(image.data(), pages), stored);
    image[300] ^= 0x10;
    sim->WriteMemory(SimMemory::At25, 300, {image[300]});
    const uint16_t computed = ImageChecksum(image.data(), pages);
    ASSERT_NE(computed, stored);

    ASSERT_TRUE(RunCode(taskTestImageCs));
    EXPECT_EQ(window.With("debug PO 'M' "),
              std::vector<std::string>{"LEN=0x" + HexDigits(static_cast<uint32_t>(pages) * 256, 4) +
                                       " CS=0x" + HexDigits(computed, 4) + " CSEPROM=0x" +
                                       HexDigits(stored, 4)});
    EXPECT_EQ(window.With("imagecs "), std::vector<std::string>{"M " + std::to_string(computed)});
}

TEST_F(FirmwareStore, ChecksumQueryFailures) {
    // A 'm' reply with a bad checksum and a silent 'X' each fail the query with their own debug
    // line. Neither produces an imagecs event.
    sim->InjectFault({FaultKind::BadChecksum, 'm', 1, 1.0});
    EXPECT_FALSE(RunCode(taskMainImageCs));
    EXPECT_EQ(window.Count("debug Ошибка в ответе команды 'm'"), 1u);
    sim->InjectFault({FaultKind::NoReply, 'X', 1, 1.0});
    EXPECT_FALSE(RunCode(taskBootImageCs));
    EXPECT_EQ(window.Count("debug Не удалось выполнить команду 'X'"), 1u);
    EXPECT_TRUE(window.With("imagecs ").empty());
}

} // namespace
} // namespace kelvo
