// The stand commands of kelvo-cli against the stand simulator, over loopback
// TCP and a pseudo-terminal mapped to a COM port: what scripts read on the
// output, what people read on the error stream, and the exit status.
#include "StandSimulator.h"
#include "firmware/CliProcess.h"
#include "firmware/HexText.h"
#include "settings/Cp1251.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace kelvo {
namespace {

using test::CliRun;

// Each test gets a fresh simulator and a fresh data folder, so memory writes and request counts
// from one test never reach another.
class CliStandCommands : public ::testing::Test {
protected:
    void SetUp() override {
        SimOptions options;
        // Port 0 asks for any free port; the port actually bound is read back through Port() once
        // Start has succeeded.
        options.port = 0;
        options.timeScale = 100;
        sim = std::make_unique<StandSimulator>(options);
        std::string error;
        ASSERT_TRUE(sim->Start(&error)) << error;
        tcp = "--tcp=127.0.0.1:" + std::to_string(sim->Port());
    }

    // The stand answers from another process's thread: on a loaded machine
    // its reply may come far later than the 200 ms default allows.
    CliRun Cli(std::vector<std::string> args) {
        // Each fixture call names this simulator's address and this test's data folder, so the CLI
        // never falls back to a folder taken from the environment.
        args.insert(args.begin(), {tcp, "--timeout", "2000", "--data-dir", dir.Path()});
        return test::RunKelvoCli(dir, args);
    }

