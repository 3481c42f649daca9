/*
 * Tests the settings layer: decimal and hex text conversion, the range corrections applied to
 * stored values, and reads and writes through the global IniFile. OpenIniFile opens that global in
 * the folder set by SetDataDir. The fixture points the data folder at a fresh directory before
 * each test and closes IniFile after it, so the global never carries over from one test to the
 * next.
 */
#include "settings/Settings.h"

#include "settings/DataFolder.h"
#include "settings/NumberText.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace kelvo {
namespace {

using test::TempDir;

TEST(NumberText, Table) {
    struct Case {
        const char* text;
        int32_t dec;
        int32_t hex;
    } cases[] = {
        {"1F", 1, 31},
        {"cfx", 0, 207},
        {"0x10", 0, 0},
        {"12ab", 12, 0x12AB},
        {"", 0, 0},
        {"  -42z", -42, 0},
        {"+7", 7, 0},
        {"\t9", 9, 0},
        {"FFFFFFFF", 0, -1},
        {"99999999999", 2147483647, static_cast<int32_t>(0x99999999u)},
        {"-99999999999", -2147483647 - 1, 0},
    };
    // Both conversions read leading characters until one fails, so "1F" gives decimal 1 and "cfx"
    // gives hex 207. Decimal skips leading blanks and tabs, takes a sign and saturates at the
    // int32 limits. Hex takes neither blanks nor a sign and keeps the low 32 bits, so "FFFFFFFF"
    // gives -1.
    for (const auto& c : cases) {
        EXPECT_EQ(StrToIntDef0(c.text), c.dec) << c.text;
        EXPECT_EQ(HexToInt(c.text), c.hex) << c.text;
    }
}

TEST(Settings, Corrections) {
    // Time-outs are held between 50 and 5000 ms, COM ports at 1 or more, point counts at 10 or
    // more, and font sizes between 8 and 20.
    EXPECT_EQ(CorrectTimeOut(10), 50);
    EXPECT_EQ(CorrectTimeOut(9000), 5000);
    EXPECT_EQ(CorrectTimeOut(200), 200);
    EXPECT_EQ(CorrectComPort(0), 1);
    EXPECT_EQ(CorrectComPort(-3), 1);
    EXPECT_EQ(CorrectComPort(7), 7);
    EXPECT_EQ(CorrectPointCount(3), 10);
    EXPECT_EQ(CorrectPointCount(500), 500);
    EXPECT_EQ(CorrectFontSize(4), 8);
    EXPECT_EQ(CorrectFontSize(40), 20);
    EXPECT_EQ(CorrectFontSize(12), 12);
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override { SetDataDir(dir.Path()); }
    void TearDown() override { CloseIniFile(); }
    TempDir dir;
};

TEST_F(SettingsFile, DefaultsWithoutFile) {
    OpenIniFile("Kelvo.ini");
    ASSERT_TRUE(IniFile);
    bool debug = false;
    const LinkSettings link = ReadLinkSettings(*IniFile, debug);
    EXPECT_FALSE(link.useTcp);
    EXPECT_EQ(link.comPort, 1);
    EXPECT_EQ(link.timeoutMs, 200);
    EXPECT_EQ(link.tcpPort, 4001);
    EXPECT_EQ(link.tcpAddress, "192.168.0.100");
    EXPECT_EQ(link.localInterface, "0.0.0.0");
    EXPECT_FALSE(debug);
    EXPECT_EQ(ReadInt(*IniFile, Keys::NComp), 1);
    EXPECT_EQ(ReadText(*IniFile, Keys::IMEI), "000000000000000");
    EXPECT_EQ(ReadText(*IniFile, Keys::Password), "");
    EXPECT_EQ(ReadText(*IniFile, Keys::SkinName), "Ubuntu (внутренний)");
    EXPECT_EQ(ReadInt(*IniFile, Keys::CfgVal), 207);
    // Reading absent keys returns their defaults without writing them, so the file stays clean.
    EXPECT_FALSE(IniFile->Dirty());
    CloseIniFile();
    EXPECT_FALSE(IniFile);
    // The file exists after the close although nothing was written, because a missing file is
    // created when it is loaded.
    EXPECT_TRUE(std::filesystem::exists(dir.File("Kelvo.ini")));
}

TEST_F(SettingsFile, LinkSettingsRules) {
    struct Case {
        const char* setup;
        bool useTcp;
        int comPort;
        int timeout;
    } cases[] = {
        {"UseTcp=1\r\nTcpAdr=127.0.0.1\r\nTcpPort=4001", true, 1, 200},
        {"UseTcp=1\r\nTcpAdr=127.0.0.1\r\nTcpPort=0", false, 1, 200},
        {"UseTcp=1\r\nTcpAdr=\r\nTcpPort=4001", false, 1, 200},
        {"UseTcp=1\r\nTcpAdr=127.0.0.1\r\nTcpPort=65536", false, 1, 200},
        {"TimeOut=10\r\nComPort=0", false, 1, 50},
        {"TimeOut=9000\r\nComPort=5", false, 5, 5000},
    };
    for (const auto& c : cases) {
        // An empty TcpAdr, or a TcpPort of 0 or 65536, turns TCP off. Out-of-range TimeOut and
        // ComPort values are corrected on reading.
        dir.WriteFile("Kelvo.ini", std::string("[SETUP]\r\n") + c.setup + "\r\n");
        OpenIniFile("Kelvo.ini");
        bool debug = true;
        const LinkSettings link = ReadLinkSettings(*IniFile, debug);
        EXPECT_EQ(link.useTcp, c.useTcp) << c.setup;
        EXPECT_EQ(link.comPort, c.comPort) << c.setup;
        EXPECT_EQ(link.timeoutMs, c.timeout) << c.setup;
        EXPECT_TRUE(debug) << "Debug defaults to the in-memory flag";
        EXPECT_FALSE(IniFile->Dirty()) << "reading never rewrites the stored value";
        CloseIniFile();
    }
}

TEST_F(SettingsFile, TextValuesAreWindows1251OnDisk) {
    dir.WriteFile("Kelvo.ini", "[SETUP]\r\nPrinter=\xCF\xF0\xE8\xED\xF2\xE5\xF0 \xB9"
                               "1\r\n");
    OpenIniFile("Kelvo.ini");
    // Windows-1251 bytes on disk come back as UTF-8 text, and written text goes back to
    // Windows-1251.
    EXPECT_EQ(ReadText(*IniFile, Keys::Printer), "Принтер №1");
    WriteText(*IniFile, Keys::MainPO, "/home/оператор/ПО «main».hex");
    WriteText(*IniFile, Keys::SkinName, "日本");
    CloseIniFile();
    const std::string disk = dir.ReadFile("Kelvo.ini");
    EXPECT_NE(disk.find("MainPO=/home/\xEE\xEF\xE5\xF0\xE0\xF2\xEE\xF0/\xCF\xCE \xAB"
                        "main\xBB.hex\r\n"),
              std::string::npos);
    // Each character that Windows-1251 cannot hold is saved as one question mark. SkinName is kept
    // in the [Skin] section.
    EXPECT_NE(disk.find("[Skin]\r\nSkinName=??\r\n"), std::string::npos);
    OpenIniFile("Kelvo.ini");
    EXPECT_EQ(ReadText(*IniFile, Keys::MainPO), "/home/оператор/ПО «main».hex");
}

} // namespace
} // namespace kelvo
