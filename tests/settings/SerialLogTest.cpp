/*
 * Tests the serial log writer, with a fixed clock set through SetClock. Each line gets a
 * 27-character local-time stamp, text as Windows-1251 bytes, sent and received bytes in hex
 * columns, and a CRLF ending. Lines are appended to an existing file and are on disk as soon as
 * they are written. A writer that is not active writes nothing.
 */
#include "settings/SERIAL_LOG.h"

#include "support/TempDir.h"

#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>

namespace kelvo {
namespace {

using test::TempDir;

std::chrono::system_clock::time_point LocalTime(int y, int mo, int d, int h, int mi, int s, int ms) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // A tm_isdst of -1 lets mktime decide on daylight saving, so the stamp shows the given
    // wall-clock time in any time zone.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms);
}

class SerialLog : public ::testing::Test {
protected:
    void SetUp() override {
        log.SetClock([] { return LocalTime(2019, 1, 24, 13, 45, 7, 123); });
    }
    TempDir dir;
    // dir is declared before log, so it exists before log takes a path inside it.
    SERIAL_LOG log{dir.File("Obd.log")};
};

TEST_F(SerialLog, LineLayoutIsExactInWindows1251) {
    ASSERT_TRUE(log.SetActive(true));
    log.Write("Тестирование завершено УСПЕШНО");
    log.Write("");
    log.LogSent(0x41);
    // 0x0D is logged as the hex text 0D in the received column, not as a line break.
    log.LogReceived(0x0D);
    const std::string stamp = "24/01/2019 13:45:07:0123:  ";
    EXPECT_EQ(dir.ReadFile("Obd.log"),
              stamp +
                  "\xD2\xE5\xF1\xF2\xE8\xF0\xEE\xE2\xE0\xED\xE8\xE5 \xE7\xE0\xE2\xE5\xF0\xF8\xE5\xED\xEE "
                  "\xD3\xD1\xCF\xC5\xD8\xCD\xCE\r\n" +
                  stamp + "\r\n" + stamp + " 41   >  \r\n" + stamp + "      <  0D\r\n");
}

TEST_F(SerialLog, BlocksAppendAndInactiveWriter) {
    log.Write("not active");
    EXPECT_FALSE(std::filesystem::exists(dir.File("Obd.log")));
    dir.WriteFile("Obd.log", "old\r\n");
    ASSERT_TRUE(log.SetActive(true));
    const uint8_t bytes[] = {0x53, 0xAD};
    // Each byte of a block gets its own line, and the received block of length 1 logs only 0x53.
    log.LogSentBlock(bytes, 2);
    log.LogReceivedBlock(bytes, 1);
    EXPECT_FALSE(log.SetActive(false));
    log.Write("after close");
    const std::string stamp = "24/01/2019 13:45:07:0123:  ";
    EXPECT_EQ(dir.ReadFile("Obd.log"),
              "old\r\n" + stamp + " 53   >  \r\n" + stamp + " AD   >  \r\n" + stamp + "      <  53\r\n");
}

TEST_F(SerialLog, EachLineIsOnDiskAtOnce) {
    ASSERT_TRUE(log.SetActive(true));
    log.Write("a");
    // 27 bytes of stamp, one byte of text and two of CRLF make 30, read back while the writer is
    // still open.
    EXPECT_EQ(dir.ReadFile("Obd.log").size(), 27u + 3u);
}

TEST(SerialLogFile, UnopenableFileLeavesWriterInactive) {
    TempDir dir;
    SERIAL_LOG log(dir.File("no/such/folder/x.log"));
    EXPECT_FALSE(log.SetActive(true));
    log.Write("x");
    SERIAL_LOG unnamed("");
    EXPECT_FALSE(unnamed.SetActive(true));
}

TEST(SerialLogStamp, MillisecondsArePaddedToFourDigits) {
    // 5 ms is written as 0005.
    EXPECT_EQ(SERIAL_LOG::Stamp(LocalTime(2026, 12, 1, 0, 0, 0, 5)), "01/12/2026 00:00:00:0005:  ");
    EXPECT_EQ(SERIAL_LOG::Stamp(LocalTime(2026, 12, 1, 23, 59, 59, 999)), "01/12/2026 23:59:59:0999:  ");
}

} // namespace
} // namespace kelvo