    static bool Has(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    test::TempDir dir;
    std::unique_ptr<StandSimulator> sim;
    std::string tcp;
};

TEST_F(CliStandCommands, StatusInWords) {
    // Bit 1 of the mask is fault number 2, which the output shows both as the mask 0x00000002 and
    // as the line "fault: 2".
    sim->SetFaultMask(1u << 1);
    sim->SetState(24);
    sim->SetStage(5);
    sim->SetCurrents(120, 48);
    const CliRun r = Cli({"status"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "state: 24 Плата неисправна\n"
                     "stage: 5 Выполнение тестов. Этап 3\n"
                     "current: 120 mA\n"
                     "current0: 48 mA\n"
                     "faults: 0x00000002\n"
                     "fault: 2 Выход\n"
                     "stand: 1\n"
                     "version: v2.5\n");
}

TEST_F(CliStandCommands, WriteCompareAndChecksumOfATestImage) {
    // 0x3000 bytes of pattern, which the checksum line later reports as LEN=0x3000.
    ASSERT_TRUE(dir.WriteFile("fw.hex", test::ImageToHex(test::PatternImage(0x3000))));
    const std::string path = dir.File("fw.hex");
    CliRun r = Cli({"write", "test", path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "Тестовое ПО успешно записано...\n" + path + "\n")) << r.err;
    EXPECT_EQ(r.out, "");

    r = Cli({"compare", "test", path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "ПО совпадает с файлом:\n" + path + "\n")) << r.err;

    r = Cli({"checksum", "test"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("PO 'M' LEN=0x3000 CS=0x", 0), 0u) << r.out;

    // One byte changed at 0x2345; the mismatch message names 0x002300, which is 0x2345 rounded
    // down to a multiple of 0x100.
    sim->WriteMemory(SimMemory::At25, 0x2345, {0x00});
    r = Cli({"compare", "test", path});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "Ошибка сравнения: Несовпадение по адресу ... 0x002300\n")) << r.err;
}

TEST_F(CliStandCommands, AnswersOnTheOutput) {
    sim->WriteMemory(SimMemory::Eeprom, 0x100, {0xDE, 0xAD, 0xBE, 0xEF});
    // 20 bytes from 0x100 print as a line of 16 and a line of 4; every byte past the four written
    // reads FF.
    CliRun r = Cli({"eeprom", "0x100", "20"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0100: DE AD BE EF FF FF FF FF FF FF FF FF FF FF FF FF \n"
                     "0110: FF FF FF FF \n");

    // Page 4095 is accepted, while 4096 below is a usage error. Its dump is one heading and 16
    // lines, 17 newlines in all, and the last line starts at 4095 * 256 + 0xF0 = 0xFFFF0.
    r = Cli({"page", "4095"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Page: 0x0FFF");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 17);
    EXPECT_TRUE(Has(r.out, "\nFFFF0: ")) << r.out;

    r = Cli({"dspic-id"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "DEVID:  0x0C05\nDEVREV: 0x3003\n");

    // With no chip, the same command ends with status 1 and writes nothing to the output, only the
    // message on the error stream.
    sim->SetChip(ChipKind::None);
    r = Cli({"dspic-id"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Has(r.err, "Ошибка программирования: Не найден процессор dsPIC33...\n")) << r.err;
}

TEST_F(CliStandCommands, StandUpdateOfARawFile) {
    ASSERT_TRUE(dir.WriteFile("stand.bin", std::string(600, '\x5A')));
    const CliRun r = Cli({"update-stand", dir.File("stand.bin"), "--apply"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "Файл: LastAdr=027F cs2=")) << r.err;
    EXPECT_TRUE(Has(r.err, "Обновление ПО стенда выполнено успешно...\n")) << r.err;
    // A single update sends two 'F' requests and one 'U'; the missing file below must fail before
    // any further 'F' reaches the stand.
    EXPECT_EQ(sim->Stats().byCode['F'], 2u);
    EXPECT_EQ(sim->Stats().byCode['U'], 1u);

    const CliRun missing = Cli({"update-stand", dir.File("none.bin")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(sim->Stats().byCode['F'], 2u);
}

TEST_F(CliStandCommands, DebugKeepsTheProtocolLogInTheDataFolder) {
    const CliRun r = Cli({"--debug", "dspic-id"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The log is written in Windows-1251, so it is converted before it is compared with UTF-8
    // text.
    const std::string log = Cp1251ToUtf8(dir.ReadFile("Kelvo.log"));
    EXPECT_TRUE(Has(log, "Посылаем запрос длиной: 2, ждем в ответ 7 байтов...")) << log;
}

TEST_F(CliStandCommands, SerialPortMappedInTheDataFolder) {
    SimOptions options;
    options.transport = SimTransport::Pty;
    // The pseudo-terminal is linked as ports/COM7 inside the data folder, and that link is what
    // --com 7 opens.
    options.linkPath = dir.MakeDir("ports") + "COM7";
    StandSimulator ptySim(options);
    std::string error;
    ASSERT_TRUE(ptySim.Start(&error)) << error;
    const CliRun r = test::RunKelvoCli(dir, {"--com", "7", "--data-dir", dir.Path(), "dspic-id"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "DEVID:  0x0C05\nDEVREV: 0x3003\n");
}

TEST_F(CliStandCommands, UsageAndLinkFailures) {
    const test::TempDir other;
    // No --tcp or --com is given, so this is a usage error (2), not a link failure (1).
    EXPECT_EQ(test::RunKelvoCli(other, {"status"}).status, 2);
    EXPECT_EQ(Cli({"write", "flash", "x.hex"}).status, 2);
    // A length of 65 and page 4096 are refused as usage errors, unlike 20 and 4095 earlier in this
    // suite.
    EXPECT_EQ(Cli({"eeprom", "0", "65"}).status, 2);
    EXPECT_EQ(Cli({"page", "4096"}).status, 2);

    // Nothing named COM96 exists in the data folder, so the open fails at run time and the status
    // is 1, not 2.
    const CliRun noPort = test::RunKelvoCli(dir, {"--com", "96", "--data-dir", dir.Path(), "status"});
    EXPECT_EQ(noPort.status, 1);
    EXPECT_TRUE(Has(noPort.err, "kelvo-cli: cannot open COM96")) << noPort.err;

    // After Stop the simulator's port no longer accepts, so the connection is refused and the
    // status is 1.
    sim->Stop();
    const CliRun refused = Cli({"status"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(Has(refused.err, "kelvo-cli: cannot connect to 127.0.0.1:")) << refused.err;
}

} // namespace
} // namespace kelvo
