// The test counters in the settings file: saved at every change, merged with
// what the file holds when another writer counted into it meanwhile.
#include "settings/CounterFile.h"
#include "settings/Settings.h"

#include "support/TempDir.h"
#include "support/WithoutFileRights.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>

namespace kelvo {
namespace {

using test::TempDir;

// One writer of the settings file: its engine, loaded when it starts, and its counters.
struct Writer {
    explicit Writer(const std::string& path) : ini(path) { counters.Load(ini); }
    TFastIniFile ini;
    CounterFile counters;
};

CounterValues OnDisk(const std::string& path) {
    return ReadCounterValues(TFastIniFile(path));
}

class CounterFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.WriteFile("Kelvo.ini", "[SETUP]\r\nTestCount=10\r\nTestOkCount=8\r\nNComp=41\r\n");
    }
    std::string Path() const { return dir.File("Kelvo.ini"); }
    TempDir dir;
};

TEST_F(CounterFileTest, EveryChangeIsOnDiskAtOnce) {
    Writer w(Path());
    EXPECT_EQ(w.counters.Values(), (CounterValues{10, 8, 0, 0}));
    w.counters.Add({1, 0, 0, 0});
    EXPECT_EQ(w.counters.Values(), (CounterValues{11, 8, 0, 0})) << "shown before it is saved";
    ASSERT_TRUE(w.counters.Save(w.ini));
    EXPECT_EQ(OnDisk(Path()), (CounterValues{11, 8, 0, 0}));
    EXPECT_FALSE(w.counters.HasUnsaved());
    EXPECT_EQ(TFastIniFile(Path()).ReadInteger("SETUP", "NComp", 0), 41) << "the other settings stay";
}

// Two writers loaded the file at the same time and each counts; each also
// saves its whole settings once more at the end (as a window at close). In
// either order the file ends up with both counts, and each writer shows them.
TEST_F(CounterFileTest, WritersThatLoadedTheSameFileKeepEachOthersCounts) {
    for (const bool firstEndsFirst : {true, false}) {
        SCOPED_TRACE(firstEndsFirst ? "first ends first" : "second ends first");
        dir.WriteFile("Kelvo.ini", "[SETUP]\r\nTestCount=10\r\nTestOkCount=8\r\n");
        Writer a(Path()), b(Path());
        a.counters.Add({1, 1, 0, 0});
        ASSERT_TRUE(a.counters.Save(a.ini));
        b.counters.Add({2, 0, 1, 0});
        ASSERT_TRUE(b.counters.Save(b.ini));
        a.counters.Add({0, 0, 0, 1});
        ASSERT_TRUE(a.counters.Save(a.ini));

        Writer& first = firstEndsFirst ? a : b;
        Writer& second = firstEndsFirst ? b : a;
        ASSERT_TRUE(first.counters.Save(first.ini));
        ASSERT_TRUE(second.counters.Save(second.ini));
        const CounterValues both{13, 9, 1, 1};
        EXPECT_EQ(OnDisk(Path()), both);
        EXPECT_EQ(second.counters.Values(), both);
    }
}

// Root writes anywhere; the test drops that right, as an operator's account
// never had it.
TEST_F(CounterFileTest, ChangesThatCouldNotBeSavedWaitForTheNextSave) {
    Writer w(Path());
    w.counters.Add({1, 1, 0, 0});
    namespace fs = std::filesystem;
    fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    {
        test::WithoutFileRights operatorAccount;
        EXPECT_FALSE(w.counters.Save(w.ini));
    }
    fs::permissions(dir.Path(), fs::perms::owner_all);
    EXPECT_EQ(w.counters.Error(), EACCES);
    EXPECT_EQ(OnDisk(Path()), (CounterValues{10, 8, 0, 0}));
    EXPECT_EQ(w.counters.Values(), (CounterValues{11, 9, 0, 0}));

    // Meanwhile another writer counted one more test.
    Writer other(Path());
    other.counters.Add({1, 0, 0, 0});
    ASSERT_TRUE(other.counters.Save(other.ini));

    w.counters.Add({1, 0, 0, 0});
    ASSERT_TRUE(w.counters.Save(w.ini));
    EXPECT_EQ(w.counters.Error(), 0);
    EXPECT_EQ(OnDisk(Path()), (CounterValues{13, 9, 0, 0}));
}

} // namespace
} // namespace kelvo
