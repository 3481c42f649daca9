/*
 * Tests TFile, a file wrapper that reports each failure through its return value and records it in
 * Error() and LastError(), with an optional mode that also throws TFileError. ReadLines opens a
 * file for reading and calls ReadLine until it returns false, taking each line's length from
 * Transferred() rather than from the buffer's contents. The line tests write a file through
 * TempDir and compare the lines that come back; the error tests run a single TFile through a set
 * sequence of open, write, seek, read and close calls.
 */
#include "settings/TFile.h"

#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace kelvo {
namespace {

using test::TempDir;

// capacity serves as both the buffer size and the ReadLine limit, so one call returns at most
// capacity - 1 bytes, as LongLineIsCutAtCapacity shows.
std::vector<std::string> ReadLines(const std::string& path, size_t capacity) {
    TFile f(path, FileAccess::Read);
    std::vector<std::string> lines;
    std::vector<char> buf(capacity);
    while (f.ReadLine(buf.data(), capacity))
        lines.emplace_back(buf.data(), f.Transferred());
    return lines;
}

// By these cases a line keeps its break characters, and a line takes at most two of them, so
// "\r\n" counts as two. A last line with no break still comes back, and an empty file gives no
// lines.
TEST(TFileReadLine, LineBreakRules) {
    struct Case {
        std::string content;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a\r\n", "b\r\n"}},
        {"a\nb", {"a\n", "b"}},
        {"a\r\n\r\nb", {"a\r\n", "\r\n", "b"}}, // the third break starts the next line
        {"a\n\n\n\nb", {"a\n\n", "\n\n", "b"}},
        {"\r\nx", {"\r\n", "x"}},
        {"", {}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        dir.WriteFile("f", c.content);
        EXPECT_EQ(ReadLines(dir.File("f"), 1025), c.lines) << testing::PrintToString(c.content);
    }
}

// The 1500 x's are cut after 1024 bytes, a capacity of 1025 less one. The remaining 1500 - 1024 =
// 476 x's and their "\r\n" then form the second line, and the cut piece carries no break.
TEST(TFileReadLine, LongLineIsCutAtCapacity) {
    TempDir dir;
    dir.WriteFile("f", std::string(1500, 'x') + "\r\nnext\r\n");
    const auto lines = ReadLines(dir.File("f"), 1025);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string(1024, 'x'));
    EXPECT_EQ(lines[1], std::string(476, 'x') + "\r\n");
    EXPECT_EQ(lines[2], "next\r\n");
}

// A default-constructed TFile is not open: Read fails and sets Error(), Close fails and Size()
// reports 0. LastError() holds an errno value such as ENOENT.
TEST(TFile, OperationsRecordErrors) {
    TempDir dir;
    TFile f;
    char buf[8];
    EXPECT_FALSE(f.Read(buf, 1));
    EXPECT_TRUE(f.Error());
    EXPECT_FALSE(f.Close());
    EXPECT_EQ(f.Size(), 0);
    EXPECT_FALSE(f.Open(dir.File("missing"), FileAccess::Read));
    EXPECT_EQ(f.LastError(), ENOENT);

    ASSERT_TRUE(f.Open(dir.File("new"), FileAccess::ReadWrite, FileAttr::Normal, FileDisposition::CreateNew));
    // A successful Open resets LastError() to 0.
    EXPECT_EQ(f.LastError(), 0);
    // An Open on an already open TFile fails and leaves the first file open. The second path is
    // never created.
    EXPECT_FALSE(f.Open(dir.File("other"), FileAccess::Read)) << "a second open fails";
    EXPECT_TRUE(f.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(dir.File("other")));
    EXPECT_TRUE(f.Write(std::string("hello")));
    EXPECT_EQ(f.Transferred(), 5u);
    EXPECT_EQ(f.Size(), 5);
    EXPECT_FALSE(f.Write(nullptr, 1));
    ASSERT_TRUE(f.Seek(1, SeekOrigin::Begin));
    EXPECT_EQ(f.Position(), 1);
    // Asking for 8 bytes at position 1 of a 5-byte file gets 4 and returns false, but
    // Transferred() still reports what was read.
    EXPECT_FALSE(f.Read(buf, 8)) << "fewer bytes than asked is a failure";
    EXPECT_EQ(f.Transferred(), 4u);
    // -2 from the end of the 5-byte "hello" lands at offset 3, which holds "lo".
    ASSERT_TRUE(f.Seek(-2, SeekOrigin::End));
    ASSERT_TRUE(f.Read(buf, 2));
    EXPECT_EQ(std::string(buf, 2), "lo");
    EXPECT_TRUE(f.Close());
    // CreateNew refuses a path that already exists.
    EXPECT_FALSE(
        TFile().Open(dir.File("new"), FileAccess::Read, FileAttr::Normal, FileDisposition::CreateNew));
}

TEST(TFile, ThrowingModeRaisesAfterRecording) {
    TempDir dir;
    // true selects throwing mode. The error is recorded first and then thrown, so Error() and
    // LastError() hold it after the catch.
    TFile f(true);
    try {
        f.Open(dir.File("missing"), FileAccess::Read);
        FAIL() << "no exception";
    } catch (const TFileError& e) {
        EXPECT_EQ(e.Code(), ENOENT);
    }
    EXPECT_TRUE(f.Error());
    EXPECT_EQ(f.LastError(), ENOENT);
}

} // namespace
} // namespace kelvo
