// The file commands of kelvo-cli, run as the scripts run it: a child process
// whose output lines are read back.
#include "firmware/HexText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kelvo {
namespace {

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

CliResult RunCli(const test::TempDir& folder, std::vector<std::string> args) {
    args.insert(args.begin(), KELVO_CLI);
    const std::string outPath = folder.File("cli.out");
    const std::string errPath = folder.File("cli.err");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    CliResult result;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    result.out = folder.ReadFile("cli.out");
    result.err = folder.ReadFile("cli.err");
    return result;
}

TEST(CliCommandsTest, HexInfoOfAFullTestImage) {
    test::TempDir folder;
    std::string text = test::ImageToHex(test::PatternImage(0x55800));
    // Configuration words after the image, before the end record.
    text.insert(text.size() - test::kHexEnd.size(), test::HexSegment(0x01F0) +
                                                        test::HexData(0x0008, {0xCF, 0, 0, 0}) +
                                                        test::HexData(0x000C, {0x81}));
    folder.WriteFile("test.hex", text);

    const CliResult r = RunCli(folder, {"hex-info", folder.File("test.hex")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        r.out, "length: 0x055800\n"
               "stored: 0x055800\n"
               "pages: 1368\n"
               "checksum: 0x" +
                   [] {
                       const auto image = test::PatternImage(0x55800);
                       unsigned sum = 0;
                       for (size_t i = 0; i < image.size(); ++i)
                           if (i % 4 != 3)
                               sum += image[i];
                       char hex[8];
                       std::snprintf(hex, sizeof hex, "%04X", sum & 0xFFFF);
                       return std::string(hex);
                   }() +
                   "\n"
                   "config: CF 81 FF FF FF FF FF FF 5A 5A FF FF FF FF FF FF\n");
    EXPECT_EQ(r.err, "");
}

TEST(CliCommandsTest, HexInfoWithBootloaderCapacity) {
    test::TempDir folder;
    folder.WriteFile("boot.hex", test::ImageToHex(test::PatternImage(0x9000)));
    const CliResult r = RunCli(folder, {"hex-info", folder.File("boot.hex"), "--kind", "boot"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find("checksum")), "length: 0x008000\nstored: 0x008000\npages: 128\n");
}

TEST(CliCommandsTest, HexInfoOfAnEndRecordOnlyFile) {
    test::TempDir folder;
    folder.WriteFile("empty.hex", test::kHexEnd);
    const CliResult r = RunCli(folder, {"hex-info", folder.File("empty.hex")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "length: 0x000001\nstored: 0x000200\npages: 2\nchecksum: 0x7E80\n"
                     "config: FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF\n");
}

TEST(CliCommandsTest, HexInfoDebugLinesGoToStandardError) {
    test::TempDir folder;
    folder.WriteFile("cfg.hex", test::HexSegment(0x01F0) + test::HexData(0x0008, {0xCF}) + test::kHexEnd);
    const CliResult r = RunCli(folder, {"hex-info", "--debug", folder.File("cfg.hex")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "hiadr=01F0\nPic33Config: [0004]=CF\n");
}

TEST(CliCommandsTest, HexInfoFailures) {
    test::TempDir folder;
    folder.WriteFile("bad.hex", ":00000001FE\r\n");
    CliResult r = RunCli(folder, {"hex-info", folder.File("bad.hex")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Не удалось прочитать файл: " + folder.File("bad.hex") + "\n");

    r = RunCli(folder, {"hex-info", folder.File("none.hex")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Не найден файл: " + folder.File("none.hex") + "\n");

    r = RunCli(folder, {"hex-info", folder.File("bad.hex"), "--kind", "other"});
    EXPECT_EQ(r.status, 2);
    r = RunCli(folder, {"hex-info"});
    EXPECT_EQ(r.status, 2);
}

TEST(CliCommandsTest, StandImageOfARawFile) {
    test::TempDir folder;
    folder.WriteFile("stand.bin", std::string(600, '\x01'));
    const CliResult r = RunCli(folder, {"stand-image", folder.File("stand.bin")});
    EXPECT_EQ(r.status, 0) << r.err;
    // 80 bytes of 0x01 and 40 of fill over file offsets 520 to 639.
    EXPECT_EQ(r.out, "lastadr: 0x027F\nchecksum: 0x2828\nlength: 128\n");
}

TEST(CliCommandsTest, StandImageFailureGivesTheLoadersMessage) {
    test::TempDir folder;
    folder.WriteFile("stand.s19", "S00600004844521B\n");
    const CliResult r = RunCli(folder, {"stand-image", folder.File("stand.s19")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Неподдерживаемый формат файла: " + folder.File("stand.s19") + "\n");
}

} // namespace
} // namespace kelvo
