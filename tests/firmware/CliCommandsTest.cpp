// The file commands of kelvo-cli, and the data folder it works in, run as the
// scripts run it: a child process whose output lines are read back.
#include "firmware/CliProcess.h"
#include "firmware/HexText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <unistd.h>
#include <vector>

namespace kelvo {
namespace {

using test::RunKelvoCli;

// The checksum of the stand's image records: the sum of the bytes that are
// not phantom bytes (every fourth).
std::string ImageChecksumText(const std::vector<uint8_t>& image) {
    unsigned sum = 0;
    for (size_t i = 0; i < image.size(); ++i)
        if (i % 4 != 3)
            sum += image[i];
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", sum & 0xFFFF);
    return hex;
}

TEST(CliCommandsTest, HexInfo) {
    test::TempDir folder;
    std::string full = test::ImageToHex(test::PatternImage(0x55800));
    // Configuration words after the image, before the end record.
    full.insert(full.size() - test::kHexEnd.size(), test::HexSegment(0x01F0) +
                                                        test::HexData(0x0008, {0xCF, 0, 0, 0}) +
                                                        test::HexData(0x000C, {0x81}));
    folder.WriteFile("test.hex", full);
    folder.WriteFile("boot.hex", test::ImageToHex(test::PatternImage(0x9000)));
    folder.WriteFile("empty.hex", test::kHexEnd);
    folder.WriteFile("cfg.hex", test::HexSegment(0x01F0) + test::HexData(0x0008, {0xCF}) + test::kHexEnd);
    folder.WriteFile("bad.hex", ":00000001FE\r\n");
    const std::string bad = folder.File("bad.hex"), none = folder.File("none.hex");

    struct Case {
        const char* name;
        std::vector<std::string> args; // after "hex-info"
        int status;
        std::optional<std::string> out; // nullopt: not checked
        std::optional<std::string> err;
        bool outStartOnly = false;
    };
    const Case cases[] = {
        {"full test image",
         {folder.File("test.hex")},
         0,
         "length: 0x055800\nstored: 0x055800\npages: 1368\nchecksum: 0x" +
             ImageChecksumText(test::PatternImage(0x55800)) +
             "\nconfig: CF 81 FF FF FF FF FF FF 5A 5A FF FF FF FF FF FF\n",
         ""},
        {"bootloader capacity",
         {folder.File("boot.hex"), "--kind", "boot"},
         0,
         "length: 0x008000\nstored: 0x008000\npages: 128\nchecksum",
         std::nullopt,
         true},
        {"end record only",
         {folder.File("empty.hex")},
         0,
         "length: 0x000001\nstored: 0x000200\npages: 2\nchecksum: 0x7E80\n"
         "config: FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF\n",
         ""},
        {"debug lines go to standard error",
         {"--debug", folder.File("cfg.hex")},
         0,
         std::nullopt,
         "hiadr=01F0\nPic33Config: [0004]=CF\n"},
        {"unreadable file", {bad}, 1, "", "Не удалось прочитать файл: " + bad + "\n"},
        {"missing file", {none}, 1, std::nullopt, "Не найден файл: " + none + "\n"},
        {"unknown kind", {bad, "--kind", "other"}, 2, std::nullopt, std::nullopt},
        {"no file", {}, 2, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "hex-info");
        const test::CliRun r = RunKelvoCli(folder, args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.out) {
            EXPECT_EQ(c.outStartOnly ? r.out.substr(0, c.out->size()) : r.out, *c.out);
        }
        if (c.err) {
            EXPECT_EQ(r.err, *c.err);
        }
    }
}

TEST(CliCommandsTest, StandImageOfARawFile) {
    test::TempDir folder;
    folder.WriteFile("stand.bin", std::string(600, '\x01'));
    const test::CliRun r = RunKelvoCli(folder, {"stand-image", folder.File("stand.bin")});
    EXPECT_EQ(r.status, 0) << r.err;
    // 80 bytes of 0x01 and 40 of fill over file offsets 520 to 639.
    EXPECT_EQ(r.out, "lastadr: 0x027F\nchecksum: 0x2828\nlength: 128\n");
}

TEST(CliCommandsTest, StandImageFailureGivesTheLoadersMessage) {
    test::TempDir folder;
    folder.WriteFile("stand.s19", "S00600004844521B\n");
    const test::CliRun r = RunKelvoCli(folder, {"stand-image", folder.File("stand.s19")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Неподдерживаемый формат файла: " + folder.File("stand.s19") + "\n");
}

// A data folder that was asked for and cannot be used is never swapped for
// another one silently: there the kit numbers and the records would be others.
TEST(CliCommandsTest, AnUnusableDataFolderThatWasAskedForEndsTheCommand) {
    test::TempDir folder;
    // A file where the folder should be: unusable even for root.
    const std::string notAFolder = folder.File("not-a-folder");
    folder.WriteFile("not-a-folder", "");
    const std::vector<std::vector<std::string>> commands = {
        {"paths"},
        {"--tcp", "127.0.0.1:1", "status"},
        {"records", "--sync"},
        {"records", "--stats"},
    };
    for (auto args : commands) {
        SCOPED_TRACE(args.back());
        args.insert(args.begin(), {"--data-dir", notAFolder});
        const test::CliRun r = RunKelvoCli(folder, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("the data folder " + notAFolder + " (named by --data-dir) cannot be used"),
                  std::string::npos)
            << r.err;
    }
    ::setenv("KELVO_DATA_DIR", notAFolder.c_str(), 1);
    const test::CliRun r = RunKelvoCli(folder, {"paths"});
    ::unsetenv("KELVO_DATA_DIR");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(named by KELVO_DATA_DIR) cannot be used"), std::string::npos) << r.err;
}

} // namespace
} // namespace kelvo
